#!/usr/bin/env python3
"""Writes the packages that StubSetup_run_test extracts and runs. The program they mark to start is a
copy of that test program, which then acts as the started program (tests/stub/StubSetupChild.h).

    StubSetup_fixtures.py CHILD_EXE OUT_DIR
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
TEXTS = [
    ("s1", "Unpacking now"),
    ("s7", "Damaged setup<P>Get a new copy"),
    ("s8", "Insert disk <DISK_NUM>"),
    ("Error", "Setup error"),
    ("Confirm", "Space check"),
    ("s2", "Files go to <DRIVE><P>"),
    ("s6", "Go on?"),
]


def package(flags=0):
    pkg = pw.Package(program=pw.minimal_program())
    pkg.lang_texts = pw.lang_table([("ENGLISH", TEXTS)])
    pkg.trailer.flags = flags
    return pkg


def main(child_exe, out):
    os.makedirs(out, exist_ok=True)
    child = pw.read_file(child_exe)

    def write(name, pkg):
        pkg.write(os.path.join(out, name))

    # The setup program beside a text file, with two start parameters.
    for name, flags in (("run.exe", 0), ("busy.exe", pw.FLAG_BUSY_BAR), ("note.exe", pw.FLAG_TEMP_NOTE)):
        pkg = package(flags)
        pkg.add_file("readme.txt", b"read me", date=DATE)
        pkg.add_file("Child.exe", child, date=DATE, start="/P1  /P2")
        write(name, pkg)

    # No file marked to start.
    pkg = package()
    pkg.add_file("readme.txt", b"read me", date=DATE)
    write("nostart.exe", pkg)

    # The marked file is no program.
    pkg = package()
    pkg.add_file("Setup.exe", b"this is text, not a program\r\n", date=DATE, start="")
    write("notprogram.exe", pkg)

    # A record whose zlib stream is damaged (its check value), the marked program before it.
    pkg = package()
    pkg.add_file("Child.exe", child, date=DATE, start="")
    pkg.add_records([pw.damaged_zlib_record()])
    write("zdamaged.exe", pkg)

    # A record that runs past the trailer.
    pkg = package()
    pkg.add_file("Child.exe", child, date=DATE, start="")
    pkg.add_records([pw.record_past_trailer()])
    write("pasttrailer.exe", pkg)

    # Two volumes; the test leaves the second one out, so the disk prompt comes.
    pkg = package()
    pkg.add_file("readme.txt", b"read me", date=DATE)
    pkg.new_volume()
    pkg.add_file("Child.exe", child, date=DATE, start="")
    write("twovol.exe", pkg)
    os.remove(os.path.join(out, "twovol.exe.002"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
