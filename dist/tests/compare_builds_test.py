#!/usr/bin/env python3
"""tools/compare_builds.py, which judges whether two builds gave the same
packages: it passes identical ones, and for each kind of difference that a
build's folder, time or umask leaves fails and names where it is, inside
the .deb's ar and tar members, the zip's members and a PE header.

Usage: compare_builds_test.py COMPARE_BUILDS
"""
import gzip
import hashlib
import io
import os
import struct
import subprocess
import sys
import tarfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "testing"))
from zav_testing import FolderTest  # noqa: E402

COMPARE = os.path.abspath(sys.argv[1])
EPOCH = 1797724800


def ar(members):
    """An ar archive of (name, content, mode) as a .deb has them."""
    out = bytearray(b"!<arch>\n")
    for name, content, mode in members:
        out += f"{name:<16}{EPOCH:<12}{0:<6}{0:<6}{mode:<8o}{len(content):<10}`\n".encode()
        out += content + (b"\n" if len(content) % 2 else b"")
    return bytes(out)


def tar_gz(files, mtimes=None, modes=None):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, content in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mtime = len(content), (mtimes or {}).get(name, EPOCH)
            info.mode = (modes or {}).get(name, 0o644)
            archive.addfile(info, io.BytesIO(content))
    return gzip.compress(buffer.getvalue(), mtime=0)


def deb(programs, mtimes=None, modes=None, ar_mode=0o100644):
    return ar([("debian-binary", b"2.0\n", ar_mode),
               ("control.tar.gz", tar_gz({"./control": b"Package: zav\n"}), ar_mode),
               ("data.tar.gz", tar_gz(programs, mtimes, modes), ar_mode)])


def pe(time_stamp, body=b"\x90" * 64):
    """A small file with an MZ stub and a PE header carrying time_stamp."""
    header = bytearray(0x80)
    header[:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    header[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHI", header, 0x44, 0x8664, 1, time_stamp)
    return bytes(header) + body


def portable_zip(files, date=(2026, 12, 20, 0, 0, 0)):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in files.items():
            info = zipfile.ZipInfo(name, date)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content)
    return buffer.getvalue()


PROGRAMS = {"./usr/bin/zav": b"\x7fELF" + bytes(range(256)) * 8, "./usr/share/doc/zav/copyright": b"MIT\n"}
WINDOWS = {"zav-1.0/zav.exe": pe(0), "zav-1.0/zav-cli.exe": pe(0, b"\xcc" * 64)}


class CompareBuildsTest(FolderTest):
    def build(self, name, packages):
        """A build folder with the packages {file name: bytes} and their SHA256SUMS."""
        folder = self.path(name)
        os.makedirs(folder)
        lines = []
        for file_name, data in sorted(packages.items()):
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
            lines.append(f"{hashlib.sha256(data).hexdigest()}  {file_name}\n")
        with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="utf-8") as f:
            f.writelines(lines)
        return folder

    def compare(self, a, b):
        self.empty()
        result = subprocess.run([sys.executable, COMPARE, self.build("a", a), self.build("b", b)],
                                capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def test_identical_packages_pass_and_are_named(self):
        packages = {"zav_1.0_amd64.deb": deb(PROGRAMS), "zav-1.0-windows-x64.zip": portable_zip(WINDOWS)}
        status, output = self.compare(packages, dict(packages))
        self.assertEqual(status, 0, output)
        self.assertIn("identical: zav_1.0_amd64.deb", output)
        self.assertIn("identical: zav-1.0-windows-x64.zip", output)
        self.assertIn("zav.exe, zav-cli.exe", output)

    def test_each_difference_fails_and_says_where_it_is(self):
        changed_program = dict(PROGRAMS, **{"./usr/bin/zav": PROGRAMS["./usr/bin/zav"][:300] + b"X"
                                            + PROGRAMS["./usr/bin/zav"][301:]})
        cases = [
            ("a member's time in data.tar",
             {"p.deb": deb(PROGRAMS)}, {"p.deb": deb(PROGRAMS, mtimes={"./usr/bin/zav": EPOCH + 60})},
             ["DIFFERENT: p.deb", "data.tar.gz", "./usr/bin/zav: mtime"]),
            ("a member's permissions in data.tar",
             {"p.deb": deb(PROGRAMS)}, {"p.deb": deb(PROGRAMS, modes={"./usr/share/doc/zav/copyright": 0o600})},
             ["./usr/share/doc/zav/copyright: mode '0o644' / '0o600'"]),
            ("the ar members' permissions",
             {"p.deb": deb(PROGRAMS)}, {"p.deb": deb(PROGRAMS, ar_mode=0o100600)},
             ["debian-binary: mode '100644' / '100600'"]),
            ("a program's bytes",
             {"p.deb": deb(PROGRAMS)}, {"p.deb": deb(changed_program)},
             ["./usr/bin/zav: ", "1 differ, the first at offset 300 (0x12c)"]),
            ("a PE header's time stamp inside the zip",
             {"p.zip": portable_zip(WINDOWS)}, {"p.zip": portable_zip(dict(WINDOWS, **{"zav-1.0/zav.exe": pe(1)}))},
             ["zav-1.0/zav.exe: ", "in the COFF header's time stamp"]),
            ("a zip member's time",
             {"p.zip": portable_zip(WINDOWS)}, {"p.zip": portable_zip(WINDOWS, (2026, 12, 21, 0, 0, 0))},
             ["zav-1.0/zav.exe: time (2026, 12, 20, 0, 0, 0) / (2026, 12, 21, 0, 0, 0)"]),
            ("a plain file",
             {"setup.exe": b"A" * 100}, {"setup.exe": b"A" * 99 + b"B" + b"C"},
             ["setup.exe: 100 and 101 bytes, 2 differ, the first at offset 99"]),
            ("another list of packages",
             {"p.deb": deb(PROGRAMS)}, {"p.deb": deb(PROGRAMS), "q.deb": deb(PROGRAMS)},
             ["SHA256SUMS name other packages"]),
        ]
        for what, a, b, expected in cases:
            with self.subTest(what):
                status, output = self.compare(a, b)
                self.assertEqual(status, 1, output)
                for text in expected:
                    self.assertIn(text, output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
