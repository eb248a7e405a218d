#!/usr/bin/env python3
"""Writes the setup files that the StubSetup system tests run: packages on the built stub around the
Vizava.exe stand-in, and a spanned-CD set (launcher, first and second volume).

    StubSetup_fixtures.py STUB_EXE VIZAVA_EXE OUT_DIR
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
TEXTS = [
    ("s0", "Test Setup"),
    ("s1", "Unpacking now"),
    ("s7", "Damaged setup<P>Get a new copy"),
    ("s8", "Insert disk <DISK_NUM> please"),
    ("Error", "Setup error"),
    ("Confirm", "Space check"),
    ("s2", "Files go to <DRIVE><P>"),
    ("s6", "Go on?"),
]


def main(stub_exe, vizava_exe, out):
    os.makedirs(out, exist_ok=True)
    stub = pw.read_file(stub_exe)
    vizava = pw.read_file(vizava_exe)

    def package(program=stub, flags=0, silent=False):
        pkg = pw.Package(program=program)
        pkg.lang_texts = pw.lang_table([("ENGLISH", TEXTS)])
        pkg.update_info = pw.update_info("", "app.info", "", None, silent=silent)
        pkg.trailer.flags = flags
        return pkg

    def write(name, pkg):
        pkg.write(os.path.join(out, name))

    # The setup program beside a text file, with two start parameters.
    for name, flags, silent in (("setup.exe", 0, False), ("note.exe", pw.FLAG_TEMP_NOTE, False),
                                ("silent.exe", pw.FLAG_TEMP_NOTE, True)):
        pkg = package(flags=flags, silent=silent)
        pkg.add_file("readme.txt", b"read me", date=DATE)
        pkg.add_file("Vizava.exe", vizava, date=DATE, start="/S1  /S2")
        write(name, pkg)

    # Another setup file of the same kind, which a test tries to put in the place of a running one.
    pkg = package(flags=pw.FLAG_TEMP_NOTE)
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="")
    pkg.add_file("Vizava.settings", b"marker=swapped\r\n", date=DATE)
    write("swapped.exe", pkg)

    # A record whose zlib stream is damaged (its check value), after the marked program.
    pkg = package()
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="")
    pkg.add_records([pw.damaged_zlib_record()])
    write("zdamaged.exe", pkg)

    # A record that runs past the trailer.
    pkg = package()
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="")
    pkg.add_records([pw.record_past_trailer()])
    write("pasttrailer.exe", pkg)

    # The marked file is no program.
    pkg = package()
    pkg.add_file("Vizava.exe", b"this is text, not a program\r\n", date=DATE, start="")
    write("notprogram.exe", pkg)

    # Values that the stub inserts into its boxes, holding the box's mark-up: a file that cannot be
    # written under its name (the path in the save error), a web package whose setup file name is no
    # plain file name, and one whose source URL no server answers (the URL in the error).
    value = "new\\tab<B>b</B><P>p"
    pkg = package()
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="")
    pkg.add_file(value + ".txt", b"never written", date=DATE)
    write("boxpath.exe", pkg)
    for name, url, setup_name in (("boxname.exe", "http://127.0.0.1:1/files", value + ".exe"),
                                  ("boxurl.exe", "http://127.0.0.1:1/" + value, "Setup.exe")):
        pkg = package()
        pkg.web_setup_info = pw.web_setup_info(url, setup_name, True, "Box-Token 1", 0, seed=9)
        pkg.trailer.is_web_setup = 1
        write(name, pkg)

    # Spanned CD: the launcher (the stub with the spanned-CD flag), the first volume with the setup
    # program and a small second one; and a second volume whose checksum is wrong.
    span = os.path.join(out, "span")
    os.makedirs(span, exist_ok=True)
    launcher = package(flags=pw.FLAG_SPAN_CD)
    launcher.write(os.path.join(span, "SETUP.EXE"))
    pkg = package(program=None)
    pkg.add_file("readme.txt", b"read me", date=DATE)
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="/S1")
    pkg.new_volume()
    pkg.add_file("disk2.txt", b"from the second disk", date=DATE)
    pkg.write(os.path.join(span, "SETUP.EXE.001"))
    bad = os.path.join(out, "spanbad")
    os.makedirs(bad, exist_ok=True)
    pkg.volume.trailer.checksum = 0x12345678
    pkg.write(os.path.join(bad, "SETUP.EXE.001"))
    os.remove(os.path.join(bad, "SETUP.EXE.001"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
