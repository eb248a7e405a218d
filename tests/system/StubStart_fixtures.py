#!/usr/bin/env python3
"""Writes the setup files that the start-up and main-window system tests run: packages on the built
stub, as a building tool appends them.

    StubStart_fixtures.py STUB_EXE OUT_DIR

<Name>.exe for every agent name below: an update agent (agent and file-log flags) whose package
names <Name>.exe as its agent and <Name>.INFO as its information file, with the caption
"<Name> Caption" and the charset given; Setup.exe, a plain setup file; Span.exe, a setup file of a
spanned CD. Every test uses an agent name of its own: window classes are desktop-wide.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

AGENTS = [
    ("LayoutAgent", 0),
    ("RtlAgent", 177),
    ("FwdAgent", 0),
    ("TestAgent", 0),
    ("TwinAgent", 0),
    ("RestartAgent", 0),
    ("FailAgent", 0),
    ("MsgAgent", 0),
    ("LocalAgent", 0),
    ("CloseAgent", 0),
]


def lang(caption, charset):
    return pw.lang_table([("ENGLISH", [("s0", caption), ("s1", "Extracting"), ("Charset", str(charset))])])


def package(stub, caption, charset=0):
    pkg = pw.Package(program=stub)
    pkg.lang_texts = lang(caption, charset)
    pkg.add_file("readme.txt", b"A file of the package.\r\n", date=pw.dos_datetime(2024, 5, 17, 13, 45, 30))
    return pkg


def main(stub_path, out):
    os.makedirs(out, exist_ok=True)
    stub = pw.read_file(stub_path)
    for name, charset in AGENTS:
        pkg = package(stub, name + " Caption", charset)
        pkg.update_info = pw.update_info("http://127.0.0.1:9/updates/", name + ".INFO", name + ".exe", b"token")
        pkg.trailer.flags = pw.FLAG_FILE_LOG
        pkg.trailer.is_au_agent = 1
        pkg.write(os.path.join(out, name + ".exe"))
    package(stub, "Setup Caption").write(os.path.join(out, "Setup.exe"))
    span = package(stub, "Span Caption")
    span.trailer.flags = pw.FLAG_SPAN_CD
    span.write(os.path.join(out, "Span.exe"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
