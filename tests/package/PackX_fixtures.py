#!/usr/bin/env python3
"""Writes the packages that PackX_test reads, and facts.ini with what was written.

    PackX_fixtures.py STUB_EXE OUT_DIR
"""
import os
import random
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

UPDATE_TOKEN = b"Secret-Token\xe9 42"
SETUP_TOKEN = b"WebTok|7"
RNG = random.Random(20240517)
DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)

LANGS = [
    ("GERMAN", [("s1", "Hallo"), ("Charset", "0")]),
    ("  english ", [("s1", "Hello"), ("S2", "Second"), ("empty", ""), ("spaced  ", "v"),
                    ("Charset", "238"), ("FontSize", "9pt"), ("FontName", "Arial"),
                    ("BtnText", "|&OK|&Cancel|")]),
    ("FRENCH", [("s1", "Bonjour")]),
]


def main_package(stub):
    """The full package on the built stub: three info strings, every kind of file record."""
    pkg = pw.Package(program=stub)
    pkg.lang_texts = pw.lang_table(LANGS)
    pkg.update_info = pw.update_info("http://updates.example/app/", "updates\\prog.setup.info",
                                     "AgentX.exe", UPDATE_TOKEN, silent=True, seed=1)
    pkg.web_setup_info = pw.web_setup_info("http://setup.example/files/", "RealSetup.exe", True,
                                           SETUP_TOKEN, 15728640, seed=2)
    pkg.add_file("readme.txt", b"Hello package\r\n" * 40, date=DATE)
    pkg.add_file("raw.bin", bytes(range(256)), date=DATE, compress=False)
    pkg.add_file("Vizava.exe", b"MZ-not-really", date=DATE, start="/S /V")
    pkg.add_records(pw.split_file("big.dat", RNG.randbytes(3000), 3, date=DATE))
    t = pkg.trailer
    t.reserved2 = 0x0201
    t.reserved20 = bytes(range(0xA0, 0xA8))
    t.space_needed = [1000 + i for i in range(9)]
    t.reserved64 = 0x5A
    t.flags = pw.FLAG_TEMP_NOTE | pw.FLAG_BUSY_BAR | pw.FLAG_FILE_LOG
    t.is_web_setup = 1
    t.confirm_download = 0
    t.has_au_agent = 7
    t.is_au_agent = 0
    return pkg


def small_package(**trailer):
    """A package on a stand-in program file, with a few info strings and one file."""
    pkg = pw.Package(program=pw.minimal_program())
    pkg.lang_texts = pw.lang_table([("ENGLISH", [("s1", "Hello")])])
    pkg.update_info = pw.update_info("u", "i.info", "a.exe", b"tok")
    pkg.add_file("f.txt", b"content", date=DATE)
    for k, v in trailer.items():
        setattr(pkg.trailer, k, v)
    return pkg


