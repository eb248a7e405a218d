#!/usr/bin/env python3
"""Writes a linker response file that forces every public function of a static library into a link.

    scripts/public-functions.py LIBRARY OUTPUT

A public function is an external function that the library defines outside a COMDAT section (template
instantiations and inline functions live in COMDAT sections and come along with their callers). Each
becomes one -Wl,-u,SYMBOL line, so that a program linked with @OUTPUT holds all of the library's code
that any program built from it could call: the worst case of its size (scripts/size-report.sh --all).
"""
import re
import subprocess
import sys

library, output = sys.argv[1:3]

def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout

comdat = set(re.findall(r"\(COMDAT (\S+) \d+\)", run("i686-w64-mingw32-objdump", "-h", library)))
# The objects' own symbol tables (with link-time optimisation the objects carry machine code beside
# the optimiser's form, and nm would list the latter): defined (section above 0), function (type
# 0x20), external (storage class 2).
functions = set()
for line in run("i686-w64-mingw32-objdump", "-t", library).splitlines():
    m = re.match(r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl 0x[0-9a-f]+\)\(ty\s+([0-9a-f]+)\)\(scl\s+(\d+)\) \(nx \d+\) 0x[0-9a-f]+ (\S+)$", line)
    if m and int(m.group(1)) > 0 and m.group(2) == "20" and m.group(3) == "2" and m.group(4) not in comdat:
        functions.add(m.group(4))

with open(output, "w") as f:
    f.write("".join(f"-Wl,-u,{name}\n" for name in sorted(functions)))
print(f"public-functions: {len(functions)} functions of {library}")
