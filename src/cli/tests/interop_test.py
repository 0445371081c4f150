#!/usr/bin/env python3
"""zav-cli.exe (under wine) and the Linux zav-cli read each other's files and
write the same bytes.

Usage: interop_test.py WINE ZAV_CLI_EXE TEST_DATA_DIR [LINUX_ZAV_CLI]
Exits with 77 (skipped) without LINUX_ZAV_CLI. ZAV_TEST_CODE_PAGE names the
ANSI code page that wine's locale gives zav-cli.exe (932 when unset).
"""
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
from zav_testing import FolderTest, load_golden, read  # noqa: E402

WINE, EXE, DATA = sys.argv[1:4]
NATIVE = sys.argv[4] if len(sys.argv) > 4 else ""
if not NATIVE:
    print("skipped: no Linux zav-cli given; configure with -DZAV_NATIVE_CLI=/path/to/zav-cli")
    sys.exit(77)
EXE, NATIVE, DATA = (os.path.abspath(p) for p in (EXE, NATIVE, DATA))

GOLDEN = load_golden(DATA)
# The code pages the two tools protect under: Linux has none and takes 932.
LINUX_CODE_PAGE, WINDOWS_CODE_PAGE = 932, int(os.environ.get("ZAV_TEST_CODE_PAGE") or 932)


class InteropTest(FolderTest):
    def run_cli(self, windows, password, *args, status=0):
        """Runs one of the two tools in the test's folder, names relative to it;
        checks its exit status unless `status` is None, and returns it."""
        self.put("pw", password.encode() + b"\n")
        os.chmod(self.path("pw"), 0o600)
        command = [WINE, EXE] if windows else [NATIVE]
        done = subprocess.run(command + [args[0], "--force", "--password-file", "pw"] + list(args[1:]),
                              cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        if status is not None:
            self.assertEqual(status, done.returncode, f"{'windows' if windows else 'linux'} {args}: {done.stderr!r}")
        return done.returncode

    def cross(self, name, data, password):
        """Each tool protects the file; both results are the same bytes, and each tool restores the other's."""
        self.put(name, data)
        self.run_cli(False, password, "encrypt", "-o", "by-linux.zav", name)
        self.run_cli(True, password, "encrypt", "-o", "by-windows.zav", name)
        by_linux, by_windows = self.get("by-linux.zav"), self.get("by-windows.zav")
        self.assertSameBytes(by_linux, by_windows, name)
        self.run_cli(True, password, "decrypt", "-o", "from-linux", "by-linux.zav")
        self.run_cli(False, password, "decrypt", "-o", "from-windows", "by-windows.zav")
        self.assertSameBytes(data, self.get("from-linux"), name)
        self.assertSameBytes(data, self.get("from-windows"), name)
        return by_linux

    def test_golden_files(self):
        for name, password, protects, same in GOLDEN:
            plain, protected = read(DATA, name + ".txt"), read(DATA, name + ".txt.zav")
            with self.subTest(name):
                self.put(name + ".txt", plain)
                self.put(name + ".txt.zav", protected)
                for windows, page in ((False, LINUX_CODE_PAGE), (True, WINDOWS_CODE_PAGE)):
                    # Each tool protects as its system does: these bytes where
                    # the list says so, otherwise it refuses or makes another file.
                    if os.path.exists(self.path("made.zav")):
                        os.remove(self.path("made.zav"))
                    status = self.run_cli(windows, password, "encrypt", "-o", "made.zav", name + ".txt",
                                          status=0 if page in protects else None)
                    if page in protects:
                        self.assertSameBytes(protected, self.get("made.zav"), f"{name}, {page}")
                    elif status == 0:
                        self.assertOtherBytes(protected, self.get("made.zav"), f"{name}, {page}")
                    else:
                        self.assertEqual(2, status, f"{name}, {page}")
                    # Both restore it, with each password that opens it.
                    for typed in filter(None, (password, same)):
                        self.run_cli(windows, typed, "decrypt", "-o", "restored", name + ".txt.zav")
                        self.assertSameBytes(plain, self.get("restored"), f"{name}, {page}, {typed}")

    @unittest.skipUnless(WINDOWS_CODE_PAGE == 932, "a Japanese password has no codes in that code page")
    def test_a_large_file_with_japanese_names(self):
        # Past several of the streaming writer's blocks, with an odd tail.
        data = random.Random(932).randbytes(3 * 1024 * 1024 + 12345)
        self.cross("日本語の文書.bin", data, "ﾊﾟｽﾜｰﾄﾞ 秘密")
        # Default output names: the Linux file's name becomes the Windows one.
        self.run_cli(False, "ﾊﾟｽﾜｰﾄﾞ 秘密", "encrypt", "日本語の文書.bin")
        os.remove(self.path("日本語の文書.bin"))
        self.run_cli(True, "ﾊﾟｽﾜｰﾄﾞ 秘密", "decrypt", "日本語の文書.bin.zav")
        self.assertSameBytes(data, self.get("日本語の文書.bin"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
