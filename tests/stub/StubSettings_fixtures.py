#!/usr/bin/env python3
"""Writes the packages whose information file names the StubSettings tests read.

    StubSettings_fixtures.py STUB_EXE OUT_DIR

Each package's file is named after its information file name with "\\" and "." made "_" (and
"empty.exe" for no name); the tests know the names.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

# Information file names; the first ones are those the tests read and write through.
INFO_NAMES = [
    "updates\\SsSettings.Update.INFO",
    "SsInfo.INFO",
    "Product.Update.INFO",
    "Product.INFO",
    "a.b\\c\\Product.Update.INFO",
    "Product",
    "Product..INFO",
    ".INFO",
    "updates\\",
    "",
]


def file_name_for(info_name):
    return (info_name.replace("\\", "_").replace(".", "_") or "empty") + ".exe"


def main(stub_path, out):
    os.makedirs(out, exist_ok=True)
    for info_name in INFO_NAMES:
        pkg = pw.Package(program=pw.minimal_program())
        pkg.update_info = pw.update_info("http://updates.example/app/", info_name, "Agent.exe", b"tok")
        pkg.add_file("f.txt", b"content")
        pkg.write(os.path.join(out, file_name_for(info_name)))
    # The headline case as the building tool's command line makes it, on the built stub.
    payload = os.path.join(out, "payload.txt")
    with open(payload, "wb") as f:
        f.write(b"payload\r\n")
    subprocess.run([sys.executable, pw.__file__, "package", os.path.join(out, "stub_agent.exe"),
                    "--program", stub_path, "--file", "Vizava.exe=" + payload,
                    "--info-url", "http://updates.example/app/", "--info-file", "SsAgent.Update.INFO",
                    "--has-agent", "--is-agent", "--date", "2024-01-02T03:04:06"],
                   check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
