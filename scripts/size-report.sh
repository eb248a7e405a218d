#!/usr/bin/env bash
# What build/Stub.exe is made of: its size against the budget, the largest contributors by library, by
# object and by function (from the link map build/Stub.map; the link-time optimised code counts as one
# object), what grew against the recorded state
# (scripts/size-baseline.txt), and the functions it imports with the newest Windows they need
# (scripts/windows-api-versions.txt).
#   scripts/size-report.sh           the report
#   scripts/size-report.sh --check   the report; fails when the program is larger than the budget
#   scripts/size-report.sh --save    the report, then record the present state as the new baseline
#   scripts/size-report.sh --all [--check|--save]
#                                    the same for the worst case: the program with every public function
#                                    of the library forced in (build/product/StubAll.exe, built here), as
#                                    a program that calls all of it would be; its baseline is
#                                    scripts/size-baseline-all.txt
# The budget holds with every part of the program in: when a change would cross it, find what grew
# (the report shows it) rather than raise it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${STUB_BUILD_DIR:-$root/build}
budget=300000
oldest_windows=XP  # --check also fails when an import needs a later Windows than this
# --check also fails when the import table names another library than these: Windows always loads them
# from its system folder (COMCTL32 through the manifest's side-by-side binding). A library named there
# would otherwise be looked for beside the program first, which runs elevated from a download folder.
allowed_dlls="KERNEL32.dll USER32.dll GDI32.dll ADVAPI32.dll SHELL32.dll msvcrt.dll COMCTL32.dll"

mode=report
all=0
for arg in "$@"; do
    case $arg in
        --all) all=1 ;;
        --check|--save) mode=$arg ;;
        *) echo "size-report: unknown argument $arg" >&2; exit 2 ;;
    esac
done

if [ $all -eq 1 ]; then
    [ -f "$build/product/CMakeCache.txt" ] || { echo "size-report: run scripts/build.sh first" >&2; exit 1; }
    cmake --build "$build/product" --target StubAll -- --no-print-directory >/dev/null
    exe=$build/product/StubAll.exe
    map=$build/product/StubAll.map
    baseline=$root/scripts/size-baseline-all.txt
    label="Every public function forced in (build/product/StubAll.exe)"
else
    exe=$build/Stub.exe
    map=$build/Stub.map
    baseline=$root/scripts/size-baseline.txt
    label="build/Stub.exe"
fi
for f in "$exe" "$map"; do
    [ -f "$f" ] || { echo "size-report: $f is missing; run scripts/build.sh first" >&2; exit 1; }
done

python3 - "$exe" "$map" "$baseline" "$root/scripts/windows-api-versions.txt" "$mode" \
    "$budget" "$oldest_windows" "$label" "$allowed_dlls" <<'PY'
import collections, os, re, signal, subprocess, sys

signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when the report goes into head

exe, map_path, baseline_path, versions_path, mode, budget, oldest_windows, label, allowed_dlls = sys.argv[1:10]
allowed_dlls = {name.upper() for name in allowed_dlls.split()}
budget = int(budget)
objdump = subprocess.run(["i686-w64-mingw32-objdump", "-p", exe], check=True, capture_output=True,
                         text=True).stdout

def own_code(source):
    return re.search(r"ltrans\.o$|libstubcore\.a\(|objects\.a\(", source) is not None

