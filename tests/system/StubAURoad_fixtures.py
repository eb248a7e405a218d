#!/usr/bin/env python3
"""Writes the files of the installed-agent system tests (StubAU_road_test, StubAU_badroads_test,
StubAU_testmode_test): update agents on the built stub whose update information lies on the local
HTTP server, and the update and announcement that the server offers them.

    StubAURoad_fixtures.py HTTP_SERVER_DIR STUB_EXE VIZAVA_EXE OUT_DIR NAME...

<NAME>.exe for every name: an installed agent as a building tool writes it (agent and file-log flags,
agent file <NAME>.exe, information file "Product.INFO", update token "Road-Token") whose update
information lies in the server's file folder "road_<NAME>" (http://127.0.0.1:<port>/files/road_<NAME>,
the port read from HTTP_SERVER_DIR, so the server must run first). Every test uses an agent of its own:
window classes are desktop-wide, and each test serves its own folder. The agents named in
URL_OPTIONS fetch their update information with the server's options of that entry (StopSilentInfo:
the download's request is answered with silence; the size probe before it is answered; StopLaterCheck:
the same from the third download on, the first two are served).
ProductUpdate.exe: the update, the built stub with a package that starts the Vizava stand-in, carrying
the same token; ProductUpdateLarge.exe the same with a file of 1 GiB of zeros (about 1 MB packed);
ProductUpdateSlow.exe the same as ProductUpdate.exe, whose setup program runs for 8 seconds. News.txt:
an announcement with the same token.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

TOKEN = b"Road-Token"
INFO_FILE = b"Product.INFO"
DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
ANNOUNCEMENT = b"Product 6 is out: faster and smaller."
LARGE = 1 << 30
# Options of the server's file route in the update information's URL, per agent.
URL_OPTIONS = {"StopSilentInfo": "silent=1/only3=1/", "StopLaterCheck": "silentfrom=3/only3=1/"}


def main(server_dir, stub_exe, vizava_exe, out, names):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(server_dir, "port")) as f:
        port = f.read().strip()
    stub = pw.read_file(stub_exe)
    for name in names:
        pkg = pw.Package(program=stub)
        url = "http://127.0.0.1:%s/files/%sroad_%s" % (port, URL_OPTIONS.get(name, ""), name)
        pkg.update_info = pw.update_info(url, INFO_FILE, name + ".exe", TOKEN)
        pkg.add_file("readme.txt", b"The product's agent.\r\n", date=DATE)
        pkg.trailer.flags = pw.FLAG_FILE_LOG
        pkg.trailer.is_au_agent = 1
        pkg.write(os.path.join(out, name + ".exe"))

    for name, start in (("ProductUpdate.exe", "/VZ_MARKER=update6"),
                        ("ProductUpdateSlow.exe", "/VZ_MARKER=update6 /VZ_RUN_MS=8000")):
        update = pw.Package(program=stub)
        update.update_info = pw.update_info("http://127.0.0.1:%s/files/" % port, INFO_FILE, b"Agent.exe", TOKEN)
        update.add_file("Vizava.exe", pw.read_file(vizava_exe), date=DATE, start=start)
        update.write(os.path.join(out, name))
    # The first update with a file of 1 GiB of zeros after the program: its extraction takes seconds.
    update = pw.Package(program=stub)
    update.update_info = pw.update_info("http://127.0.0.1:%s/files/" % port, INFO_FILE, b"Agent.exe", TOKEN)
    update.add_file("Vizava.exe", pw.read_file(vizava_exe), date=DATE, start="/VZ_MARKER=update6")
    update.add_records([pw.zero_file_record("large.bin", LARGE, DATE)])
    update.trailer.files_count = 2
    update.trailer.space_needed = pw.space_needed_of([len(pw.read_file(vizava_exe)), LARGE])
    update.write(os.path.join(out, "ProductUpdateLarge.exe"))
    with open(os.path.join(out, "News.txt"), "wb") as f:
        f.write(pw.inform_record(TOKEN, ANNOUNCEMENT, seed=9))


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
