#!/usr/bin/env python3
"""Compares the packages of two builds byte for byte: the files that each
build's SHA256SUMS names, which must be the same names. Where two files
differ it shows where, looking into the containers that the packages are
made of (a .deb's ar members and tar files, gzip, xz, zip), down to the
member and field that differ, or the sizes and the first differing offset
of two plain files (with the field's name in a PE or ELF header).

Usage: compare_builds.py FOLDER_A FOLDER_B
Exit status: 0 when every package is identical, 1 otherwise.
"""
import gzip
import io
import lzma
import os
import struct
import sys
import tarfile
import zipfile

# How many differences one container lists before it leaves the rest out.
SHOWN = 80


def sums(folder):
    """{name: line} of folder/SHA256SUMS."""
    with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as text:
        lines = [line.rstrip("\n") for line in text if line.strip()]
    return {line.split("  ", 1)[1]: line for line in lines}


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def pe_field(data, offset):
    """The name of the PE header field at offset, if it is one that a
    build's time or folder usually reaches."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    fields = {pe + 8: "the COFF header's time stamp", pe + 24 + 64: "the optional header's checksum"}
    for start, name in fields.items():
        if start <= offset < start + 4:
            return name
    return None


def elf_build_id(data):
    """The GNU build ID of an ELF file, in hex, or None."""
    if data[:4] != b"\x7fELF":
        return None
    at = data.find(b"GNU\0", 12)
    while at != -1:
        name_size, desc_size, kind = struct.unpack_from("<III", data, at - 12)
        if name_size == 4 and kind == 3 and desc_size <= 64:  # NT_GNU_BUILD_ID
            return data[at + 4:at + 4 + desc_size].hex()
        at = data.find(b"GNU\0", at + 4)
    return None


def bytes_report(a, b):
    at = first_difference(a, b)
    count = sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))
    text = f"{len(a)} and {len(b)} bytes, {count} differ, the first at offset {at} (0x{at:x})"
    field = pe_field(a, at)
    if field:
        text += f", in {field}"
    ids = elf_build_id(a), elf_build_id(b)
    if ids[0] and ids[0] != ids[1]:
        text += f"; build IDs {ids[0]} and {ids[1]}"
    return [text]


def ar_members(data):
    """[(name, {field: value}, content)] of an ar archive (a .deb)."""
    members, at = [], 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[0:16].decode("ascii", "replace").strip().rstrip("/")
        fields = {"mtime": header[16:28].strip(), "uid": header[28:34].strip(),
                  "gid": header[34:40].strip(), "mode": header[40:48].strip()}
        size = int(header[48:58])
        members.append((name, {k: v.decode() for k, v in fields.items()}, data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def tar_members(data):
    members = []
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for info in archive.getmembers():
            fields = {"type": info.type.decode(), "mode": oct(info.mode), "uid": info.uid,
                      "gid": info.gid, "owner": info.uname, "group": info.gname,
                      "mtime": info.mtime, "link": info.linkname, "size": info.size}
            content = archive.extractfile(info).read() if info.isfile() else b""
            members.append((info.name, fields, content))
    return members


def zip_members(data):
    members = []
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            fields = {"time": info.date_time, "attributes": hex(info.external_attr),
                      "system": info.create_system, "extra": info.extra.hex(),
                      "method": info.compress_type, "flags": hex(info.flag_bits)}
            members.append((info.filename, fields, archive.read(info)))
    return members


def members_report(a, b):
    """How two lists of (name, fields, content) differ."""
    lines = []
    names_a, names_b = [m[0] for m in a], [m[0] for m in b]
    if names_a != names_b:
        only_a = [n for n in names_a if n not in names_b]
        only_b = [n for n in names_b if n not in names_a]
        if only_a or only_b:
            lines.append(f"members only in A: {only_a[:SHOWN]}, only in B: {only_b[:SHOWN]}")
        else:
            at = first_difference(names_a, names_b)
            lines.append(f"members in another order, from {names_a[at]!r} / {names_b[at]!r}")
    in_b = {m[0]: m for m in b}
    shown = 0
    for name, fields, content in a:
        if name not in in_b:
            continue
        _, other_fields, other_content = in_b[name]
        changed = [f"{k} {v!r} / {other_fields[k]!r}" for k, v in fields.items() if v != other_fields[k]]
        if not changed and content == other_content:
            continue
        shown += 1
        if shown > SHOWN:
            lines.append("... and more members")
            break
        if changed:
            lines.append(f"{name}: {', '.join(changed)}")
        if content != other_content:
            inner = explain(content, other_content)
            lines.append(f"{name}: {inner[0]}")
            lines.extend("  " + line for line in inner[1:])
    return lines


def explain(a, b):
    """Lines that say how the contents a and b differ (the first a summary)."""
    try:
        if a[:8] == b"!<arch>\n" and b[:8] == b"!<arch>\n":
            return container("ar archive", a, b, members_report(ar_members(a), ar_members(b)))
        if a[:2] == b"\x1f\x8b" and b[:2] == b"\x1f\x8b":
            header = []
            if a[4:8] != b[4:8]:
                header.append(f"gzip time stamps {struct.unpack('<I', a[4:8])[0]} / "
                              f"{struct.unpack('<I', b[4:8])[0]}")
            if a[3] != b[3]:
                header.append("gzip flags differ (a file name in one header?)")
            return container("gzip data", a, b, header + inner_report(gzip.decompress(a), gzip.decompress(b)))
        if a[:6] == b"\xfd7zXZ\0" and b[:6] == b"\xfd7zXZ\0":
            return container("xz data", a, b, inner_report(lzma.decompress(a), lzma.decompress(b)))
        if a[:4] == b"PK\3\4" and b[:4] == b"PK\3\4":
            return container("zip archive", a, b, members_report(zip_members(a), zip_members(b)))
        if len(a) > 262 and a[257:262] == b"ustar" and b[257:262] == b"ustar":
            return container("tar archive", a, b, members_report(tar_members(a), tar_members(b)))
    except (OSError, EOFError, ValueError, lzma.LZMAError, tarfile.TarError, zipfile.BadZipFile) as error:
        return bytes_report(a, b) + [f"(not read as a container: {error})"]
    return bytes_report(a, b)


def inner_report(a, b):
    if a == b:
        return []
    inner = explain(a, b)
    return [f"inside: {inner[0]}"] + ["  " + line for line in inner[1:]]


def container(kind, a, b, lines):
    summary = f"{kind} of {len(a)} and {len(b)} bytes"
    if not lines:
        lines = ["the same contents; the container's own bytes differ: " + bytes_report(a, b)[0]]
    return [summary] + lines


def compare(folder_a, folder_b, out=sys.stdout):
    """Prints what differs between the packages of two builds; True when
    nothing does."""
    listed_a, listed_b = sums(folder_a), sums(folder_b)
    same = True
    if sorted(listed_a) != sorted(listed_b):
        print(f"SHA256SUMS name other packages: {sorted(listed_a)} / {sorted(listed_b)}", file=out)
        same = False
    for name in sorted(set(listed_a) & set(listed_b)):
        with open(os.path.join(folder_a, name), "rb") as f:
            a = f.read()
        with open(os.path.join(folder_b, name), "rb") as f:
            b = f.read()
        if a == b:
            shown = ""
            if a[:4] == b"PK\3\4":
                held = [m[0].rsplit("/", 1)[-1] for m in zip_members(a) if not m[0].endswith("/")]
                shown = f", with {', '.join(held)}"
            print(f"identical: {name} ({len(a)} bytes{shown})", file=out)
            if listed_a[name] != listed_b[name]:
                print(f"  but the SHA256SUMS lines differ: {listed_a[name]!r} / {listed_b[name]!r}", file=out)
                same = False
            continue
        same = False
        lines = explain(a, b)
        print(f"DIFFERENT: {name}: {lines[0]}", file=out)
        for line in lines[1:]:
            print("  " + line, file=out)
    return same


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(0 if compare(sys.argv[1], sys.argv[2]) else 1)


if __name__ == "__main__":
    main()
