#!/usr/bin/env bash
# Creates the Wine prefix that the tests use, once: scripts/wineprefix.sh PREFIX
# The system-test settings below are brought into a new and into an existing prefix alike.
set -euo pipefail
prefix=$(realpath -m "$1")

# ==== System-test settings (crash exit code, pretend CD drive) =====================================
# - A crashing program ends at once with 0xC0000005: no AeDebug "Debugger" value in either registry
#   view (with one, the named debugger keeps the program), and no crash dialog of Wine's debugger,
#   which Wine 8 starts ("winedbg --auto") also without the value: on a display its dialog waits for a
#   click, so "ShowCrashDialog" is 0 (the debugger then writes its report to the program's output and
#   ends within about a second).
# - A pretend CD drive for the spanned-CD tests: drive R: typed "cdrom" under HKLM\Software\Wine\Drives
#   (64-bit view; the 32-bit view has no effect) and linked to a host folder under the build folder
#   (STUB_CD_DIR, default <prefix>/../cdrom). Wine reads the drive type when the wineserver starts;
#   the test scripts start a fresh one.
# Idempotent: the registry files are looked at first, and Wine runs only when something is missing.
system_test_settings() {
    local letter=r cd_dir=${STUB_CD_DIR:-$(dirname "$prefix")/cdrom}
    mkdir -p "$cd_dir"
    local link="$prefix/dosdevices/$letter:"
    if [ "$(readlink "$link" 2>/dev/null)" != "$cd_dir" ]; then
        rm -f "$link"
        ln -s "$cd_dir" "$link"
    fi
    # "yes" when a Debugger value is still under an AeDebug key, or the drive type or the dialog
    # setting is missing.
    local needed
    needed=$(awk -v letter="$letter" '
        FNR == 1 { user = (FILENAME ~ /user\.reg$/) }
        /^\[/ { aedebug = !user && ($0 ~ /\\\\AeDebug\]/)
                drives = !user && ($0 ~ /^\[Software\\\\Wine\\\\Drives\]/)
                winedbg = user && ($0 ~ /^\[Software\\\\Wine\\\\WineDbg\]/) }
        aedebug && /^"Debugger"=/ { debugger = 1 }
        drives && $0 == "\"" letter ":\"=\"cdrom\"" { cdrom = 1 }
        winedbg && $0 == "\"ShowCrashDialog\"=dword:00000000" { nodialog = 1 }
        END { print (debugger || !cdrom || !nodialog) ? "yes" : "no" }' "$prefix/system.reg" "$prefix/user.reg")
    [ "$needed" = yes ] || return 0
    echo "wineprefix: system-test settings for $prefix"
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' view
    for view in 64 32; do
        wine reg delete "$key" /v Debugger /f /reg:$view >/dev/null 2>&1 || true
    done
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /t REG_SZ /d cdrom /f /reg:64 >/dev/null 2>&1
    wineserver -w
}
# ==== End of the system-test settings ==============================================================

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -f "$prefix/system.reg" ] && [ -f "$prefix/.created" ]; then
    system_test_settings
    exit 0
fi
echo "wineprefix: creating $prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
touch "$prefix/.created"
system_test_settings
