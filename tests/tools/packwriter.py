#!/usr/bin/env python3
"""Test tool: writes setup packages (and announcement files) for the stub's tests.

Not part of the product. It stands in for the vendor's building tool: given a program file (the
built stub or any other PE file) it appends the info strings, the file records and the 74-byte
trailer, stores the package size at 0xF8/0xFC, writes further volumes (.002, .003 ...), and can
break every rule on purpose so that the reader's checks can be tested. It is written from the
package format alone and shares no code with the C++ reader.

Library use (from a test recipe; sys.path gets tests/tools):

    import packwriter as pw
    pkg = pw.Package(program=pw.read_file("build/Stub.exe"))   # or pw.minimal_program(), or None
    pkg.lang_texts = pw.lang_table([("ENGLISH", [("s1", "Hello")])])
    pkg.update_info = pw.update_info("http://h/u/", "app.info", "Agent.exe", "TOKEN", silent=False)
    pkg.web_setup_info = pw.web_setup_info("http://h/s/", "Setup.exe", False, "TOKEN", 123456)
    pkg.add_file("Vizava.exe", b"MZ...", date=pw.dos_datetime(2024, 5, 1, 12, 0, 0), start="/S")
    pkg.add_file("raw.txt", b"as it is", compress=False)        # negative record count
    pkg.add_records(pw.split_file("big.dat", data, 3))          # one file as three records
    pkg.trailer.has_au_agent = 1                                # every trailer field is settable
    pkg.new_volume()                      # later files go into setup.exe.002 (or X.EXE.002 for X.EXE.001)
    pkg.add_file("data.bin", b"...")
    pkg.volume.trailer.checksum = 999     # a wrong checksum for the current volume ("auto" by default)
    facts = pkg.write("out/setup.exe")    # per volume: path, size, offsets, stored size, checksums

Trailer fields (pw.Trailer, None = worked out): version, info_count, reserved2, data_offset,
files_count, magic, checksum ("auto" or a number), reserved20 (8 bytes), space_needed (9 numbers),
reserved64, flags (FLAG_*), more_volumes, is_web_setup, confirm_download, has_au_agent, is_au_agent,
length (bytes the trailer takes: 74, or e.g. 60/80), length_field (what its last dword says), filler.
Per volume (pkg.volumes[i]): stored_size ("auto", 0 or any number), tail (bytes after the logical
end), pad_to (exact file size, by a raw filler record named "~filler"), lead, records (FileRecord,
PayloadRecord for any payload, Raw for bytes written verbatim). pkg.info_records replaces the info
strings (bytes or Raw). Tokens: scramble_token (with claim_before/claim_after/break_check for broken
ones); announcements: inform_record; text scrambling: scramble_text; checksum: package_checksum.

Command line: see `packwriter.py --help` (subcommands package, inform, token, scramble).
"""
import argparse
import configparser
import copy
import os
import random
import struct
import sys
import time
import zlib

MAGIC = 0x4A3B2C1D
TRAILER_SIZE = 74
CHECKSUM_PASS = 1234
CHECKSUM_SIZE_LIMIT = 51200
SCRAMBLE_MARKER = b"Scrambled=01"

FLAG_TEMP_NOTE = 0x01
FLAG_MORE_VOLUMES = 0x02
FLAG_SPAN_CD = 0x04
FLAG_BUSY_BAR = 0x08
FLAG_FILE_LOG = 0x10


def as_bytes(text):
    """Texts are 8-bit: str is taken as Latin-1, bytes stand as they are."""
    if isinstance(text, bytes):
        return text
    if isinstance(text, bytearray):
        return bytes(text)
    return str(text).encode("latin-1")


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


# ---- Small formats ---------------------------------------------------------------------------------

