#!/usr/bin/env python3
"""Writes the packages that StubUtil_test reads: a package that asks for the temp-drive note, with
texts of its own for the space question, and a quiet one that asks for nothing.

    StubUtil_fixtures.py OUT_DIR
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

MB = 1048576


def package(flags, texts, space):
    pkg = pw.Package(program=pw.minimal_program())
    pkg.lang_texts = pw.lang_table([("ENGLISH", texts)])
    pkg.add_file("f.txt", b"content", date=pw.dos_datetime(2024, 5, 17, 13, 45, 30))
    pkg.trailer.flags = flags
    pkg.trailer.space_needed = [space] * 9
    return pkg


def main(out):
    os.makedirs(out, exist_ok=True)
    note_texts = [
        ("s2", "Files go to <DRIVE> (twice: <DRIVE>)<P>"),
        ("s4", "Needed <SPACE_REQ> MB<P>"),
        ("s5", "Free <SPACE_AVAIL> MB<P>"),
        ("s6", "Go on?"),
        ("Confirm", "Space check"),
        ("BtnText", "|&OK|&Cancel|&Sure|&Never|&Abort|&Retry|&Ignore|"),
    ]
    package(pw.FLAG_TEMP_NOTE, note_texts, 3 * MB // 2).write(os.path.join(out, "note.exe"))
    package(0, [("s1", "Hello")], MB).write(os.path.join(out, "quiet.exe"))


if __name__ == "__main__":
    main(sys.argv[1])
