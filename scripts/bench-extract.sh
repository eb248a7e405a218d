#!/usr/bin/env bash
# Benchmark of the extraction (a measurement, not a test). For each package size (default 16 and 256 MB
# of package) it makes the same mix of files (one large compressible file of several hundred MB at the
# full size, incompressible files, compressible documents and small files), packs them into a setup
# package on the built stub with the test package writer, and builds the comparison installer from the
# same files with zlib compression. Then, under Wine on this machine, it times in turns:
#   (a) our extraction: tests/UnPack_bench.exe calling ExtractPackage,
#   (b) the practical limit: the same program's bare inflate-and-write loop over the same records,
#   (c) the comparison installer, extracting the same files silently.
# Every run writes into an empty folder; the figure is the median wall-clock time of the process over
# the runs. It reports the throughput (extracted bytes per second) of each, the ratios ours/limit and
# ours/comparison, and the peak working set of our extraction.
#
#   scripts/bench-extract.sh [SIZE_MB ...]      e.g. scripts/bench-extract.sh 16 256
#   BENCH_RUNS=5 BENCH_DIR=/some/disk scripts/bench-extract.sh
#
# The data and installers are kept in BENCH_DIR (default build/bench) for a later run; nothing of them
# belongs in the repository.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STUB_BUILD_DIR:-$root/build}
work=${BENCH_DIR:-$build/bench}
runs=${BENCH_RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(16 256)

"$root/scripts/build.sh" >/dev/null
cmake --build "$build" --target UnPack_bench -- --no-print-directory >/dev/null
"$root/scripts/wineprefix.sh" "$build/wineprefix"
export WINEPREFIX=$build/wineprefix
. "$root/scripts/wine-env.sh"
mkdir -p "$work"

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
now_ns() { date +%s%N; }

# The files of one size: the full mix is 480 MB of text in one file, 4 x 16 MB incompressible,
# 24 x 1 MB of text and 64 x 16 KB of text; smaller sizes scale every file down.
make_data() {
    local size=$1 dir=$2
    [ -f "$dir/.done" ] && return 0
    rm -rf "$dir"
    mkdir -p "$dir"
    python3 - "$size" "$dir" <<'EOF'
import os, random, sys
size, out = int(sys.argv[1]), sys.argv[2]
f = size / 256.0
rng = random.Random(size)
letters = "etaoinshrdlcumwfgypbvkjxqz"
weights = [12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 6, 4.3, 4, 2.8, 2.8, 2.4, 2.4, 2.2, 2, 2, 1.9, 1.5, 1, 0.8,
           0.15, 0.15, 0.1, 0.07]
vocab = ["".join(rng.choices(letters, weights, k=rng.randint(2, 10))) for _ in range(20000)]
zipf = [1.0 / (i + 1) for i in range(len(vocab))]
def text(n):
    parts = []
    total = 0
    while total < n:
        words = rng.choices(vocab, zipf, k=200000)
        chunk = " ".join(words).replace(" a", "\r\na").encode()
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:n]
# One large text file: a block of 8 MB of text repeated (far beyond zlib's 32 KB window, so it
# compresses like text that never repeats).
big = int(480 * 2**20 * f)
block = text(min(big, 8 * 2**20))
with open(os.path.join(out, "big.txt"), "wb") as fh:
    left = big
    while left > 0:
        fh.write(block[:left])
        left -= len(block)
for i in range(4):
    with open(os.path.join(out, "rand%d.bin" % i), "wb") as fh:
        fh.write(os.urandom(int(16 * 2**20 * f)))
for i in range(24):
    with open(os.path.join(out, "doc%02d.txt" % i), "wb") as fh:
        fh.write(text(int(2**20 * f)))
for i in range(64):
    with open(os.path.join(out, "small%02d.txt" % i), "wb") as fh:
        fh.write(text(max(1, int(16384 * f))))
EOF
    touch "$dir/.done"
}

