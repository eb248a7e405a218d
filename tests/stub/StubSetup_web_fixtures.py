#!/usr/bin/env python3
"""Writes the packages that StubSetup_web_test reads: packages whose setup-token items differ in the
ways the token check must tell apart, and the web package that stands for the running program.

    StubSetup_web_fixtures.py OUT_DIR
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

TOKEN = "Tok-42"
# The texts of the running web package (the language table the web step takes its texts from).
TEXTS = [
    ("s10", "Fetching the setup"),
    ("s11", "Fetch <SIZE> MB? (<SIZE> MB, not <size>)"),
    ("s12", "Offline here.<p>No download"),
    ("Error", "Web setup error"),
    ("Confirm", "Web question"),
]


def write(out, name, token_item=None, token=None, seed=2, info_count=None, confirm=False, size=0,
          texts=None):
    """A package on a minimal program file with the web-setup info string. token_item, when given,
    is written as the token item as it stands; else token is scrambled (None: empty item)."""
    pkg = pw.Package(program=pw.minimal_program())
    if texts:
        pkg.lang_texts = pw.lang_table([("ENGLISH", texts)])
    if token_item is not None:
        pkg.web_setup_info = pw.web_setup_info("http://h/s", "Setup.exe", False, token_item, size,
                                               scramble=False)
    else:
        pkg.web_setup_info = pw.web_setup_info("http://h/s", "Setup.exe", False, token, size, seed=seed)
    if info_count is not None:
        pkg.trailer.info_count = info_count
    pkg.trailer.is_web_setup = 1
    pkg.trailer.confirm_download = int(confirm)
    pkg.add_file("readme.txt", b"read me")
    pkg.write(os.path.join(out, name))


def main(out):
    os.makedirs(out, exist_ok=True)
    write(out, "tok_same1.exe", token=TOKEN, seed=1)
    write(out, "tok_same2.exe", token=TOKEN, seed=7)  # the same token, scrambled otherwise
    write(out, "tok_case.exe", token=TOKEN.lower())
    write(out, "tok_other.exe", token="Tok-43")
    write(out, "tok_empty.exe", token=None)
    broken = pw.scramble_token(TOKEN, seed=3, break_check=True)
    write(out, "tok_bad1.exe", token_item=broken)
    write(out, "tok_bad2.exe", token_item=broken)  # the same malformed item
    write(out, "tok_plain.exe", token_item=TOKEN)  # the token unscrambled
    write(out, "no_web.exe", token=TOKEN, info_count=2)  # the web-setup info string is not read
    with open(os.path.join(out, "page.html"), "wb") as f:
        f.write(b"<html><head><title>Page Not Found</title></head><body>gone</body></html>")

    write(out, "web_confirm.exe", token=TOKEN, confirm=True, size=15728640, texts=TEXTS)
    write(out, "web_plain.exe", token=TOKEN, texts=TEXTS)


if __name__ == "__main__":
    main(sys.argv[1])
