#!/usr/bin/env python3
"""Reads the version information of a Windows program (its VS_VERSIONINFO
resource) as Windows does, through the PE resource tree, and prints it as
JSON: the fixed file and product versions, the translations, and the
strings of each block ("041104B0": {"CompanyName": ...}).

Usage: version_info.py PROGRAM.exe
"""
import json
import struct
import sys

RT_VERSION = 16


def resource_data(pe):
    """The bytes of each RT_VERSION resource."""
    if pe[:2] != b"MZ":
        raise ValueError("not an MZ file")
    at = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[at:at + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", pe, at + 6)
    optional = at + 24
    magic = struct.unpack_from("<H", pe, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, _ = struct.unpack_from("<II", pe, directories + 2 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", pe, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    root = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", pe, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, directory + 16 + 8 * i)
            yield name, target

    def first(directory, want=None):
        for name, target in entries(directory):
            if want is None or name == want:
                return target
        raise ValueError("no version resource")

    # One resource per language of the program (an installer may have several).
    names = root + (first(root, RT_VERSION) & 0x7FFFFFFF)
    languages = root + (first(names) & 0x7FFFFFFF)
    for _, target in entries(languages):
        data_rva, size = struct.unpack_from("<II", pe, root + target)
        start = offset(data_rva)
        yield pe[start:start + size]


def node(data, at):
    """(key, value, children, end) of the version node at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_start = at + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, length in UTF-16 units with the terminator
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = node(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(pe):
    info = {"strings": {}, "translations": []}
    for data in resource_data(pe):
        key, fixed, children, _ = node(data, 0)
        if key != "VS_VERSION_INFO":
            raise ValueError(f"root node {key!r}")
        signature, _, ms, ls, pms, pls = struct.unpack_from("<IIIIII", fixed)
        if signature != 0xFEEF04BD:
            raise ValueError("no VS_FIXEDFILEINFO")
        split = lambda hi, lo: [hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF]
        info["file_version"] = split(ms, ls)
        info["product_version"] = split(pms, pls)
        for name, _, blocks, _ in children:
            if name == "StringFileInfo":
                for block, _, values, _ in blocks:
                    info["strings"][block.upper()] = {k: v for k, v, _, _ in values}
            elif name == "VarFileInfo":
                for _, value, _, _ in blocks:
                    words = struct.unpack(f"<{len(value) // 2}H", value)
                    for i in range(0, len(words) - 1, 2):
                        translation = f"{words[i]:04X}{words[i + 1]:04X}"
                        if translation not in info["translations"]:
                            info["translations"].append(translation)
    return info


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(json.dumps(version_info(f.read()), ensure_ascii=False, indent=1))
