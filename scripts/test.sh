#!/usr/bin/env bash
# Runs the whole test suite under Wine and Xvfb, installing and building first when needed, then
# checks the include structure of src/, and the size and the imported libraries of the product
# (scripts/size-report.sh --check).
#   scripts/test.sh [ctest arguments]     e.g. scripts/test.sh -R KSUB
# Uses the build's own Wine prefix (build/wineprefix), never ~/.wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STUB_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"
status=0
"$root/scripts/wineprefix.sh" "$build/wineprefix"
xvfb-run -a -s "-screen 0 1280x1024x24" "$root/scripts/run-ctest.sh" "$@" || status=1
echo
"$root/scripts/include-cycles.py" "$root/src" || status=1
echo
"$root/scripts/size-report.sh" --check || status=1
exit $status
