#!/usr/bin/env python3
"""zav-cli built for several architectures writes the same bytes, and each
build restores every other build's files and the golden files.

Usage: exchange_test.py TEST_DATA_DIR NAME=COMMAND NAME=COMMAND [NAME=COMMAND...]

Two builds at least. COMMAND starts one build's zav-cli, words separated by blanks, e.g.
"s390x=qemu-s390x-static -L /usr/s390x-linux-gnu build/s390x/src/cli/zav-cli".
"""
import os
import random
import shlex
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
from zav_testing import FolderTest, load_golden, read  # noqa: E402

if len(sys.argv) < 4:
    print(__doc__.strip(), file=sys.stderr)
    sys.exit(2)
DATA = os.path.abspath(sys.argv[1])
BUILDS = []
for argument in sys.argv[2:]:
    name, _, command = argument.partition("=")
    words = shlex.split(command)
    # The program's own path is the last word; the folder of each run is not ours.
    words[-1] = os.path.abspath(words[-1])
    BUILDS.append((name, words))

GOLDEN = load_golden(DATA)


class ExchangeTest(FolderTest):
    def run_cli(self, build, password, direction, source, output):
        name, command = build
        self.put("pw", password.encode() + b"\n")
        os.chmod(self.path("pw"), 0o600)
        done = subprocess.run(command + [direction, "-q", "--force", "--password-file", "pw", "-o", output, source],
                              cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(0, done.returncode, f"{name} {direction} {source}: {done.stderr!r}")

    def exchange(self, label, data, password, protected=None):
        """Every build protects `data` to the same bytes (those of `protected`
        when given), and every build restores every build's file."""
        self.put("source", data)
        written = {}
        for build in BUILDS:
            self.run_cli(build, password, "encrypt", "source", f"by-{build[0]}.zav")
            written[build[0]] = self.get(f"by-{build[0]}.zav")
        expected = protected if protected is not None else written[BUILDS[0][0]]
        for name, bytes_ in written.items():
            self.assertEqual(len(data) + 36, len(bytes_), f"{label}: {name}")
            self.assertSameBytes(expected, bytes_, f"{label}: {name} wrote other bytes than "
                                 f"{'the golden file' if protected is not None else BUILDS[0][0]}")
        for reader in BUILDS:
            for writer in written:
                self.run_cli(reader, password, "decrypt", f"by-{writer}.zav", "restored")
                restored = self.get("restored")
                self.assertSameBytes(data, restored, f"{label}: {reader[0]} restored {writer}'s file wrongly")

    def test_golden_files(self):
        for name, password, protects, same in GOLDEN:
            plain, protected = read(DATA, name + ".txt"), read(DATA, name + ".txt.zav")
            with self.subTest(name):
                # Linux builds protect under code page 932.
                if 932 in protects:
                    self.exchange(name, plain, password, protected)
                # Every build restores it, with each password that opens it.
                self.put("golden.zav", protected)
                for build in BUILDS:
                    for typed in filter(None, (password, same)):
                        self.run_cli(build, typed, "decrypt", "golden.zav", "restored")
                        self.assertSameBytes(plain, self.get("restored"), f"{name}: {build[0]}, {typed}")

    def test_lengths_around_the_fast_paths_and_the_writer_blocks(self):
        # Around the 8-, 32- and 64-byte steps of the keystream's paths and the
        # 10000-byte chunks; the large one crosses the streaming writer's blocks
        # with an odd tail.
        rng = random.Random(390)
        cases = [(1, "x"), (7, "pw"), (8, "pw"), (9, "ﾊﾟｽﾜｰﾄﾞ"), (33, "password"), (64, "秘密"),
                 (65, " blank at both ends "), (10001, "chunk"), (3 * 1024 * 1024 + 12345, "大きな ﾌｧｲﾙ")]
        for size, password in cases:
            with self.subTest(size=size):
                self.exchange(f"{size} bytes", rng.randbytes(size), password)


if __name__ == "__main__":
    print("builds: " + ", ".join(name for name, _ in BUILDS))
    unittest.main(argv=sys.argv[:1], verbosity=2)
