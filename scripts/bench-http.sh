#!/usr/bin/env bash
# Download speed over loopback, each on the same file from the local test server (median of several
# runs): HTTP_DownloadFile through the stub's progress reporter and display procedure on a stand-in
# of the main window, as the web package downloads: shown, shown with the busy bar, and hidden
# (wnd 0); a bare WinINet loop with the same 8 KiB reads into one open file; and curl.
#   scripts/bench-http.sh [runs] [megabytes]       defaults: 5 runs, 100 MB
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STUB_BUILD_DIR:-$root/build}
runs=${1:-5}
mb=${2:-100}

"$root/scripts/build.sh" >/dev/null
cmake --build "$build" --target InetHTTP_bench -- --no-print-directory >/dev/null 2>&1
"$root/scripts/wineprefix.sh" "$build/wineprefix"

work=$(mktemp -d)
trap 'python3 "$root/tests/tools/http_test_server.py" stop "$work/server" >/dev/null; rm -rf "$work"' EXIT
python3 "$root/tests/tools/http_test_server.py" start "$work/server" >/dev/null
url="http://127.0.0.1:$(cat "$work/server/port")/data/$((mb * 1048576))"

WORK=$work URL=$url RUNS=$runs MB=$mb BENCH="$build/tests/InetHTTP_bench.exe" ROOT=$root \
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    export WINEPREFIX='"$build"'/wineprefix
    . "$ROOT/scripts/wine-env.sh"
    wineserver -p >/dev/null 2>&1 </dev/null
    trap "wineserver -k >/dev/null 2>&1 || true" EXIT
    wineboot >/dev/null 2>&1 </dev/null
    winfile="Z:${WORK//\//\\}\\out.bin"
    for i in $(seq "$RUNS"); do
        for mode in shown shownbusy hidden bare; do
            read -r ms bytes display rest < <(wine "$BENCH" "$mode" "$URL?$mode$i" "$winfile" 2>/dev/null | tr -d "\r") || true
            [ "${bytes:-}" = $((MB * 1048576)) ] || { echo "$mode run $i failed: ${ms:-} ${bytes:-} ${rest:-}" >&2; exit 1; }
            echo "$mode $ms $display" >> "$WORK/times"
            rm -f "$WORK/out.bin"*
        done
        s=$(curl -s -o "$WORK/out.bin" -w "%{time_total}" "$URL?curl$i")
        echo "curl $(python3 -c "print($s * 1000)") 0" >> "$WORK/times"
        rm -f "$WORK/out.bin"
    done
'

python3 - "$work/times" "$mb" "$runs" <<'PY'
import statistics, sys
times, display = {}, {}
for line in open(sys.argv[1]):
    mode, ms, disp = line.split()
    times.setdefault(mode, []).append(float(ms))
    display.setdefault(mode, []).append(float(disp))
mb, runs = int(sys.argv[2]), int(sys.argv[3])
med = {m: statistics.median(v) for m, v in times.items()}
best = {m: min(v) for m, v in times.items()}
print("%d MB over loopback, median of %d runs:" % (mb, runs))
shown_modes = ("shown", "shownbusy", "hidden")
for mode, label in (("shown", "HTTP_DownloadFile, bars shown"), ("shownbusy", "HTTP_DownloadFile, busy bar too"),
                    ("hidden", "HTTP_DownloadFile, hidden (wnd 0)"),
                    ("bare", "bare WinINet loop, 8 KiB reads"), ("curl", "curl")):
    extra = ""
    if mode in shown_modes:
        extra = "  of which display procedure %.0f ms" % statistics.median(display[mode])
    print("  %-34s %7.0f ms %7.1f MB/s%s   (runs: %s)" % (label, med[mode], mb / (med[mode] / 1000), extra,
          " ".join("%.0f" % t for t in times[mode])))
print("  speed relative to the bare loop: shown %.2f, busy bar too %.2f, hidden %.2f"
      % tuple(med["bare"] / med[m] for m in shown_modes))
# Without the display procedure's time the figure is the download's own cost (reads, file, rate
# texts, reports, message pumps).
own = {m: statistics.median([t - d for t, d in zip(times[m], display[m])]) for m in shown_modes}
print("  without the display procedure:    shown %.2f, busy bar too %.2f, hidden %.2f"
      % tuple(med["bare"] / own[m] for m in shown_modes))
# On a machine that others share, a run is slowed by whatever else runs meanwhile; the fastest run of
# each kind is the least disturbed one.
print("  best runs relative to the best bare run: shown %.2f, busy bar too %.2f, hidden %.2f"
      % tuple(best["bare"] / best[m] for m in shown_modes))
PY
