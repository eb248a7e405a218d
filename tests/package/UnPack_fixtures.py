#!/usr/bin/env python3
"""Writes the packages that the UnPack tests extract, and facts.ini with what was written.

    UnPack_fixtures.py STUB_EXE OUT_DIR
"""
import os
import random
import struct
import sys
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packwriter as pw  # noqa: E402

RNG = random.Random(20240601)
DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)
DATE_2050 = pw.dos_datetime(2050, 1, 2, 3, 4, 6)  # top bit set: negative as a signed number
WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"setup", b"volume", b"record", b"file", b"\r\n"]

# Names that must never leave the target folder (each is the starred record of its own package).
REFUSED_NAMES = [
    "", "..", ".", "..\\up1.txt", "sub\\..\\..\\up2.txt", "a/../../up3.txt", "C:\\unpack_abs4.txt",
    "C:unpack_drive5.txt", "\\unpack_root6.txt", "\\\\?\\C:\\unpack_long7.txt", "x.txt:stream",
    "CON", "nul.txt", "COM1", "Lpt9.log", "AUX .txt", "trail.", "trail ", "dir\\", "we?rd.txt",
    "tab\there.txt",
]


def text_bytes(size):
    out = bytearray()
    while len(out) < size:
        out += RNG.choice(WORDS) + b" "
    return bytes(out[:size])


def compressed(payload, zdict=None, level=6):
    if zdict is None:
        return zlib.compress(payload, level)
    c = zlib.compressobj(level, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY, zdict)
    return c.compress(payload) + c.flush()


def record_of(body, raw=False):
    """A record around bytes as they stand: positive count (a zlib stream) or negative (raw)."""
    return pw.Raw(struct.pack("<i", -len(body) if raw else len(body)) + body)


def header(name, date=0, start=None):
    item0 = pw.as_bytes(name) if start is None else pw.as_bytes(name) + b"*" + pw.as_bytes(start)
    return b"|" + item0 + b"|" + str(date).encode("ascii") + b"|"


def small_package(program=None):
    pkg = pw.Package(program=program if program is not None else pw.minimal_program())
    pkg.lang_texts = pw.lang_table([("ENGLISH", [("s1", "Hello")])])
    pkg.update_info = pw.update_info("http://u.example/", "app.info", "Agent.exe", b"tok")
    return pkg


