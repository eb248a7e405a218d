#!/usr/bin/env python3
"""Writes the web packages that StubSetup_webroad_test runs (the built stub with the web-setup info
string and flags, no files of its own), the real setup files they fetch (the built stub with the
Vizava.exe stand-in and the same setup token) and what the local HTTP server serves for them. The
packages name the server's port, so this runs after the server has started.

    StubSetup_webroad_fixtures.py STUB_EXE VIZAVA_EXE OUT_DIR SERVER_DIR

OUT_DIR/<row>.exe are the web packages, OUT_DIR/real/ the real setup files, OUT_DIR/source/ a folder
that a web package names as its source; SERVER_DIR/files/webroad_<row>/ is what the server serves
for a row.
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

TOKEN = "Web-Token 42"
SETUP_NAME = "Setup.exe"
DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
# The options of the served rows: the file route's options before the folder (see the server).
SERVED = {
    "dl": "",
    "named": "",
    "beside": "",
    "nolocal": "",
    "other": "",
    "cut": "cut=60000",
    "s404": "status=404",
    "page": "",
    "slow": "slow=2048,100",
    "confirm": "",
    "hide": "",
    "silent": "",
    "agent": "",
    "twin_a": "",
    "twin_b": "",
    "own": "",
    "endclose": "slow=32768,100",
    # Half of the file, then nothing more for half a minute.
    "stall": "stall=150000/hold=30",
    "confirmclose": "",
    "swap": "",
    # The file, then more without end (slowly, so that a download without a limit stays small).
    "oversize": "endless=1/slow=65536,50",
}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def real_setup(stub, vizava, token, marker=None, flags=0, exit_code=None):
    """A setup package on the stub with the stand-in marked to start and the web-setup info string
    that carries the token; the stand-in's settings give its marker and exit code."""
    pkg = pw.Package(program=stub)
    pkg.trailer.flags = flags
    pkg.web_setup_info = pw.web_setup_info("", SETUP_NAME, False, token, 0, seed=5)
    pkg.add_file("Vizava.exe", vizava, date=DATE, start="")
    settings = ("marker=%s\r\n" % marker if marker else "") + ("exit=%d\r\n" % exit_code if exit_code else "")
    if settings:
        pkg.add_file("Vizava.settings", settings.encode("ascii"), date=DATE)
    return pkg


def web_package(stub, url, token=TOKEN, no_local=False, confirm=False, size=0, silent=False, agent=None,
                tail=0):
    pkg = pw.Package(program=stub)
    pkg.update_info = pw.update_info("", "", agent or "", None, silent=silent)
    pkg.web_setup_info = pw.web_setup_info(url, SETUP_NAME, no_local, token, size, seed=9)
    pkg.trailer.is_web_setup = 1
    pkg.trailer.confirm_download = int(confirm)
    pkg.trailer.has_au_agent = int(agent is not None)
    pkg.volumes[0].tail = b"\xEE" * tail
    return pkg


def main(stub_exe, vizava_exe, out, server_dir):
    stub = pw.read_file(stub_exe)
    vizava = pw.read_file(vizava_exe)
    with open(os.path.join(server_dir, "port")) as f:
        port = int(f.read().strip())
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "real"))
    os.makedirs(os.path.join(out, "source"))

    real = os.path.join(out, "real")
    real_setup(stub, vizava, TOKEN).write(os.path.join(real, "Setup.exe"))
    real_setup(stub, vizava, "Web-Token 43").write(os.path.join(real, "Setup_other.exe"))
    real_setup(stub, vizava, TOKEN, marker="stale").write(os.path.join(real, "Setup_stale.exe"))
    real_setup(stub, vizava, TOKEN).write(os.path.join(out, "source", SETUP_NAME))
    # Two setup files of one name and token, told apart by their markers; the first asks the space
    # question (the temp-drive note), so that its run waits between the token check and the extraction.
    real_setup(stub, vizava, TOKEN, marker="twin_a", flags=pw.FLAG_TEMP_NOTE).write(
        os.path.join(real, "Setup_twin_a.exe"))
    real_setup(stub, vizava, TOKEN, marker="twin_b").write(os.path.join(real, "Setup_twin_b.exe"))
    # What another program puts in the place of a downloaded setup file: the same token, its setup
    # program ends with 9.
    real_setup(stub, vizava, TOKEN, marker="swap", exit_code=9).write(os.path.join(real, "Setup_swap.exe"))
    page = b"<html><head><title>Page Not Found</title></head><body>not here</body></html>"

    def served(row):
        folder = os.path.join(server_dir, "files", "webroad_" + row)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        served_file = {"other": "Setup_other.exe", "twin_a": "Setup_twin_a.exe", "twin_b": "Setup_twin_b.exe"}
        data = page if row == "page" else pw.read_file(os.path.join(real, served_file.get(row, "Setup.exe")))
        if row != "s404":
            with open(os.path.join(folder, SETUP_NAME), "wb") as f:
                f.write(data)
        options = SERVED[row]
        return "http://127.0.0.1:%d/files/%swebroad_%s" % (port, options + "/" if options else "", row)

    def write(row, **kwargs):
        url = kwargs.pop("url", None) or served(row)
        web_package(stub, url, **kwargs).write(os.path.join(out, row + ".exe"))

    for row in ("dl", "named", "beside", "other", "cut", "s404", "slow", "twin_a", "twin_b", "own", "endclose",
                "swap"):
        write(row)
    write("nolocal", no_local=True)
    write("page", token=None)  # a package without token item against an HTML page
    write("stall")
    write("confirm", confirm=True, size=15728640)
    write("confirmclose", confirm=True, size=15728640)
    # The package gives its setup file's size: the download may bring no more.
    write("oversize", size=len(pw.read_file(os.path.join(real, "Setup.exe"))))
    write("hide", confirm=True, size=15728640)
    write("silent", confirm=True, silent=True)
    write("agent", agent="AppAgent.exe", tail=20000)
    write("folder", url=windows_path(os.path.join(out, "source")))


if __name__ == "__main__":
    main(*sys.argv[1:5])
