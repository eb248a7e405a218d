#!/usr/bin/env bash
# Builds the stub (and the test programs), installing what is missing first. Idempotent.
#   scripts/build.sh            configure once, then build incrementally
# The built program is build/Stub.exe.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STUB_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw32-toolchain.cmake" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" -- --no-print-directory
echo "Built: $build/Stub.exe"
