#!/usr/bin/env bash
# Creates the Wine prefix that the tests use, once: scripts/wineprefix.sh PREFIX
set -euo pipefail
prefix=$1
[ -f "$prefix/system.reg" ] && [ -f "$prefix/.created" ] && exit 0
echo "wineprefix: creating $prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
touch "$prefix/.created"