def members(path):
    """Bytes per input file (archive member or object) of the sections the linker kept; fills
    functions with the bytes of each function of the program's own code."""
    sizes = collections.Counter()
    started, pending = False, None
    for line in open(path, errors="replace"):
        if not started:
            started = line.startswith("Linker script and memory map")
            continue
        m = re.match(r"^ (\.\S+)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            section, size, source = m.group(1), int(m.group(2), 16), m.group(3)
        else:
            m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if not (m and pending):
                pending = None
                continue
            section, size, source = pending, int(m.group(1), 16), m.group(2)
        pending = None
        if size and not section.startswith((".bss", ".debug")):
            sizes[source.strip()] += size
            if section.startswith(".text$") and own_code(source):
                functions[section[len(".text$"):]] += size
    return sizes

def names(source):
    """(library, object) for a map source: libx.a(member.o) or a loose object."""
    m = re.match(r"^(?:.*/)?([^/(]+)\((.+)\)$", source)
    if m:
        library = "program objects" if m.group(1) == "objects.a" else m.group(1)
        return library, f"{m.group(1)}({m.group(2)})"
    if source == "dll stuff":
        return "import tables", "import tables"
    if re.search(r"ltrans\d*\.ltrans\.o$", source):  # a temporary name, new on every link
        return "program code (link-time optimised)", "program code (link-time optimised)"
    base = os.path.basename(source)
    return base, base

by_object, by_library, functions = collections.Counter(), collections.Counter(), collections.Counter()
for source, size in members(map_path).items():
    library, obj = names(source)
    by_object[obj] += size
    by_library[library] += size

baseline = {}
if os.path.exists(baseline_path):
    for line in open(baseline_path):
        parts = line.rstrip("\n").split("\t")
        if len(parts) == 3 and parts[2].isdigit():
            baseline[(parts[0], parts[1])] = int(parts[2])

def delta(kind, name, size):
    if not baseline:
        return ""
    old = baseline.get((kind, name))
    if old is None:
        return "  new"
    return f"  {size - old:+d}" if size != old else ""

total = os.path.getsize(exe)
print(f"{label}: {total:,} bytes; budget {budget:,}; "
      + (f"{budget - total:,} bytes left" if total <= budget else f"{total - budget:,} bytes OVER"))
if baseline.get(("total", "Stub.exe")) is not None:
    old = baseline[("total", "Stub.exe")]
    print(f"  against the baseline (scripts/{os.path.basename(baseline_path)}): {total - old:+,d} bytes (was {old:,})")
mapped = sum(by_object.values())
print(f"  sections in the link map: {mapped:,} bytes; the rest is headers, alignment, relocations")

print("\nLargest contributors by library (bytes, change against the baseline):")
for name, size in by_library.most_common(12):
    print(f"  {size:8,}  {name}{delta('library', name, size)}")
print("\nLargest contributors by object:")
for name, size in by_object.most_common(25):
    print(f"  {size:8,}  {name}{delta('object', name, size)}")

if "program code (link-time optimised)" in by_object:
    print("\nThe link-time optimised code is one block. For its parts by module and function, build without\n"
          "(cmake -DSTUB_PRODUCT_LTO=OFF build; about a quarter larger) and run this report again.")
else:
    largest = functions.most_common(25)
    demangled = subprocess.run(["c++filt"], input="\n".join(name for name, _ in largest),
                               capture_output=True, text=True).stdout.splitlines()
    print("\nLargest functions of the program's own code:")
    for (name, size), shown in zip(largest, demangled):
        shown = shown.replace("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
                              "std::string")
        print(f"  {size:8,}  {shown if len(shown) <= 110 else shown[:107] + '...'}")

if baseline:
    grown = []
    for kind, table in (("library", by_library), ("object", by_object)):
        for name, size in table.items():
            change = size - baseline.get((kind, name), 0)
            if change > 0:
                grown.append((change, kind, name))
        for (k, name), size in baseline.items():
            if k == kind and name not in table:
                grown.append((-size, kind, name))
    grown.sort(key=lambda g: (-g[0], g[1], g[2]))
    growth = [g for g in grown if g[0] > 0 and g[1] == "object"]
    print("\nWhat grew since the baseline (objects, largest growth first):")
    if not growth:
        print("  nothing")
    for change, kind, name in growth[:25]:
        print(f"  {change:+8,d}  {name}" + ("  (new)" if (kind, name) not in baseline else ""))
    gone = [g for g in grown if g[0] < 0 and g[1] == "object"]
    if gone:
        print("  gone: " + ", ".join(name for _, _, name in gone[:10]))

# Imports and the newest Windows they need.
order, minimum = [], {}
for line in open(versions_path):
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    if line.startswith("order:"):
        order = line.split(":", 1)[1].split()
        continue
    function, version = line.split()
    minimum[function] = version
imported = collections.OrderedDict()
dll = None
for line in objdump.splitlines():
    m = re.match(r"^\s*DLL Name: (\S+)", line)
    if m:
        dll = m.group(1)
        imported[dll] = []
        continue
    m = re.match(r"^\t[0-9a-f]+\s+\d+\s+(\S+)", line)
    if m and dll:
        imported[dll].append(m.group(1))
print("\nImports:")
for dll, functions in imported.items():
    print(f"  {dll} ({len(functions)}): " + " ".join(functions))
known = [(order.index(minimum[f]), f, d) for d, fs in imported.items() for f in fs if minimum.get(f) in order]
unknown = [f"{d}!{f}" for d, fs in imported.items() for f in fs if f not in minimum]
rank = 0
if known:
    rank = max(k[0] for k in known)
    newest = sorted(f"{d}!{f}" for r, f, d in known if r == rank)
    if rank == 0:
        print(f"Newest Windows the imports need: {order[0]} (no import is documented for a later Windows)")
    else:
        print(f"Newest Windows the imports need: {order[rank]}, for " + " ".join(newest))
foreign = [dll for dll in imported if dll.upper() not in allowed_dlls]
if foreign:
    print("Libraries that Windows may load from beside the program: " + " ".join(foreign))
if unknown:
    print("Not in scripts/windows-api-versions.txt (look up their minimum Windows and add them): "
          + " ".join(unknown))

if mode == "--save":
    with open(baseline_path, "w") as f:
        f.write(f"# {label}: the size as scripts/size-report.sh {'--all ' if 'StubAll' in exe else ''}--save last\n"
                "# recorded it: the total, then bytes per library and per object from the link map (kind, name,\n"
                "# bytes; tab-separated). The report shows the changes against it.\n")
        f.write(f"total\tStub.exe\t{total}\n")
        for name, size in sorted(by_library.items()):
            f.write(f"library\t{name}\t{size}\n")
        for name, size in sorted(by_object.items()):
            f.write(f"object\t{name}\t{size}\n")
    print(f"\nRecorded as the baseline: scripts/{os.path.basename(baseline_path)}")
failed = False
if mode == "--check" and total > budget:
    print(f"\nSIZE CHECK FAILED: {label} has {total:,} bytes, the budget is {budget:,}. See above what grew.")
    failed = True
if mode == "--check" and rank > order.index(oldest_windows):
    print(f"\nIMPORT CHECK FAILED: the imports need Windows {order[rank]}; the program must start on Windows "
          f"{oldest_windows}. Bind such functions at run time (GetProcAddress) instead.")
    failed = True
if mode == "--check" and foreign:
    print(f"\nIMPORT CHECK FAILED: the import table names {', '.join(foreign)}. Only libraries that Windows "
          "always loads from its system folder may be imported; bind others at run time from the system "
          "folder (GetDllProc).")
    failed = True
sys.exit(1 if failed else 0)
PY