make_package() {
    local dir=$1 out=$2
    [ -f "$out" ] && [ "$out" -nt "$dir/.done" ] && [ "$out" -nt "$build/Stub.exe" ] && return 0
    local args=()
    for f in "$dir"/*; do args+=(--file "$(basename "$f")=$f"); done
    python3 "$root/tests/tools/packwriter.py" package "$out" --program "$build/Stub.exe" \
        --date 2024-05-17T13:45:30 "${args[@]}" >/dev/null
}

make_comparison() {
    local dir=$1 out=$2
    [ -f "$out" ] && [ "$out" -nt "$dir/.done" ] && return 0
    local script=$out.script
    {
        echo 'Name "Comparison"'
        echo "OutFile \"$out\""
        echo 'SetCompressor zlib'
        echo 'CRCCheck off'
        echo 'RequestExecutionLevel user'
        echo 'SilentInstall silent'
        echo 'InstallDir "$TEMP\comparison"'
        echo 'Section'
        echo '  SetOutPath "$INSTDIR"'
        for f in "$dir"/*; do echo "  File \"$f\""; done
        echo 'SectionEnd'
    } >"$script"
    makensis -V1 "$script" >/dev/null
}

wineserver -p >/dev/null 2>&1 </dev/null || true  # already running: fine
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"/out_*' EXIT
wineboot >/dev/null 2>&1 </dev/null

bench_exe=$build/tests/UnPack_bench.exe

# Runs one kind once into an empty folder; prints "milliseconds peak_working_set".
run_one() {
    local kind=$1 package=$2 out=$3
    rm -rf "$out"
    sync
    local t0 t1 line peak=0
    t0=$(now_ns)
    case $kind in
        ours) line=$(wine "$bench_exe" extract "$(winpath "$package")" "$(winpath "$out")") || fail "$kind" "$line" ;;
        limit) line=$(wine "$bench_exe" bare "$(winpath "$package")" "$(winpath "$out")") || fail "$kind" "$line" ;;
        comparison) wine "$package" /S "/D=$(winpath "$out")" >/dev/null 2>&1 || fail "$kind" ""; line="" ;;
    esac
    t1=$(now_ns)
    if [ -n "$line" ]; then
        peak=$(sed -n 's/.*peak_ws=\([0-9]*\).*/\1/p' <<<"$line")
    fi
    echo "$(( (t1 - t0) / 1000000 )) $peak"
}

fail() { echo "bench-extract: $1 failed: $2" >&2; exit 1; }
tree_listing() { (cd "$1" && find . -type f ! -name .done -printf '%p %s\n' | sort); }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

report=()
for size in "${sizes[@]}"; do
    data=$work/data_$size
    package=$work/setup_$size.exe
    comparison=$work/comparison_$size.exe
    echo "== $size MB: preparing data, package and comparison installer"
    make_data "$size" "$data"
    make_package "$data" "$package"
    make_comparison "$data" "$comparison"
    cat "$package" "$comparison" >/dev/null  # from the page cache for every run
    bytes=$(du -cb "$data"/* | tail -1 | cut -f1)
    declare -A times=() peaks=()
    for run in $(seq "$runs"); do
        for kind in ours limit comparison; do
            pkg=$package
            [ $kind = comparison ] && pkg=$comparison
            read -r ms peak < <(run_one $kind "$pkg" "$work/out_$kind")
            times[$kind]+="$ms "
            [ $kind = ours ] && peaks[$run]=$peak
            echo "   run $run $kind: $ms ms"
        done
        if [ "$run" = 1 ]; then
            ref=$(tree_listing "$data")
            for kind in ours limit comparison; do
                if [ "$(tree_listing "$work/out_$kind")" != "$ref" ]; then
                    echo "bench-extract: $kind did not write the same files" >&2
                    exit 1
                fi
            done
        fi
    done
    t_ours=$(tr ' ' '\n' <<<"${times[ours]}" | grep . | median)
    t_limit=$(tr ' ' '\n' <<<"${times[limit]}" | grep . | median)
    t_cmp=$(tr ' ' '\n' <<<"${times[comparison]}" | grep . | median)
    peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
    report+=("$(awk -v s="$size" -v b="$bytes" -v pb="$(stat -c %s "$package")" -v o="$t_ours" -v l="$t_limit" \
        -v c="$t_cmp" -v p="$peak" 'BEGIN {
            printf "%4d MB package (%.1f MB), %.1f MB extracted: ours %d ms = %.0f MB/s, limit %d ms = %.0f MB/s, comparison %d ms = %.0f MB/s; ours/limit %.2f, ours/comparison %.2f; our peak working set %.1f MB",
                s, pb / 1048576, b / 1048576, o, b / 1048576 / (o / 1000), l, b / 1048576 / (l / 1000),
                c, b / 1048576 / (c / 1000), l / o, c / o, p / 1048576 }')")
    unset times peaks
done

echo
echo "Extraction benchmark ($runs runs each, median wall-clock time of the process under Wine):"
printf '%s\n' "${report[@]}"
