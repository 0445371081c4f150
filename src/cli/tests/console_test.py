#!/usr/bin/env python3
"""zav-cli.exe on a console, under wine: the password prompt without echo and
an interrupt while writing. Wine gives a program started on a Unix terminal a
console on it, so a pseudo-terminal stands in for the console window.

Usage: console_test.py WINE ZAV_CLI_EXE TEST_DATA_DIR
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from golden import load_golden, read

WINE, CLI, DATA = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
# A guard against a hang, not a measure of speed.
PATIENCE = 120

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


def plain(screen):
    """What the terminal shows, without the cursor and mode sequences."""
    return ESCAPES.sub(b"", screen)


GOLDEN = load_golden(DATA)


def golden(name):
    return read(DATA, name)


class Console:
    """zav-cli.exe on a new pseudo-terminal, in the folder `cwd`."""

    def __init__(self, args, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvp(WINE, [WINE, CLI] + args)
        self.screen = b""
        self.status = None

    def _pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # EIO: the program has gone
            data = b""
        self.screen += data
        return bool(data)

    def _echo_off(self):
        return not termios.tcgetattr(self.fd)[3] & termios.ECHO

    def answer(self, prompt_count, text):
        """Types a line at the prompt_count-th password prompt, once the console reads."""
        deadline = time.monotonic() + PATIENCE
        # Wine's console puts the terminal into raw mode when the program reads
        # from it; typed earlier, the line would reach the terminal's own echo.
        while plain(self.screen).count(b"assword:") < prompt_count or not self._echo_off():
            if time.monotonic() > deadline or not self._pump(0.05):
                raise AssertionError(f"no prompt {prompt_count}: {plain(self.screen)!r}")
        os.write(self.fd, text.encode() + b"\r")

    def finish(self):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline and self._pump(0.5):
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.status = os.waitstatus_to_exitcode(status)
        return self.status


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zav-console-test-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_asks_twice_without_echo_and_once_to_restore(self):
        self.put("ascii.txt", golden("ascii.txt"))
        run = Console(["encrypt", "ascii.txt"], self.dir)
        run.answer(1, "correct-horse")
        run.answer(2, "correct-horse")
        self.assertEqual(0, run.finish(), run.screen)
        shown = plain(run.screen)
        self.assertIn(b"Repeat password:", shown)
        self.assertNotIn(b"horse", shown)
        os.remove(self.path("ascii.txt"))

        run = Console(["decrypt", "ascii.txt.zav"], self.dir)
        run.answer(1, "correct-horse")
        self.assertEqual(0, run.finish(), run.screen)
        self.assertEqual(1, plain(run.screen).count(b"assword:"))
        self.assertNotIn(b"horse", plain(run.screen))
        self.assertEqual(golden("ascii.txt"), self.get("ascii.txt"))

    def test_passwords_beyond_ascii_typed_on_the_console(self):
        # The console hands over UTF-16, whatever its code page; the key text
        # must be that of the characters typed, both forms of a twin included.
        for name, password, _, same in GOLDEN:
            for typed in filter(lambda p: p and not p.isascii(), (password, same)):
                with self.subTest(name=name, typed=typed):
                    self.put(name + ".txt.zav", golden(name + ".txt.zav"))
                    run = Console(["decrypt", "-f", name + ".txt.zav"], self.dir)
                    run.answer(1, typed)
                    self.assertEqual(0, run.finish(), plain(run.screen).decode(errors="replace"))
                    self.assertNotIn(typed.encode(), plain(run.screen))
                    self.assertEqual(golden(name + ".txt"), self.get(name + ".txt"))

    def test_passwords_that_differ_write_nothing(self):
        self.put("note", b"private")
        run = Console(["encrypt", "note"], self.dir)
        run.answer(1, "secret")
        run.answer(2, "secreT")
        self.assertEqual(2, run.finish())
        self.assertIn(b"do not match", plain(run.screen))
        self.assertEqual(["note"], os.listdir(self.dir))


class InterruptTest(unittest.TestCase):
    def test_interrupted_write_leaves_nothing_behind(self):
        folder = tempfile.mkdtemp(prefix="zav-interrupt-test-")
        try:
            big = os.path.join(folder, "big")
            with open(big, "wb") as f:
                f.truncate(4 << 30)  # sparse, quick to read
            with open(os.path.join(folder, "pw"), "wb") as f:
                f.write(b"pw\n")
            # Wine turns SIGINT into the console's Ctrl+C event.
            run = subprocess.Popen([WINE, CLI, "encrypt", "-q", "--password-file", "pw", "big"],
                                   cwd=folder, stdin=subprocess.DEVNULL)
            writing = False
            deadline = time.monotonic() + PATIENCE
            while not writing and time.monotonic() < deadline and run.poll() is None:
                for name in os.listdir(folder):
                    if name.endswith(".tmp") and os.path.getsize(os.path.join(folder, name)) > 8 << 20:
                        writing = True
                time.sleep(0.001)
            run.send_signal(signal.SIGINT)
            run.wait(PATIENCE)
            self.assertTrue(writing)
            # Wine's own Ctrl+C handler ends the process with status 0, so only
            # the folder tells: no output and no temporary file. The file that
            # was deleted while open goes when wine's server has closed the
            # ended process's handles, which may come a moment later.
            deadline = time.monotonic() + PATIENCE
            while sorted(os.listdir(folder)) != ["big", "pw"] and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(["big", "pw"], sorted(os.listdir(folder)))
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
