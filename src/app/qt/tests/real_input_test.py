#!/usr/bin/python3
"""zav as a user drives it: the real program on an X server with a window
manager (tools/with_display.sh --x), given keys through the X server's own
input (XTest, tests/desktop/x_user.py), as a keyboard gives them. Every window that
appears must hold the X keyboard focus, and the keys README.md promises must
do what it says: Ctrl+O and a name typed in the Open dialog, Enter on the
Save dialog's proposal, both passwords and Enter, Space and Enter on 中断
(nothing written), Enter on each message box, Shift+F10 and the Menu key,
the version dialog's Alt+S and Escape, and the drop label's focus mark once
a key has been pressed. The files written are checked byte for byte.

Usage: real_input_test.py ZAV TEST_DATA_DIR
Exits 77 (skipped) where python3-xlib or the X server are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "src", "testing"))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from zav_testing import FolderTest, load_golden, read, until, window_text  # noqa: E402

try:
    from x_user import XUser  # noqa: E402
except ImportError:
    print("no python3-xlib: skipped")
    sys.exit(77)

if len(sys.argv) < 3:
    sys.stderr.write(__doc__)
    sys.exit(2)
ZAV, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]
if not os.environ.get("DISPLAY"):
    print("no X server (run under tools/with_display.sh --x): skipped")
    sys.exit(77)

# A guard against a hang, not a measure of speed.
PATIENCE = 30

# What each window is captioned, as the user reads it.
MAIN = MESSAGE = window_text("dialogs::text::kAppTitle")
OPEN = window_text("app::text::kOpenTitle")
SAVE = window_text("runs::text::kSaveTitle")
PASSWORD = window_text("dialogs::text::kPasswordTitle")
PROGRESS = window_text("dialogs::text::kProgressTitle")
ABOUT = window_text("dialogs::text::kAboutTitle")

GOLDEN = {name: password for name, password, pages, _ in load_golden(DATA) if 932 in pages}


class Zav:
    """The program, started in the user's folder of files, with a home of
    its own and a PATH there (no system-information tool) unless told
    otherwise."""

    def __init__(self, user, home, files, args=(), path=None):
        self.user = user
        env = dict(os.environ, HOME=home, PATH=path or home)
        self.process = subprocess.Popen([ZAV] + list(args), cwd=files, env=env)
        self.main = None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def wait_focus(self, title, kind="DIALOG", what=None):
        """Waits until a window of the program of this kind (a dialog unless
        told), captioned `title`, holds the keyboard focus and is the active
        window, and returns its id."""
        deadline = time.monotonic() + PATIENCE
        seen = None
        while time.monotonic() < deadline:
            focus, active = self.user.input_focus(), self.user.active()
            if (focus is not None and focus == active and
                    self.user.pid(focus) == self.process.pid and
                    self.user.title(focus) == title and self.user.kind(focus) == kind):
                return focus
            if self.process.poll() is not None:
                raise AssertionError("zav ended (%d) while waiting for %s" %
                                     (self.process.returncode, what or title))
            seen = (focus, active, self.user.title(focus) if focus else None)
            time.sleep(0.005)
        raise AssertionError("%s did not get the keyboard focus; focus, active window: %r" %
                             (what or title, seen))

    def wait_main(self, what="the main window"):
        self.main = self.wait_focus(MAIN, kind="NORMAL", what=what)
        return self.main

    def wait_message(self):
        return self.wait_focus(MESSAGE, what="a message box")

    def wait_end(self):
        try:
            return self.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            raise AssertionError("zav did not end")


class RealInputTest(FolderTest):
    """The user's folder of files is the test's folder; zav's home is
    elsewhere."""

    @classmethod
    def setUpClass(cls):
        cls.user = XUser("zav", timeout=PATIENCE)

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="zav-keys-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, *args, path=None):
        """zav, and its main window with the focus; with a file to open the
        run begins at once, and its first dialog takes the focus."""
        zav = Zav(self.user, self.home, self.dir, args, path)
        self.addCleanup(zav.close)
        if not args:
            zav.wait_main()
        return zav

    def type_passwords(self, zav, password, twice):
        zav.wait_focus(PASSWORD, what="the password dialog")
        self.user.type(password)
        if twice:
            self.user.key("Tab")
            self.user.type(password)
        self.user.key("Return")

    def test_protect_from_ctrl_o(self):
        """Ctrl+O, the name typed in the Open dialog and Enter, Enter on the
        Save dialog's proposal, the password twice, Enter on the message:
        the golden protected file."""
        source = self.put("ascii.txt", read(DATA, "ascii.txt"))
        zav = self.start()
        self.user.key("ctrl+o")
        zav.wait_focus(OPEN, what="the Open dialog")
        self.user.type(source)
        self.user.key("Return")
        zav.wait_focus(SAVE, what="the Save dialog")
        self.user.key("Return")
        self.type_passwords(zav, GOLDEN["ascii"], twice=True)
        zav.wait_message()
        self.user.key("Return")
        zav.wait_main("the main window after the run")
        self.assertSameBytes(read(DATA, "ascii.txt.zav"), self.get("ascii.txt.zav"))

    def test_restore_after_a_wrong_password(self):
        """A protected file named on the command line: a wrong password and
        Enter on its message, the right one, Enter on the completion and on
        the Save dialog's proposal: the original."""
        protected = self.put("chunks.txt.zav", read(DATA, "chunks.txt.zav"))
        zav = self.start(protected)
        self.type_passwords(zav, "chunks", twice=False)
        zav.wait_message()  # "パスワードが不正です。"
        self.user.key("Return")
        self.type_passwords(zav, GOLDEN["chunks"], twice=False)
        zav.wait_message()  # "復号が完了しました。"
        self.user.key("Return")
        zav.wait_focus(SAVE, what="the Save dialog")
        self.user.key("Return")
        zav.wait_main("the main window after the run")
        # Written after the Save dialog, whole once it has its name.
        restored = self.path("chunks.txt")
        self.wait_until(lambda: os.path.exists(restored), "the restored file")
        self.assertSameBytes(read(DATA, "chunks.txt"), self.get("chunks.txt"))

    def test_stop_keys(self):
        """Space and Enter on 中断, which has the focus while the pass runs:
        the run stops, nothing is written, the main window comes back."""
        files = self.dir
        for key in ("space", "Return"):
            with self.subTest(key=key):
                self.dir = os.path.join(files, key)
                os.mkdir(self.dir)
                # A GiB (sparse: no disk is used) takes the pass a third of a
                # second where the keystream runs on many cores, several
                # times that on two; the key is pressed as soon as the
                # progress window holds the focus, some milliseconds after.
                source = self.path("large.bin")
                with open(source, "wb") as f:
                    f.truncate(1 << 30)
                zav = self.start(source)
                zav.wait_focus(SAVE, what="the Save dialog")
                self.user.key("Return")
                self.type_passwords(zav, "pw", twice=True)
                zav.wait_focus(PROGRESS, kind="UTILITY", what="the progress window")
                self.user.key(key)
                zav.wait_message()  # "暗号化を中断しました。"
                self.user.key("Return")
                zav.wait_main("the main window after the stop")
                self.assertEqual(["large.bin"], self.names())
                zav.close()

    def test_popup_keys_and_version_dialog(self):
        """Shift+F10 and the Menu key open the popup, and the keys go to it:
        Escape closes it, its access keys open the version dialog and exit.
        Alt+S in the version dialog, Enter on its message, Escape closes it."""
        zav = self.start()
        for key in ("shift+F10", "Menu"):
            with self.subTest(key=key):
                self.user.key(key)
                self.wait_until(lambda: self.user.popups(), "the popup of " + key)
                self.user.key("Escape")
                self.wait_until(lambda: not self.user.popups(), "the popup's end")
                zav.wait_main("the main window after the popup")
        self.user.key("shift+F10")
        self.wait_until(lambda: self.user.popups(), "the popup")
        self.user.key("a")
        zav.wait_focus(ABOUT, what="the version dialog")
        self.user.key("alt+s")
        zav.wait_message()  # "現時点ではｼｽﾃﾑ情報を使用できません"
        self.user.key("Return")
        zav.wait_focus(ABOUT, what="the version dialog after its message")
        self.user.key("Escape")
        zav.wait_main("the main window after the version dialog")
        self.user.key("shift+F10")
        self.wait_until(lambda: self.user.popups(), "the popup")
        self.user.key("x")
        self.assertEqual(0, zav.wait_end())

    def test_version_dialog_starts_the_tool(self):
        """Alt+S starts the system-information tool where there is one, and
        the version dialog keeps going."""
        tools = os.path.join(self.home, "tools")
        os.mkdir(tools)
        started = os.path.join(self.home, "started")
        tool = os.path.join(tools, "hardinfo")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\n: > '%s'\n" % started)
        os.chmod(tool, 0o755)
        zav = self.start(path=tools)
        self.user.key("Menu")
        self.wait_until(lambda: self.user.popups(), "the popup")
        self.user.key("a")
        zav.wait_focus(ABOUT, what="the version dialog")
        self.user.key("alt+s")
        self.wait_until(lambda: os.path.exists(started), "the tool's start")
        zav.wait_focus(ABOUT, what="the version dialog after the tool's start")
        self.user.key("Escape")
        zav.wait_main("the main window after the version dialog")

    @unittest.skipUnless(os.environ.get("ZAV_XDND_DROP"), "no drop source (ZAV_XDND_DROP)")
    def test_drop_from_another_program(self):
        """A file dropped from another program's window, which has the
        focus, as a file manager's has: the Save dialog takes the keyboard,
        Escape cancels it and the main window has the focus; nothing is
        written."""
        source = self.put("a.txt", b"x")
        zav = self.start()
        other = self.user.root.create_window(40, 40, 200, 100, 0, self.user.d.screen().root_depth)
        other.set_wm_name("Files")
        other.map()
        self.addCleanup(other.destroy)
        self.wait_until(lambda: self.user.input_focus() == other.id, "the other window's focus")
        subprocess.run([os.environ["ZAV_XDND_DROP"], "--window", str(zav.main), source],
                       check=True)
        zav.wait_focus(SAVE, what="the Save dialog after the drop")
        self.user.key("Escape")
        zav.wait_main("the main window after the Save dialog")
        self.assertEqual(["a.txt"], self.names())

    def test_focus_mark_after_a_key(self):
        """The drop label draws its focus mark once the keyboard is used."""
        zav = self.start()
        before = self.user.picture(zav.main)
        self.user.key("Tab")
        self.wait_until(lambda: self.user.picture(zav.main) != before, "the focus mark")
        zav.wait_main("the main window after Tab")

    def wait_until(self, condition, what):
        until(condition, what, PATIENCE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
