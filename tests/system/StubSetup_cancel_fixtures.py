#!/usr/bin/env python3
"""Writes the setup file of the close-during-the-run tests: the built stub with a package whose
extraction takes seconds (the Vizava.exe stand-in marked to start, a small text file and a file of
1 GiB of zeros, which packs into about 1 MB).

    StubSetup_cancel_fixtures.py STUB_EXE VIZAVA_EXE OUT_DIR
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
LARGE = 1 << 30


def main(stub_exe, vizava_exe, out):
    os.makedirs(out, exist_ok=True)
    vizava = pw.read_file(vizava_exe)
    readme = b"read me"
    pkg = pw.Package(program=pw.read_file(stub_exe))
    pkg.lang_texts = pw.lang_table([("ENGLISH", [("s0", "Large Setup"), ("s1", "Unpacking now")])])
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="")
    pkg.add_file("readme.txt", readme, date=DATE)
    pkg.add_records([pw.zero_file_record("large.bin", LARGE, DATE)])
    pkg.trailer.files_count = 3
    pkg.trailer.space_needed = pw.space_needed_of([len(vizava), len(readme), LARGE])
    pkg.write(os.path.join(out, "large.exe"))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3])
