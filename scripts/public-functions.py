#!/usr/bin/env python3
"""Writes a linker response file that forces every public function of a static library into a link.

    scripts/public-functions.py LIBRARY OUTPUT

A public function is a global code symbol that the library defines outside a COMDAT section (template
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
functions = set()
for line in run("i686-w64-mingw32-nm", "-g", "--defined-only", library).splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] == "T" and parts[2] not in comdat:
        functions.add(parts[2])

with open(output, "w") as f:
    f.write("".join(f"-Wl,-u,{name}\n" for name in sorted(functions)))
print(f"public-functions: {len(functions)} functions of {library}")
