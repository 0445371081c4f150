#!/usr/bin/env python3
"""zav-cli's password prompts on a terminal as users meet them: a
pseudo-terminal with an interactive shell for Ctrl+Z and fg, or zav-cli alone
on one for interrupts and a terminal that goes away.

Usage: terminal_test.py ZAV_CLI
"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import zav_testing  # noqa: E402

CLI = os.path.abspath(sys.argv[1])
# A guard against a hang, not a measure of speed.
PATIENCE = 60
SHELL_PROMPT = b"zav-test$ "
# Interactive shells without line editing, so that the terminal's own echo
# is what shows a typed line: bash puts its modes back when a job stops,
# dash does not.
SHELLS = {
    "bash": ["bash", "--norc", "--noprofile", "--noediting", "-i"],
    "dash": ["dash", "-i"],
}
CTRL_C, CTRL_Z, CTRL_BACKSLASH = b"\x03", b"\x1a", b"\x1c"


class Terminal(zav_testing.Terminal):
    """A program on a new pseudo-terminal, in the folder `cwd`, with the
    shells' prompt set."""

    def __init__(self, argv, cwd, ignore_hangup=False):
        super().__init__(argv, cwd, env={"PS1": SHELL_PROMPT.decode()},
                         ignore_hangup=ignore_hangup, patience=PATIENCE)

    def wait_for_prompt(self, text, count):
        """Until `text` has been shown `count` times and the echo is off."""
        self.wait_for(f"prompt {text!r} #{count}",
                      lambda: self.screen.count(text) >= count and not self.echo())

    def wait_for_shell(self, after):
        """Until the shell's prompt is shown after the screen's first `after` bytes."""
        self.wait_for("shell prompt", lambda: SHELL_PROMPT in self.screen[after:])


