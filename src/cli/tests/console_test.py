#!/usr/bin/env python3
"""zav-cli.exe on a console, under wine: the password prompt without echo, an
interrupt while writing, and its text through pipes and files as the console's
programs read it. Wine gives a program started on a Unix terminal a console on
it, so a pseudo-terminal stands in for the console window.

Usage: console_test.py WINE ZAV_CLI_EXE TEST_DATA_DIR LOCALE_DIR [TEST...]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
from zav_testing import FolderTest, Terminal, load_golden, read  # noqa: E402

WINE, CLI, DATA = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
# The build's catalogues (LANGUAGE/LC_MESSAGES/zav-cli.mo).
LOCALES = os.path.abspath(sys.argv[4])
# A guard against a hang, not a measure of speed.
PATIENCE = 120

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


def plain(screen):
    """What the terminal shows, without the cursor and mode sequences."""
    return ESCAPES.sub(b"", screen)


GOLDEN = load_golden(DATA)


def golden(name):
    return read(DATA, name)


class Console(Terminal):
    """zav-cli.exe (or what `argv` names) on a new pseudo-terminal, in the
    folder `cwd`; finish() gives its exit status."""

    def __init__(self, args, cwd, argv=None):
        super().__init__(argv or [WINE, CLI] + args, cwd, patience=PATIENCE)

    def answer(self, prompt_count, text):
        """Types a line at the prompt_count-th password prompt, once the console reads."""
        # Wine's console puts the terminal into raw mode when the program reads
        # from it; typed earlier, the line would reach the terminal's own echo.
        self.wait_for(f"prompt {prompt_count}",
                      lambda: plain(self.screen).count(b"assword:") >= prompt_count and not self.echo())
        self.type(text.encode() + b"\r")


class ConsoleTest(FolderTest):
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
        self.assertSameBytes(golden("ascii.txt"), self.get("ascii.txt"))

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
                    self.assertSameBytes(golden(name + ".txt"), self.get(name + ".txt"))

    def test_passwords_that_differ_write_nothing(self):
        self.put("note", b"private")
        run = Console(["encrypt", "note"], self.dir)
        run.answer(1, "secret")
        run.answer(2, "secreT")
        self.assertEqual(2, run.finish())
        self.assertIn(b"do not match", plain(run.screen))
        self.assertEqual(["note"], os.listdir(self.dir))


class InterruptTest(FolderTest):
    def test_interrupted_write_leaves_nothing_behind(self):
        folder = self.dir
        with open(self.path("big"), "wb") as f:
            f.truncate(4 << 30)  # sparse, quick to read
        self.put("pw", b"pw\n")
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
        while self.names() != ["big", "pw"] and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(["big", "pw"], self.names())


class RedirectedTest(FolderTest):
    """Its text through a pipe or into a file, as `more` and `type` on the
    console show it: in the console's output code page, else (a program
    without a console reading it) in the ANSI code page, with CR LF line
    ends. A name's characters that the code page lacks are shown escaped."""

    NAME = "日本語-é€.zav"
    # NAME as each code page shows it, and Python's codec for that code page.
    SHOWN = {
        932: ("日本語-\\u{00e9}\\u{20ac}.zav", "cp932"),
        1252: ("\\u{65e5}\\u{672c}\\u{8a9e}-é€.zav", "cp1252"),
        437: ("\\u{65e5}\\u{672c}\\u{8a9e}-é\\u{20ac}.zav", "cp437"),
    }

    def setUp(self):
        # zav-cli.exe as installed: its catalogues beside it.
        super().setUp()
        shutil.copy(CLI, self.dir)
        shutil.copytree(LOCALES, self.path("locale"))

    def on_console(self, line, language=None):
        """What the console shows of `line` run by cmd, and the console's
        output code page as chcp tells it."""
        if language:
            os.environ["LANGUAGE"] = language
        try:
            run = Console([], self.dir, [WINE, "cmd", "/c", "chcp & " + line])
        finally:
            os.environ.pop("LANGUAGE", None)
        self.assertEqual(0, run.finish(), run.screen)
        screen = plain(run.screen).replace(b"\r", b"").decode()
        code_page = int(re.search(r": (\d+)\n", screen).group(1))
        return screen, code_page

    def test_more_and_type_show_the_help_in_the_users_language(self):
        screen, code_page = self.on_console("zav-cli.exe --help | more")
        japanese = code_page == 932
        first = "使い方: zav-cli encrypt [options] SOURCE..." if japanese else \
            "Usage: zav-cli encrypt [options] SOURCE..."
        self.assertIn(first + "\n", screen)
        screen, _ = self.on_console("zav-cli.exe --help > help.txt & type help.txt")
        self.assertIn(first + "\n", screen)
        help_text = self.get("help.txt")
        self.assertTrue(help_text.startswith(first.encode(self.SHOWN[code_page][1]) + b"\r\n"))
        self.assertEqual(help_text.count(b"\n"), help_text.count(b"\r\n"))
        if not japanese:
            # Japanese asked for where the code page lacks it: as the system
            # converts it.
            screen, _ = self.on_console("zav-cli.exe --help | more", language="ja")
            self.assertIn("???: zav-cli encrypt [options] SOURCE...\n", screen)

    def test_a_message_in_a_file_as_type_shows_it(self):
        screen, code_page = self.on_console(
            f"zav-cli.exe decrypt {self.NAME} 2> err.txt & type err.txt")
        shown, codec = self.SHOWN[code_page]
        self.assertIn(f"zav-cli: {shown}: ", screen)
        err = self.get("err.txt")
        self.assertTrue(err.startswith(f"zav-cli: {shown}: ".encode(codec)), err)
        self.assertTrue(err.endswith(b"\r\n") and err.count(b"\n") == 1, err)

    def test_a_program_without_a_console_reads_the_ansi_code_page(self):
        run = subprocess.run([WINE, "cmd", "/c", f"zav-cli.exe decrypt {self.NAME}"],
                             cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=PATIENCE)
        self.assertEqual(1, run.returncode)
        shown, codec = self.SHOWN[int(os.environ["ZAV_TEST_CODE_PAGE"])]
        self.assertTrue(run.stderr.startswith(f"zav-cli: {shown}: ".encode(codec)), run.stderr)
        self.assertTrue(run.stderr.endswith(b"\r\n"), run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
