#!/usr/bin/env python3
"""Writes the package that the update-cycle tests (StubAU_cycle_test) take as the running agent's.

    StubAU_cycle_fixtures.py OUT_FILE INFO_DIR

OUT_FILE: a package (no program of its own) whose information file is "Product.INFO", fetched from the
local folder INFO_DIR (a host path, named by its Windows form on drive Z:), agent "ProdAgent.exe".
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402


def main(out_file, info_dir):
    os.makedirs(os.path.dirname(out_file), exist_ok=True)
    os.makedirs(info_dir, exist_ok=True)
    base_url = "Z:" + os.path.abspath(info_dir).replace("/", "\\")
    pkg = pw.Package(program=pw.minimal_program())
    pkg.update_info = pw.update_info(base_url, "Product.INFO", "ProdAgent.exe", b"Cycle-Token")
    pkg.add_file("readme.txt", b"agent")
    pkg.trailer.flags = pw.FLAG_FILE_LOG
    pkg.trailer.is_au_agent = 1
    pkg.write(out_file)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
