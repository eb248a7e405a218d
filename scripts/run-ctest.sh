#!/usr/bin/env bash
# Runs ctest in the build folder with one persistent wineserver for the whole run, which makes each
# test program start in milliseconds. Called by test.sh inside the Xvfb display.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STUB_BUILD_DIR:-$root/build}
export WINEPREFIX=$build/wineprefix
. "$root/scripts/wine-env.sh"

wineserver -p >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Start Wine's own background processes (services, desktop) now, detached from ctest's output pipes:
# started by the first test program they would inherit its pipes and ctest would wait for them.
wineboot >/dev/null 2>&1 </dev/null
cd "$build"
ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