def dos_datetime(year, month, day, hour=0, minute=0, second=0):
    """The packed 32-bit DOS date-time: date in the high word, time (2-second steps) in the low."""
    date = ((year - 1980) << 9) | (month << 5) | day
    tod = (hour << 11) | (minute << 5) | (second // 2)
    return (date << 16) | tod


def dos_datetime_of(timestamp):
    t = time.localtime(timestamp)
    return dos_datetime(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)


def delimited(items, delimiter=None, avoid=b""):
    """A delimited list: delimiter, each item followed by the delimiter. Without a delimiter given,
    the first of |*~^!@#$& (then 0xFF) that occurs in no item and not in avoid is taken."""
    items = [as_bytes(i) for i in items]
    if delimiter is None:
        for cand in b"|*~^!@#$&\xff":
            if cand not in avoid and all(cand not in i for i in items):
                delimiter = bytes([cand])
                break
        else:
            raise ValueError("no free delimiter")
    delimiter = as_bytes(delimiter)
    return delimiter + b"".join(i + delimiter for i in items)


def lang_table(sections, outer=None, inner=None):
    """The language text table: a delimited list of sections, each a delimited list of its own
    whose item 0 is the language name and whose other items are key=value texts.

    sections: list of (name, items); items is a list of (key, value) pairs or of raw item texts.
    Delimiters not given are chosen: the outer one occurs in no item of any section, each inner one
    in no item of its section and differs from the outer one. An empty table is the single byte
    0x02, as the building tool writes it."""
    if not sections:
        return b"\x02"
    texts = []
    for name, items in sections:
        section = [as_bytes(name)]
        for item in items:
            if isinstance(item, tuple):
                section.append(as_bytes(item[0]) + b"=" + as_bytes(item[1]))
            else:
                section.append(as_bytes(item))
        texts.append(section)
    if outer is None:
        outer = delimited([t for section in texts for t in section])[:1]
    outer = as_bytes(outer)
    return delimited([delimited(section, inner, avoid=outer) for section in texts], outer)


def _token_item(token, scramble, seed):
    if token is None:
        return b""
    return scramble_token(token, seed=seed) if scramble else as_bytes(token)


def update_info(base_url, info_file, agent_exe, token, silent=False, scramble=True, seed=1):
    """Info string 2. The token is scrambled unless scramble is False (then it stands as given);
    None leaves the item empty."""
    tok = _token_item(token, scramble, seed)
    return delimited([base_url, info_file, agent_exe, tok, b"1" if silent else b"0"], b"|")


def web_setup_info(source_url, file_name, no_local_copy, token, file_size, scramble=True, seed=2):
    """Info string 3 (the token as in update_info)."""
    tok = _token_item(token, scramble, seed)
    return delimited([source_url, file_name, b"1" if no_local_copy else b"0", tok,
                      str(file_size)], b"|")


# ---- Scrambling ------------------------------------------------------------------------------------

def scramble_token(token, pad_before=2, pad_after=2, seed=None, first=None, last=None,
                   claim_before=None, claim_after=None, break_check=False):
    """The scrambled form of a token, as the package's token items hold it.

    Bytes: first, a, b, a filler bytes, the token, b - 1 filler bytes, check, last. Every byte
    between first and last is XOR-ed with first ^ last; check makes the byte sum of everything
    else (mod 256). The bytes are written as upper-case hexadecimal with 50 added to each character.
    claim_before/claim_after write other a/b values than the real filler counts (with a correct
    check byte), break_check spoils the check byte: both give tokens that must be refused."""
    if pad_after < 1:
        raise ValueError("pad_after must be at least 1")
    rng = random.Random(seed)
    token = as_bytes(token)
    first = rng.randrange(256) if first is None else first
    last = rng.randrange(256) if last is None else last
    a = pad_before if claim_before is None else claim_before
    b = pad_after if claim_after is None else claim_after
    inner = bytes([a, b]) + bytes(rng.randrange(256) for _ in range(pad_before)) + token \
        + bytes(rng.randrange(256) for _ in range(pad_after - 1))
    key = first ^ last
    stored = [first] + [c ^ key for c in inner]
    check = (sum(stored) + last) & 0xFF
    if break_check:
        check = (check + 1) & 0xFF
    stored += [check, last]
    return bytes(ord(c) + 50 for c in "".join("%02X" % x for x in stored))


def scramble_text(text, key=None, hex_form=False, seed=None):
    """The reversible text scrambling (encoding): marker, the key character, then character i
    (from 1) XOR-ed with (i + k) mod 256, k changing its sign after every character. A text that
    already carries the marker, or an empty one, stays as it is."""
    text = as_bytes(text)
    if not text or text.startswith(SCRAMBLE_MARKER):
        return text
    if key is None:
        key = 33 + random.Random(seed).randrange(90)
    k = key
    out = bytearray()
    for i, c in enumerate(text, start=1):
        out.append(((i + k) & 0xFF) ^ c)
        k = -k
    result = SCRAMBLE_MARKER + bytes([abs(key)]) + bytes(out)
    if hex_form:
        result = "".join("%02X" % x for x in result).encode("ascii")
    return result


def inform_record(token, rich_text, lead=b"INFORM", fields=(b"", b""), key=None, seed=None,
                  token_scrambled=None):
    """An announcement file: lead, "|", scrambled token, "|", two unused fields, "|", the rich text,
    all passed through the text scrambling."""
    tok = token_scrambled if token_scrambled is not None else scramble_token(token, seed=seed)
    plain = as_bytes(lead) + b"|" + as_bytes(tok) + b"|" + as_bytes(fields[0]) + b"|" \
        + as_bytes(fields[1]) + b"|" + as_bytes(rich_text)
    return scramble_text(plain, key=key, seed=seed)


# ---- Records ---------------------------------------------------------------------------------------

class Raw:
    """Bytes written verbatim where a record would stand (for broken records)."""

    def __init__(self, data):
        self.data = as_bytes(data)

    def record_bytes(self):
        return self.data


def damaged_zlib_record():
    """A compressed file record whose zlib stream ends in a wrong check value."""
    body = bytearray(zlib.compress(b"|broken.txt|0|\0" + b"broken data " * 1000))
    body[-1] ^= 0xFF
    return Raw(struct.pack("<i", len(body)) + bytes(body))


def record_past_trailer():
    """A record whose count reaches far past the package's end."""
    return Raw(struct.pack("<i", 1000000) + b"xx")


class FileRecord:
    """One file record: payload = "|name[*params]|date|", NUL, content; zlib-compressed (positive
    count) or raw (negative count). header replaces the whole header text when given."""

    def __init__(self, name, data, date=0, start=None, compress=True, header=None, level=6):
        self.name = as_bytes(name)
        self.data = as_bytes(data)
        self.date = date
        self.start = start
        self.compress = compress
        self.header = header
        self.level = level

    def header_text(self):
        if self.header is not None:
            return as_bytes(self.header)
        item0 = self.name if self.start is None else self.name + b"*" + as_bytes(self.start)
        return b"|" + item0 + b"|" + str(self.date).encode("ascii") + b"|"

    def payload(self):
        return self.header_text() + b"\0" + self.data

    def record_bytes(self):
        payload = self.payload()
        if self.compress:
            body = zlib.compress(payload, self.level)
            return struct.pack("<i", len(body)) + body
        return struct.pack("<i", -len(payload)) + payload


class PayloadRecord:
    """A file record around any payload (no header structure, no NUL needed): for records that the
    extraction must skip. compress as in FileRecord."""

    def __init__(self, payload, compress=True):
        self.payload = as_bytes(payload)
        self.compress = compress

    def record_bytes(self):
        if self.compress:
            body = zlib.compress(self.payload)
            return struct.pack("<i", len(body)) + body
        return struct.pack("<i", -len(self.payload)) + self.payload


def zero_file_record(name, size, date=0):
    """A compressed file record of a file of size zero bytes, compressed piece by piece: a large file
    that is quick to make and small to keep (1 GiB packs into about 1 MB). It is a Raw record, so the
    package's file count and space figure leave it out: set them in the trailer where they matter."""
    stream = zlib.compressobj(9)
    body = bytearray(stream.compress(b"|" + as_bytes(name) + b"|" + str(date).encode("ascii") + b"|\0"))
    piece = bytes(1 << 20)
    for _ in range(size >> 20):
        body += stream.compress(piece)
    body += stream.compress(bytes(size & ((1 << 20) - 1)))
    body += stream.flush()
    return Raw(struct.pack("<i", len(body)) + bytes(body))


def info_record(text):
    text = as_bytes(text)
    return struct.pack("<i", len(text)) + text


def split_file(name, data, pieces, date=0, compress=True, names=None):
    """A large file written as several consecutive records, each piece under a name of its own
    (name.001, name.002 ... unless names are given) and with the file's date."""
    data = as_bytes(data)
    size = -(-len(data) // pieces)
    parts = [data[i * size:(i + 1) * size] for i in range(pieces)]
    if names is None:
        names = [as_bytes(name) + b".%03d" % (i + 1) for i in range(pieces)]
    return [FileRecord(n, p, date=date, compress=compress) for n, p in zip(names, parts)]


# ---- Trailer and checksum --------------------------------------------------------------------------

class Trailer:
    """The trailer fields. None means: worked out by the writer."""

    def __init__(self):
        self.version = 1
        self.info_count = None       # number of info strings written
        self.reserved2 = 0
        self.data_offset = None      # where the first record starts
        self.files_count = None      # file records of the whole package
        self.magic = MAGIC
        self.checksum = "auto"       # "auto": computed as the reader does; or a number (1234 ...)
        self.reserved20 = bytes(8)
        self.space_needed = None     # 9 numbers; None: from the file sizes
        self.reserved64 = 0
        self.flags = 0               # FLAG_* except FLAG_MORE_VOLUMES, which the writer sets
        self.more_volumes = None     # None: set when a further volume follows (or flags has it)
        self.is_web_setup = 0
        self.confirm_download = 0
        self.has_au_agent = 0
        self.is_au_agent = 0
        self.length = TRAILER_SIZE   # bytes the trailer takes; the last dword says length_field
        self.length_field = None     # None: the same as length
        self.filler = None           # bytes between field 70 and the last dword when length > 74

    def body(self, checksum):
        """The 70 bytes of fields before the length dword."""
        sn = list(self.space_needed) + [0] * (9 - len(self.space_needed))
        return struct.pack("<BBHIII I8s9IBBBBBB",
                           self.version, self.info_count, self.reserved2, self.data_offset,
                           self.files_count, self.magic, checksum & 0xFFFFFFFF,
                           self.reserved20, *[x & 0xFFFFFFFF for x in sn], self.reserved64,
                           self.flags, self.is_web_setup, self.confirm_download,
                           self.has_au_agent, self.is_au_agent)

    def pack(self, checksum):
        body = self.body(checksum)
        assert len(body) == 70
        field = self.length if self.length_field is None else self.length_field
        last = struct.pack("<I", field & 0xFFFFFFFF)
        if self.length >= TRAILER_SIZE:
            filler = self.filler if self.filler is not None else bytes(self.length - TRAILER_SIZE)
            return body + as_bytes(filler) + last
        if self.length >= 4:
            return body[:self.length - 4] + last
        return last


def minimal_program(size=1024):
    """A stand-in program file: "MZ", e_lfanew 0x100, "PE\\0\\0" at 0x100 and zeros. Readers take it
    for a program file; it does not run."""
    image = bytearray(max(size, 0x108))
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x100)
    image[0x100:0x104] = b"PE\0\0"
    return bytes(image)


def is_program_image(image):
    return len(image) >= 0x102 and image[:2] == b"MZ" and image[0x100:0x102] == b"PE"


def package_checksum(image, trailer_length):
    """The volume checksum: 1234 above 51200 bytes; otherwise the 32-bit sum of the dwords before
    the trailer except the last 8 bytes (from offset 512 when a program file holds a package size
    in its low dword at 0xFC), read in 4096-byte blocks with 1234 added after every block that
    leaves more than 4 bytes to count. trailer_length is the length the reader passes (at most 74)."""
    size = len(image)
    if size > CHECKSUM_SIZE_LIMIT:
        return CHECKSUM_PASS
    stored_low = u32(image, 0xFC) if is_program_image(image) else 0
    end = stored_low if stored_low > 0 else size
    remaining = end - trailer_length
    pos = 0
    if stored_low > 0:
        pos = 512
        remaining -= 512
    total = 0
    while True:
        block = image[pos:pos + 4096]
        pos += 4096
        for i in range(0, len(block) - len(block) % 4, 4):
            remaining -= 4
            if remaining > 4:
                total += u32(block, i)
        if remaining > 4:
            total += CHECKSUM_PASS
        if len(block) != 4096:
            break
    return total & 0xFFFFFFFF


def space_needed_of(sizes):
    """[0] exact, [i] with each file rounded up to clusters of 256 * 2^i bytes (i = 1..8)."""
    result = [sum(sizes)]
    for i in range(1, 9):
        cluster = 256 << i
        result.append(sum(-(-s // cluster) * cluster for s in sizes))
    return result


def volume_path(first_path, number):
    """Volume 1 is first_path; volume k is the base ("...exe" without a final ".001") + ".%03d"."""
    if number == 1:
        return first_path
    base = first_path[:-4] if first_path.endswith(".001") else first_path
    return "%s.%03d" % (base, number)


# ---- Package ---------------------------------------------------------------------------------------

class Volume:
    def __init__(self):
        self.records = []            # FileRecord or Raw
        self.trailer = Trailer()
        self.program = None          # bytes of a program file to put in front, or None
        self.stored_size = "auto"    # for a program file: "auto" (the logical end), or a number
        self.tail = b""              # bytes appended after the logical end
        self.pad_to = None           # add a raw filler record so the file is exactly this long
        self.lead = b""              # bytes between the program and the first record


class Package:
    """A package over one or more volumes. Volume 1 carries the program file (when given) and the
    info strings; volume k (k >= 2) holds only file records."""

    def __init__(self, program=None):
        self.volumes = [Volume()]
        self.volumes[0].program = as_bytes(program) if program is not None else None
        self.lang_texts = b"\x02"
        self.update_info = delimited([b"", b"", b"", b"", b"0"], b"|")
        self.web_setup_info = None   # bytes: written as the third info string
        self.info_records = None     # replaces the info strings entirely (list of bytes or Raw)

    @property
    def trailer(self):
        return self.volumes[0].trailer

    @property
    def volume(self):
        return self.volumes[-1]

    def new_volume(self, program=None):
        v = Volume()
        v.program = as_bytes(program) if program is not None else None
        self.volumes.append(v)
        return v

    def add_file(self, name, data, date=0, start=None, compress=True, header=None):
        rec = FileRecord(name, data, date=date, start=start, compress=compress, header=header)
        self.volume.records.append(rec)
        return rec

    def add_records(self, records):
        self.volume.records.extend(records)

    def _info_records(self):
        if self.info_records is not None:
            return [r.record_bytes() if isinstance(r, Raw) else info_record(r)
                    for r in self.info_records]
        infos = [self.lang_texts, self.update_info]
        if self.web_setup_info is not None:
            infos.append(self.web_setup_info)
        return [info_record(i) for i in infos]

    def _all_file_records(self):
        return [r for v in self.volumes for r in v.records if isinstance(r, FileRecord)]

    def write(self, first_path):
        """Writes every volume; returns a dict of facts per volume (a list) about what was written."""
        all_files = self._all_file_records()
        facts = []
        for number, vol in enumerate(self.volumes, start=1):
            path = volume_path(first_path, number)
            facts.append(self._write_volume(path, number, vol, all_files))
        return facts

    def _write_volume(self, path, number, vol, all_files):
        t = copy.copy(vol.trailer)
        head = bytearray(vol.program) if vol.program is not None else bytearray()
        head += vol.lead
        infos = self._info_records() if number == 1 else []
        records = [r.record_bytes() for r in vol.records]
        data_offset = len(head) if t.data_offset is None else t.data_offset
        first_file_offset = len(head) + sum(len(r) for r in infos)
        if t.info_count is None:
            t.info_count = len(infos) if number == 1 else 2
        if t.files_count is None:
            t.files_count = len(all_files)
        if t.space_needed is None:
            t.space_needed = space_needed_of([len(r.data) for r in all_files])
        if t.more_volumes is None:
            more = bool(t.flags & FLAG_MORE_VOLUMES) or number < len(self.volumes)
        else:
            more = t.more_volumes
        t.flags = (t.flags & ~FLAG_MORE_VOLUMES) | (FLAG_MORE_VOLUMES if more else 0)
        t.data_offset = data_offset

        body = bytes(head) + b"".join(infos) + b"".join(records)
        trailer_len = len(t.pack(0))
        if vol.pad_to is not None:
            fixed = len(body) + trailer_len + len(vol.tail)
            filler_header = b"|~filler|0|\0"
            need = vol.pad_to - fixed - 4 - len(filler_header)
            if need < 0:
                raise ValueError("pad_to %d is below the %d bytes the volume needs" %
                                 (vol.pad_to, fixed + 4 + len(filler_header)))
            body += FileRecord(b"~filler", bytes(need), compress=False).record_bytes()

        logical_end = len(body) + trailer_len
        image = bytearray(body + t.pack(0) + vol.tail)
        program = is_program_image(image)
        stored = 0
        if program:
            stored = logical_end if vol.stored_size == "auto" else vol.stored_size
            struct.pack_into("<II", image, 0xF8, (stored >> 32) & 0xFFFFFFFF, stored & 0xFFFFFFFF)
        reader_length = min(TRAILER_SIZE, t.length)
        computed = package_checksum(bytes(image), reader_length)
        checksum = computed if t.checksum == "auto" else t.checksum
        image[len(body):logical_end] = t.pack(checksum)

        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as f:
            f.write(image)
        return {
            "path": path,
            "size": len(image),
            "logical_end": logical_end,
            "stored_size": stored,
            "is_program": int(program),
            "data_offset": data_offset,
            "first_file_offset": first_file_offset if number == 1 else data_offset,
            "trailer_offset": len(body),
            "trailer_length": t.length,
            "checksum": checksum & 0xFFFFFFFF,
            "computed_checksum": computed,
            "files_count": t.files_count,
            "info_count": t.info_count,
        }


def record_facts(facts, name, result):
    """Keeps what Package.write reported, per volume, under name (name#2, name#3 ... for further
    volumes), for write_facts; returns result."""
    for i, f in enumerate(result, start=1):
        facts[name if i == 1 else "%s#%d" % (name, i)] = {k: v for k, v in f.items() if k != "path"}
    return result


def write_facts(path, sections):
    """An INI file of facts: sections is a dict name -> dict key -> value (tests read it back)."""
    with open(path, "w", newline="\r\n") as f:
        for name, values in sections.items():
            f.write("[%s]\n" % name)
            for k, v in values.items():
                f.write("%s=%s\n" % (k, v))
            f.write("\n")


# ---- Command line ----------------------------------------------------------------------------------

def _parse_int(text):
    return int(text, 0)


def _name_and_source(spec):
    name, sep, src = spec.partition("=")
    if not sep:
        src, name = spec, os.path.basename(spec)
    return name, src


def _date_arg(text):
    t = time.strptime(text, "%Y-%m-%dT%H:%M:%S")
    return dos_datetime(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)


def _lang_sections(path):
    cp = configparser.RawConfigParser(delimiters=("=",), strict=False, interpolation=None)
    cp.optionxform = str
    with open(path, encoding="latin-1") as f:
        cp.read_file(f)
    return [(name, list(cp.items(name))) for name in cp.sections()]


def cmd_package(args):
    pkg = Package(program=read_file(args.program) if args.program else None)
    if args.lang:
        pkg.lang_texts = lang_table(_lang_sections(args.lang))
    pkg.update_info = update_info(args.info_url, args.info_file, args.agent_exe, args.update_token,
                                  silent=args.silent)
    if args.setup_file is not None:
        pkg.web_setup_info = web_setup_info(args.setup_url, args.setup_file, args.no_local_copy,
                                            args.setup_token, args.setup_size)
    date = _date_arg(args.date) if args.date else None
    for kind, spec in args.items:
        if kind == "volume":
            pkg.new_volume()
            continue
        name, src = _name_and_source(spec)
        data = read_file(src)
        when = date if date is not None else dos_datetime_of(os.path.getmtime(src))
        start = args.params if args.start and name.lower() == args.start.lower() else None
        if args.split and len(data) > args.split:
            pieces = -(-len(data) // args.split)
            pkg.add_records(split_file(name, data, pieces, date=when, compress=(kind == "file")))
        else:
            pkg.add_file(name, data, date=when, start=start, compress=(kind == "file"))
    t = pkg.trailer
    t.flags = ((FLAG_TEMP_NOTE if args.temp_note else 0) | (FLAG_SPAN_CD if args.span_cd else 0)
               | (FLAG_BUSY_BAR if args.busy_bar else 0) | (FLAG_FILE_LOG if args.file_log else 0))
    t.is_web_setup = int(args.web_setup)
    t.confirm_download = int(args.confirm_download)
    t.has_au_agent = int(args.has_agent)
    t.is_au_agent = int(args.is_agent)
    if args.checksum != "auto":
        t.checksum = _parse_int(args.checksum)
    if args.info_count is not None:
        t.info_count = args.info_count
    if args.trailer_length is not None:
        t.length = args.trailer_length
    if args.stored_size != "auto":
        pkg.volumes[0].stored_size = _parse_int(args.stored_size)
    pkg.volumes[0].tail = b"\xEE" * args.tail
    for v in pkg.volumes[1:]:
        v.trailer.checksum = t.checksum
    for f in pkg.write(args.out):
        print(" ".join("%s=%s" % kv for kv in f.items()))
    return 0


def cmd_inform(args):
    text = read_file(args.text) if args.text else as_bytes(args.rich)
    with open(args.out, "wb") as f:
        f.write(inform_record(args.token, text, lead=args.lead))
    return 0


def cmd_token(args):
    print(scramble_token(args.token, seed=args.seed).decode("ascii"))
    return 0


def cmd_scramble(args):
    sys.stdout.buffer.write(scramble_text(args.text, key=args.key, hex_form=args.hex) + b"\n")
    return 0


class _Ordered(argparse.Action):
    """Keeps --file, --raw and --volume in the order given."""

    def __call__(self, parser, namespace, values, option_string=None):
        items = list(getattr(namespace, "items", None) or [])
        items.append((self.dest, values))
        namespace.items = items


def main(argv=None):
    p = argparse.ArgumentParser(description="Test tool: writes setup packages for the stub's tests.")
    sub = p.add_subparsers(dest="command", required=True)

    pk = sub.add_parser("package", help="write a package (and its further volumes)")
    pk.add_argument("out", help="first volume: a .exe, or a name ending in .001")
    pk.add_argument("--program", help="program file to append the package to (e.g. build/Stub.exe)")
    pk.add_argument("--file", dest="file", action=_Ordered, metavar="[NAME=]SRC",
                    help="a zlib-compressed file record")
    pk.add_argument("--raw", dest="raw", action=_Ordered, metavar="[NAME=]SRC",
                    help="an uncompressed file record")
    pk.add_argument("--volume", dest="volume", action=_Ordered, nargs=0,
                    help="the following files go into the next volume")
    pk.add_argument("--start", metavar="NAME", help="the file record that the setup starts")
    pk.add_argument("--params", default="", help="start parameters of the --start file")
    pk.add_argument("--date", metavar="YYYY-MM-DDTHH:MM:SS", help="date of every file record")
    pk.add_argument("--split", type=int, metavar="BYTES", help="split larger files into pieces")
    pk.add_argument("--lang", metavar="INI", help="language table: one INI section per language")
    pk.add_argument("--info-url", default="")
    pk.add_argument("--info-file", default="")
    pk.add_argument("--agent-exe", default="")
    pk.add_argument("--update-token")
    pk.add_argument("--silent", action="store_true")
    pk.add_argument("--setup-url", default="")
    pk.add_argument("--setup-file", help="write the web-setup info string with this file name")
    pk.add_argument("--setup-size", type=int, default=0)
    pk.add_argument("--setup-token")
    pk.add_argument("--no-local-copy", action="store_true")
    pk.add_argument("--temp-note", action="store_true")
    pk.add_argument("--span-cd", action="store_true")
    pk.add_argument("--busy-bar", action="store_true")
    pk.add_argument("--file-log", action="store_true")
    pk.add_argument("--web-setup", action="store_true")
    pk.add_argument("--confirm-download", action="store_true")
    pk.add_argument("--has-agent", action="store_true")
    pk.add_argument("--is-agent", action="store_true")
    pk.add_argument("--checksum", default="auto", help="auto, or a number such as 1234")
    pk.add_argument("--info-count", type=int)
    pk.add_argument("--trailer-length", type=int)
    pk.add_argument("--stored-size", default="auto")
    pk.add_argument("--tail", type=int, default=0, help="bytes appended after the package")
    pk.set_defaults(run=cmd_package, items=[])

    inf = sub.add_parser("inform", help="write a scrambled announcement file")
    inf.add_argument("out")
    inf.add_argument("--token", required=True)
    inf.add_argument("--text", help="file holding the announcement's rich text")
    inf.add_argument("--rich", default="", help="the rich text itself")
    inf.add_argument("--lead", default="INFORM")
    inf.set_defaults(run=cmd_inform)

    tk = sub.add_parser("token", help="print the scrambled form of a token")
    tk.add_argument("token")
    tk.add_argument("--seed", type=int)
    tk.set_defaults(run=cmd_token)

    sc = sub.add_parser("scramble", help="print a text in scrambled form")
    sc.add_argument("text")
    sc.add_argument("--key", type=int)
    sc.add_argument("--hex", action="store_true")
    sc.set_defaults(run=cmd_scramble)

    args = p.parse_args(argv)
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