def children(pid):
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(") ", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return found


def until(ready, what):
    return zav_testing.until(ready, what, PATIENCE)


def state(pid):
    """The process's state letter (T stopped, Z ended), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1][0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def gone(pid):
    return state(pid) in (None, "Z")


class Folder(zav_testing.FolderTest):
    def setUp(self):
        super().setUp()
        self.fresh()

    def fresh(self):
        """The folder with only the note in it, for each case."""
        self.empty()
        self.put("note", b"private words\n")

    def in_shell(self, shell, command):
        """`command` typed at a new interactive `shell` in the folder: the
        terminal, and where on its screen what follows the command starts."""
        term = Terminal(SHELLS[shell], self.dir)
        self.addCleanup(term.close)
        term.wait_for_shell(0)
        term.type(command.encode() + b"\r")
        return term, len(term.screen)

    def restored(self, password):
        """The note restored from note.zav with `password`, from a password file."""
        self.put("pw", password.encode() + b"\n")
        os.chmod(self.path("pw"), 0o600)
        done = subprocess.run([CLI, "decrypt", "--password-file", "pw", "-o", "back", "note.zav"],
                              cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(0, done.returncode, done.stderr)
        return self.get("back")


class StopAndContinueTest(Folder):
    """Ctrl+Z, or a stop signal from elsewhere, at a prompt, then fg."""

    def run_in_shell(self, shell, stop):
        """Encrypts the note in `shell`, stopping at both prompts with `stop`
        after typing the start of a password where the stop can be caught;
        returns the terminal."""
        term, command_shown = self.in_shell(shell, f"{CLI} encrypt note")
        for text in (b"Password: ", b"Repeat password: "):
            term.wait_for_prompt(text, 1)
            if stop != signal.SIGSTOP:
                term.type(b"abc")  # never ended with Enter
            before = len(term.screen)
            if stop == CTRL_Z:
                term.type(CTRL_Z)
            else:
                (program,) = children(term.pid)
                os.kill(program, stop)
            term.wait_for("report of the stop", lambda: b"Stopped" in term.screen[before:])
            term.wait_for_shell(before)
            if stop != signal.SIGSTOP:
                # Put back by zav-cli itself where the shell does not.
                self.assertTrue(term.echo(), f"{shell}: echo off at the shell's prompt")
            term.type(b"fg\r")
            term.wait_for_prompt(text, 2)
            typed = len(term.screen)
            term.type(b"typed-after-fg\r")
        term.wait_for_shell(typed)
        before = len(term.screen)
        term.type(b'echo "exit=$?"\r')
        term.wait_for("exit status", lambda: b"exit=" in term.screen[before:])
        term.wait_for_shell(before)
        self.assertIn(b"exit=0", term.screen[before:], term.screen)
        shown = term.screen[command_shown:]
        self.assertNotIn(b"typed-after-fg", shown)
        # Neither shown nor handed to the shell with "fg".
        self.assertNotIn(b"abc", shown)
        return term

    def test_echo_off_again_and_the_prompt_shown_again_after_fg(self):
        for shell in SHELLS:
            for stop in (CTRL_Z, signal.SIGTSTP, signal.SIGSTOP):
                with self.subTest(shell=shell, stop=stop):
                    self.fresh()
                    self.run_in_shell(shell, stop)
                    # What was typed before the stop is not part of it.
                    self.assertEqual(b"private words\n", self.restored("typed-after-fg"))

    def test_started_in_the_background_asks_once_it_is_in_the_foreground(self):
        for shell in SHELLS:
            with self.subTest(shell=shell):
                self.fresh()
                term, command_shown = self.in_shell(shell, f"{CLI} encrypt note &")
                term.wait_for_shell(command_shown)
                (program,) = children(term.pid)
                # Stopped at its first read, without touching the modes of the
                # terminal, which the shell has.
                until(lambda: state(program) == "T", "the stop")
                self.assertTrue(term.echo())
                term.type(b"fg\r")
                term.wait_for_prompt(b"Password: ", 1)
                term.type(b"late\r")
                term.wait_for_prompt(b"Repeat password: ", 1)
                term.type(b"late\r")
                until(lambda: gone(program), "the end")
                self.assertEqual(1, term.screen.count(b"Password: "), term.screen)
                self.assertNotIn(b"late", term.screen[command_shown:])
                self.assertEqual(b"private words\n", self.restored("late"))


class EndAtThePromptTest(Folder):
    """zav-cli alone on a terminal, ended at a prompt."""

    def start(self, at_prompt, ignore_hangup=False):
        self.fresh()
        term = Terminal([CLI, "encrypt", "note"], self.dir, ignore_hangup)
        self.addCleanup(term.close)
        term.wait_for_prompt(b"Password: ", 1)
        if at_prompt == 2:
            term.type(b"first\r")
            term.wait_for_prompt(b"Repeat password: ", 1)
        term.type(b"abc")
        return term

    def test_signals_restore_the_echo_and_leave_nothing(self):
        cases = [
            (1, CTRL_C, signal.SIGINT),
            (2, CTRL_C, signal.SIGINT),
            (2, CTRL_BACKSLASH, signal.SIGQUIT),
            (1, signal.SIGTERM, signal.SIGTERM),
            (2, signal.SIGHUP, signal.SIGHUP),
        ]
        for at_prompt, how, ending in cases:
            with self.subTest(prompt=at_prompt, how=how):
                term = self.start(at_prompt)
                if isinstance(how, bytes):
                    term.type(how)
                else:
                    os.kill(term.pid, how)
                self.assertEqual(-ending, term.wait(), term.screen)
                self.assertTrue(term.echo())
                self.assertEqual(["note"], os.listdir(self.dir))

    def test_a_terminal_that_goes_away_ends_the_prompt(self):
        # Its controlling process gets a hang-up; one that ignores it reads
        # the end of the terminal and ends as when nothing was typed.
        for at_prompt in (1, 2):
            for ignore_hangup, status in ((False, -signal.SIGHUP), (True, 2)):
                with self.subTest(prompt=at_prompt, ignore_hangup=ignore_hangup):
                    term = self.start(at_prompt, ignore_hangup)
                    term.hang_up()
                    self.assertEqual(status, term.wait())
                    self.assertEqual(["note"], os.listdir(self.dir))

    def test_a_terminal_that_goes_away_under_a_shell(self):
        for shell in SHELLS:
            with self.subTest(shell=shell):
                self.fresh()
                term, _ = self.in_shell(shell, f"{CLI} encrypt note")
                term.wait_for_prompt(b"Password: ", 1)
                (program,) = children(term.pid)
                term.hang_up()
                term.wait()
                until(lambda: gone(program), "the end")
                self.assertEqual(["note"], os.listdir(self.dir))

    def test_interrupt_while_writing_after_the_prompts_leaves_nothing(self):
        # The prompt hands the signals back to the handler that removes the
        # output being written.
        os.remove(self.path("note"))
        with open(self.path("big"), "wb") as f:
            f.truncate(4 << 30)  # sparse, quick to read
        term = Terminal([CLI, "encrypt", "-q", "big"], self.dir)
        self.addCleanup(term.close)
        term.wait_for_prompt(b"Password: ", 1)
        term.type(b"pw\r")
        term.wait_for_prompt(b"Repeat password: ", 1)
        term.type(b"pw\r")
        writing = False
        deadline = time.monotonic() + PATIENCE
        while not writing and time.monotonic() < deadline:
            folder = self.dir + "/"
            for fd in os.listdir(f"/proc/{term.pid}/fd"):
                try:
                    file = os.readlink(f"/proc/{term.pid}/fd/{fd}")
                    size = os.stat(f"/proc/{term.pid}/fd/{fd}").st_size
                except OSError:
                    continue
                writing |= file.startswith(folder) and "/big" not in file and size > 8 << 20
            time.sleep(0.001)
        self.assertTrue(writing)
        term.type(CTRL_C)
        self.assertEqual(-signal.SIGINT, term.wait())
        self.assertEqual(["big"], os.listdir(self.dir))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