def main(stub_path, out):
    os.makedirs(out, exist_ok=True)
    stub = pw.read_file(stub_path)
    facts = {}

    def write(name, pkg):
        return pw.record_facts(facts, name, pkg.write(os.path.join(out, name)))

    # The same package read from different file ends.
    write("pkg_main.exe", main_package(stub))
    tail = main_package(stub)
    tail.volumes[0].tail = b"\xEE" * 5000 + struct.pack("<I", 74)
    write("pkg_tail.exe", tail)
    zero = main_package(stub)
    zero.volumes[0].stored_size = 0
    write("pkg_stored0.exe", zero)
    long_trailer = main_package(stub)
    long_trailer.trailer.length = 80
    long_trailer.trailer.filler = b"\xAA" * 6
    write("pkg_trailer80.exe", long_trailer)
    short_trailer = main_package(stub)
    short_trailer.trailer.length = 60
    write("pkg_trailer60.exe", short_trailer)
    info0 = main_package(stub)
    info0.web_setup_info = None
    info0.trailer.info_count = 0
    write("pkg_info0.exe", info0)
    info2 = main_package(stub)
    info2.trailer.info_count = 2
    write("pkg_info2of3.exe", info2)

    # Flags and trailer bytes one at a time.
    for bit in range(5):
        write("flag_%d.exe" % bit, small_package(flags=1 << bit))
    for field in ("is_web_setup", "confirm_download", "has_au_agent", "is_au_agent"):
        write("byte_%s.exe" % field, small_package(**{field: 0x80}))

    # Language tables.
    one = small_package()
    one.lang_texts = pw.lang_table([("KLINGON", [("s1", "nuqneH"), ("Charset", "abc")])])
    write("lang_one.exe", one)
    none = small_package()
    none.lang_texts = pw.lang_table([])
    write("lang_none.exe", none)
    nomatch = small_package()
    nomatch.lang_texts = pw.lang_table([("GERMAN", [("s1", "Hallo")]), ("FRENCH", [("s1", "Salut")])])
    write("lang_nomatch.exe", nomatch)
    nothing_after = small_package()
    nothing_after.volumes[0].records = []
    write("info_to_trailer.exe", nothing_after)

    # Damaged packages: each must read as no package.
    write("bad_len3.exe", small_package(length_field=3))
    write("bad_len0.exe", small_package(length_field=0))
    write("bad_len_huge.exe", small_package(length_field=0xFFFFFFF0))
    beyond = small_package()
    size = beyond.write(os.path.join(out, "probe.tmp"))[0]["size"]
    os.remove(os.path.join(out, "probe.tmp"))
    write("bad_len_beyond.exe", small_package(length_field=size + 1))
    stored_beyond = small_package()
    stored_beyond.volumes[0].stored_size = size + 1
    write("bad_stored_beyond.exe", stored_beyond)
    stored_negative = small_package()
    stored_negative.volumes[0].stored_size = (0x80000000 << 32) | size
    write("bad_stored_negative.exe", stored_negative)
    write("bad_magic.exe", small_package(magic=0x4A3B2C1E))
    for name, records in (
            ("bad_info_negative.exe", [b"\x02", pw.Raw(struct.pack("<i", -5))]),
            ("bad_info_past.exe", [b"\x02", pw.Raw(struct.pack("<i", 100000) + b"abc")]),
            ("bad_info_huge.exe", [b"\x02", pw.Raw(struct.pack("<I", 0x7FFFFFF0))])):
        pkg = small_package()
        pkg.info_records = records
        pkg.volumes[0].records = []
        write(name, pkg)
    web_past = small_package(info_count=3)
    web_past.volumes[0].records = []
    write("bad_info_third_missing.exe", web_past)
    write("bad_data_offset.exe", small_package(data_offset=0x7FFFFF00))
    for name, data in (("tiny3.bin", b"abc"), ("empty.bin", b"")):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    # Checksums around the 51200-byte limit, with and without a stored package size.
    for name, program, stored, pad, tail in (
            ("ck_pe_51200.exe", True, "auto", 51200, b""),
            ("ck_pe_51201.exe", True, "auto", 51201, b""),
            ("ck_plain_51200.bin", False, None, 51200, b""),
            ("ck_plain_51201.bin", False, None, 51201, b""),
            ("ck_pe_stored0_12288.exe", True, 0, 12288, b""),
            ("ck_pe_tail.exe", True, "auto", 20000, b"\x11\x22\x33" * 259),
            ("ck_plain_5003.bin", False, None, 5003, b""),
            ("ck_plain_4170.bin", False, None, 4096 + 74, b"")):
        pkg = pw.Package(program=pw.minimal_program(600) if program else None)
        pkg.add_file("x.bin", RNG.randbytes(3000), compress=False)
        if stored is not None:
            pkg.volumes[0].stored_size = stored
        pkg.volumes[0].pad_to = pad
        pkg.volumes[0].tail = tail
        write(name, pkg)
    ck80 = pw.Package(program=None)
    ck80.add_file("x.bin", RNG.randbytes(2000), compress=False)
    ck80.trailer.length = 80
    write("ck_trailer80.bin", ck80)

    # Two volumes: the second is a plain file of records.
    vols = small_package()
    vols.new_volume()
    vols.add_file("second.txt", b"second volume", date=DATE)
    write("vol.exe.001", vols)

    # The command line writes a package for the built stub too.
    cli = os.path.join(out, "cli_setup.exe")
    src = os.path.join(out, "cli_payload.txt")
    with open(src, "wb") as f:
        f.write(b"payload from the command line\r\n")
    subprocess.run([sys.executable, pw.__file__, "package", cli, "--program", stub_path,
                    "--file", "Vizava.exe=" + src, "--start", "Vizava.exe", "--params", "/S",
                    "--info-file", "cli.info", "--update-token", "CliToken", "--is-agent",
                    "--busy-bar", "--date", "2023-01-02T03:04:06"],
                   check=True, stdout=subprocess.DEVNULL)

    facts["tokens"] = {"update": pw.scramble_token(UPDATE_TOKEN, seed=1).decode("ascii"),
                       "setup": pw.scramble_token(SETUP_TOKEN, seed=2).decode("ascii")}

    # Announcement files: the rich text keeps its "|" and high bytes.
    rest = b"{\\rtf1 News | more \xe4\xf6\xfc}|end"
    with open(os.path.join(out, "inform_ok.bin"), "wb") as f:
        f.write(pw.inform_record(UPDATE_TOKEN, rest, lead=b"whatever", fields=(b"f2", b"f3"), key=77))
    with open(os.path.join(out, "inform_ok.rest"), "wb") as f:
        f.write(rest)
    with open(os.path.join(out, "inform_badtoken.bin"), "wb") as f:
        f.write(pw.inform_record(b"", b"text", token_scrambled=pw.scramble_token(b"T", break_check=True)))
    with open(os.path.join(out, "inform_plain.bin"), "wb") as f:
        f.write(b"lead|" + pw.scramble_token(b"PlainTok", seed=3) + b"|a|b|plain rest")
    long_text = bytes(range(256)) * 2 + b"x" * 100
    with open(os.path.join(out, "scramble_long.bin"), "wb") as f:
        f.write(pw.scramble_text(long_text, key=77))
    with open(os.path.join(out, "scramble_long.plain"), "wb") as f:
        f.write(long_text)

    pw.write_facts(os.path.join(out, "facts.ini"), facts)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
