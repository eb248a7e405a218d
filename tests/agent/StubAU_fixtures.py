#!/usr/bin/env python3
"""Writes the files that the StubAU tests fetch, install and run as the agent.

    StubAU_fixtures.py OUT_DIR STUB_EXE VIZAVA_EXE TEST_EXE...

For every test program: <name>_agent.exe, the program carrying an agent's package (information file
"Prod.INFO", agent "Agent.exe", update token "Tok-42", the log flag), which the test runs as the agent.
The updates, on the built stub with the Vizava stand-in to start: update.exe (the same token),
update_fail.exe (the same token; its setup program fails), update_big.exe (the same token, with a
32 MiB file beside the setup program), update_copies.exe (the same token; its setup program puts a
copy of itself beside the agent under the update's name "upd.exe"), update_other.exe (another token),
update_noprog.exe (the same token; the file marked to start is no program, so it cannot start),
update_badcrc.exe (the same token; a damaged record after the setup program), update_nostart.exe (the same token; no file
marked to start), update_note.exe (the same token; it asks for the temporary drive's note before its
extraction in the foreground), and
notpackage.exe (no package at all). The announcements: inform_ok.txt (the same token),
inform_older.txt (the same token, an older text) and inform_other.txt (another token).
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

TOKEN = b"Tok-42"
OTHER = b"Other-7"
INFO_URL = b"http://updates.invalid/prod/"
DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
ANNOUNCEMENT = b"Widget 2.0 is out."
BIG = 32 << 20


def update(stub, vizava, token, params="", big=0):
    pkg = pw.Package(program=stub)
    pkg.update_info = pw.update_info(INFO_URL, b"Prod.INFO", b"Agent.exe", token)
    pkg.add_file("Vizava.exe", vizava, date=DATE, start=params)
    if big:
        pkg.add_file("big.bin", bytes(range(256)) * (big // 256), date=DATE, compress=False)
    return pkg


def main(out, stub_exe, vizava_exe, test_exes):
    os.makedirs(out, exist_ok=True)
    stub = pw.read_file(stub_exe)
    vizava = pw.read_file(vizava_exe)
    for test_exe in test_exes:
        pkg = pw.Package(program=pw.read_file(test_exe))
        pkg.update_info = pw.update_info(INFO_URL, b"Prod.INFO", b"Agent.exe", TOKEN)
        pkg.add_file("readme.txt", b"agent", date=DATE)
        pkg.trailer.flags = pw.FLAG_FILE_LOG
        pkg.trailer.has_au_agent = 1
        pkg.trailer.is_au_agent = 1
        name = os.path.splitext(os.path.basename(test_exe))[0]
        pkg.write(os.path.join(out, name + "_agent.exe"))

    update(stub, vizava, TOKEN).write(os.path.join(out, "update.exe"))
    update(stub, vizava, TOKEN, "/VZ_EXIT=3 /VZ_ATOM=keep").write(os.path.join(out, "update_fail.exe"))
    update(stub, vizava, OTHER).write(os.path.join(out, "update_other.exe"))
    update(stub, vizava, TOKEN, big=BIG).write(os.path.join(out, "update_big.exe"))
    # The copy's target is taken in the folder of the stand-ins' records, the system run's "Records".
    copies = update(stub, vizava, TOKEN)
    copies.add_file("Vizava.settings", b"copy=Vizava.exe\r\ncopy_to=..\\Program Dir\\My Prod\\upd.exe\r\n",
                    date=DATE)
    copies.write(os.path.join(out, "update_copies.exe"))
    update(stub, b"This is no program.\r\n" * 64, TOKEN).write(os.path.join(out, "update_noprog.exe"))
    note = update(stub, vizava, TOKEN)
    note.trailer.flags |= pw.FLAG_TEMP_NOTE
    note.write(os.path.join(out, "update_note.exe"))
    badcrc = update(stub, vizava, TOKEN)
    badcrc.add_records([pw.damaged_zlib_record()])
    badcrc.write(os.path.join(out, "update_badcrc.exe"))
    nostart = pw.Package(program=stub)
    nostart.update_info = pw.update_info(INFO_URL, b"Prod.INFO", b"Agent.exe", TOKEN)
    nostart.add_file("Vizava.exe", vizava, date=DATE)
    nostart.write(os.path.join(out, "update_nostart.exe"))
    with open(os.path.join(out, "notpackage.exe"), "wb") as f:
        f.write(b"MZ this is no package\r\n" * 200)
    with open(os.path.join(out, "inform_ok.txt"), "wb") as f:
        f.write(pw.inform_record(TOKEN, ANNOUNCEMENT, seed=5))
    with open(os.path.join(out, "inform_older.txt"), "wb") as f:
        f.write(pw.inform_record(TOKEN, b"Widget 1.5 is out.", seed=7))
    with open(os.path.join(out, "inform_other.txt"), "wb") as f:
        f.write(pw.inform_record(OTHER, ANNOUNCEMENT, seed=6))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])