def main(stub_path, out):
    os.makedirs(out, exist_ok=True)
    stub = pw.read_file(stub_path)
    facts = {}
    contents = {}

    def write(name, pkg):
        return pw.record_facts(facts, name, pkg.write(os.path.join(out, name)))

    def content(name, data):
        """Expected content of an extracted file, written beside the packages for the tests."""
        contents[name] = data
        with open(os.path.join(out, "expect_" + name), "wb") as f:
            f.write(data)
        return data

    # Every kind of record in one package.
    pkg = small_package()
    pkg.add_file("readme.txt", content("readme.txt", b"Hello package\r\n" * 40), date=DATE)
    pkg.add_file("raw.bin", content("raw.bin", bytes(range(256))), date=DATE, compress=False)
    pkg.add_file("Vizava.exe", b"MZ-first-start", date=DATE, start="/S /V")
    pkg.add_file("longhead.txt", b"long header", date=DATE, start="/P=" + "x" * 60000)
    pieces = RNG.randbytes(5000)
    content("joined.dat", pieces)
    pkg.add_records(pw.split_file("joined.dat", pieces, 3, date=DATE, names=[b"joined.dat"] * 3))
    pkg.add_records(pw.split_file("big.dat", RNG.randbytes(3000), 3, date=DATE))
    pkg.add_file("Second.exe", b"MZ-second-start", date=DATE, start="/X")
    pkg.add_file("starindate.txt", b"star in the date item", header=b"|starindate.txt|123*x|")
    pkg.add_file("future.txt", b"2050", date=DATE_2050)
    pkg.add_file("nodate.txt", b"no date", date=0)
    pkg.add_file("baddate.txt", b"bad date", header=b"|baddate.txt|abc|")
    pkg.add_records([pw.PayloadRecord(b"no NUL anywhere"), pw.PayloadRecord(b"\0empty header", compress=False)])
    pkg.add_file("a", b"", date=0, compress=False)  # the count -6: "|a|0|" and a NUL
    large = content("large.bin", RNG.randbytes(1500000) + text_bytes(3000000) + bytes(2000000))
    pkg.add_file("large.bin", large, date=DATE)
    pkg.add_file("rawlarge.bin", content("rawlarge.bin", RNG.randbytes(200000)), date=DATE, compress=False)
    write("all.exe", pkg)

    # Three info strings before the files.
    pkg = small_package()
    pkg.web_setup_info = pw.web_setup_info("http://s.example/", "Real.exe", False, b"web", 1234)
    pkg.add_file("one.txt", b"one", date=DATE)
    write("info3.exe", pkg)

    # Volumes: three from a ".exe", the last one empty; two from a ".EXE.001".
    pkg = small_package()
    pkg.add_file("v1.txt", b"volume one", date=DATE)
    pkg.add_file("cross.dat", b"first half|", date=DATE)
    pkg.new_volume()
    pkg.add_file("cross.dat", b"second half", date=DATE)
    pkg.add_file("Vizava.exe", b"MZ", date=DATE, start="/V2")
    pkg.add_file("v2.txt", b"volume two", date=DATE)
    pkg.new_volume()
    write("vols.exe", pkg)
    pkg = small_package()
    pkg.add_file("u1.txt", b"upper one", date=DATE)
    pkg.new_volume()
    pkg.add_file("u2.txt", b"upper two", date=DATE, start="/U")
    write("SPLIT.EXE.001", pkg)

    # Checksums of a small second volume: wrong, and 1234.
    for name, checksum in (("ck_bad.exe", 0x12345678), ("ck_pass.exe", pw.CHECKSUM_PASS)):
        pkg = small_package()
        pkg.add_file("c1.txt", b"checked one", date=DATE, start="/C")
        pkg.new_volume()
        pkg.add_file("c2.txt", b"checked two", date=DATE)
        pkg.volume.trailer.checksum = checksum
        write(name, pkg)

    # A first volume with a wrong magic value: its records are skipped, the next volume is read.
    pkg = small_package()
    pkg.add_file("skipped.txt", b"never", date=DATE)
    pkg.trailer.magic = 0x4A3B2C1E
    pkg.new_volume()
    pkg.add_file("after.txt", b"after the bad volume", date=DATE, start="/A")
    write("magic.exe", pkg)

    # Bytes after the stored package size, and trailers of 80 and 60 bytes.
    pkg = small_package()
    pkg.add_file("in.txt", b"inside", date=DATE)
    pkg.volumes[0].tail = pw.FileRecord("outside.txt", b"outside", date=DATE).record_bytes() + bytes(100)
    write("tail.exe", pkg)
    for length in (80, 60):
        pkg = small_package()
        pkg.add_file("t%d.txt" % length, b"trailer", date=DATE, start="/T")
        pkg.trailer.length = length
        write("trailer%d.exe" % length, pkg)

    # Agent copies: from the built stub with three info strings, from a ".exe.001", from a ".bin",
    # and from a package whose info strings are fewer than it announces.
    pkg = small_package(program=stub)
    pkg.web_setup_info = pw.web_setup_info("http://s.example/", "Real.exe", True, b"web", 99)
    pkg.add_file("payload.txt", b"payload", date=DATE, start="/S")
    t = pkg.trailer
    t.reserved2 = 0x0201
    t.reserved20 = bytes(range(0xA0, 0xA8))
    t.reserved64 = 0x5A
    t.has_au_agent = 1
    t.flags = pw.FLAG_BUSY_BAR
    write("agent.exe", pkg)
    for name in ("agentv.exe.001", "agent.bin"):
        pkg = small_package()
        pkg.add_file("payload.txt", b"payload", date=DATE)
        write(name, pkg)
    pkg = small_package()
    pkg.trailer.info_count = 3
    write("agent_noinfo.exe", pkg)

    # Damaged packages: a record past the trailer, the most negative count, stray bytes, damage in
    # the first of two volumes.
    for name, bad in (("dmg_past.exe", pw.record_past_trailer()),
                      ("dmg_min.exe", pw.Raw(struct.pack("<i", -2 ** 31))),
                      ("dmg_stray.exe", pw.Raw(b"\x01\x02"))):
        pkg = small_package()
        pkg.add_file("before.txt", b"before the damage", date=DATE, start="/D")
        pkg.add_records([bad])
        write(name, pkg)
    pkg = small_package()
    pkg.add_file("before.txt", b"before the damage", date=DATE, start="/D")
    pkg.add_records([pw.Raw(struct.pack("<i", 500) + b"short")])
    pkg.new_volume()
    pkg.add_file("never.txt", b"never", date=DATE)
    write("dmg_vol.exe", pkg)

    # Records that do not inflate. The content is large enough that blocks are written before the
    # stream fails at its check value.
    body = RNG.randbytes(700000)
    bad_check = bytearray(compressed(header("grow.txt", DATE) + b"\0" + body))
    bad_check[-1] ^= 0xFF
    pkg = small_package()
    pkg.add_file("grow.txt", content("grow.txt", b"the first part|"), date=DATE)
    pkg.add_records([record_of(bytes(bad_check))])
    write("z_append.exe", pkg)
    bad_check = bytearray(compressed(header("fresh.txt", DATE) + b"\0" + body))
    bad_check[-1] ^= 0xFF
    pkg = small_package()
    pkg.add_file("kept.txt", b"written before", date=DATE)
    pkg.add_records([record_of(bytes(bad_check))])
    pkg.add_file("after.txt", b"after", date=DATE)
    write("z_new.exe", pkg)
    pkg = small_package()
    pkg.add_records([record_of(compressed(header("dict.txt") + b"\0dictionary words", zdict=b"dictionary words"))])
    write("z_dict.exe", pkg)
    cut = compressed(header("cut.txt") + b"\0" + RNG.randbytes(100000))
    pkg = small_package()
    pkg.add_records([record_of(cut[:len(cut) // 2])])
    write("z_cut.exe", pkg)
    pkg = small_package()
    pkg.add_records([record_of(b"\x78\x9c" + RNG.randbytes(50))])
    write("z_garbage.exe", pkg)

    # Names that must stay inside the target folder.
    for i, name in enumerate(REFUSED_NAMES):
        pkg = small_package()
        pkg.add_file("good.txt", b"good", date=DATE)
        pkg.add_file(name.encode("latin-1"), b"escaped", date=DATE, start="/S")
        write("name%02d.exe" % i, pkg)
    facts["names"] = {"count": len(REFUSED_NAMES)}
    with open(os.path.join(out, "names.txt"), "wb") as f:
        f.write(b"\n".join(n.encode("latin-1") for n in REFUSED_NAMES) + b"\n")

    # Writes that fail (the test puts folders and read-only files in their way).
    pkg = small_package()
    pkg.add_file("blocked1.txt", b"one", date=DATE)
    pkg.add_file("fine.txt", b"fine", date=DATE, start="/F")
    pkg.add_file("blocked2.txt", b"two", date=DATE)
    write("wfail.exe", pkg)

    # 64 MiB of zeros: one record, about 64 KiB compressed.
    pkg = small_package()
    pkg.add_file("zeros.bin", bytes(64 << 20), date=DATE, start="/Z")
    write("zeros.exe", pkg)

    pw.write_facts(os.path.join(out, "facts.ini"), facts)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
