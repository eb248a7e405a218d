#!/usr/bin/env python3
"""Moves the PE header of a Windows program to offset 0x100 and clears bytes 0xF8..0xFF.

A building tool stores the size of an appended package in those eight bytes, and the package reader
looks for "PE\\0\\0" at 0x100. The linker puts the header at 0x80, so the NT headers and the section
table are moved (they fit inside SizeOfHeaders) and e_lfanew is updated. Running it twice is harmless.
"""
import struct
import sys

TARGET = 0x100


def fail(msg):
    sys.exit(f"pe_move_header: {msg}")


def main(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if len(data) < 0x40 or data[:2] != b"MZ":
        fail(f"{path}: not an MZ program")
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    if lfanew + 24 > len(data) or data[lfanew:lfanew + 4] != b"PE\0\0":
        fail(f"{path}: no PE signature at e_lfanew 0x{lfanew:X}")
    sections = struct.unpack_from("<H", data, lfanew + 6)[0]
    opt_size = struct.unpack_from("<H", data, lfanew + 20)[0]
    opt = lfanew + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if magic != 0x10B:
        fail(f"{path}: not a 32-bit program (optional header magic 0x{magic:X})")
    size_of_headers = struct.unpack_from("<I", data, opt + 60)[0]
    dir_count = struct.unpack_from("<I", data, opt + 92)[0]
    if dir_count > 11:
        bound_rva, bound_size = struct.unpack_from("<II", data, opt + 96 + 11 * 8)
        if bound_rva or bound_size:
            fail(f"{path}: has a bound import directory in its headers; cannot move them")
    length = 24 + opt_size + sections * 40
    first_raw = min((struct.unpack_from("<I", data, opt + opt_size + i * 40 + 20)[0]
                     for i in range(sections)
                     if struct.unpack_from("<I", data, opt + opt_size + i * 40 + 16)[0]),
                    default=size_of_headers)
    limit = min(size_of_headers, first_raw)
    if TARGET + length > limit:
        fail(f"{path}: headers of {length} bytes do not fit between 0x{TARGET:X} and 0x{limit:X}")
    if lfanew != TARGET:
        if lfanew > TARGET:
            fail(f"{path}: e_lfanew 0x{lfanew:X} already lies beyond 0x{TARGET:X}")
        block = bytes(data[lfanew:lfanew + length])
        data[lfanew:lfanew + length] = bytes(length)
        tail = data[TARGET + length:limit]
        if any(tail):
            fail(f"{path}: bytes after the headers are in use up to 0x{limit:X}")
        data[TARGET:TARGET + length] = block
        struct.pack_into("<I", data, 0x3C, TARGET)
    data[0xF8:0x100] = bytes(8)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: pe_move_header.py PROGRAM.exe")
    main(sys.argv[1])
