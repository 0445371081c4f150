#!/usr/bin/python3
"""zav as a user drives it: the real program on an X server with a window
manager (tools/with_display.sh --x), given keys through the X server's own
input (XTest, tests/desktop/x_user.py), as a keyboard gives them. Every window
that appears must hold the X keyboard focus, and the keys the users' guide
promises must do what it says: Ctrl+O and a name typed in the Open dialog, Enter on the
Save dialog's proposal, both passwords and Enter, Space and Enter on 中断
(nothing written), Enter on each message box, Shift+F10 and the Menu key,
the version dialog's Alt+S and Escape, and the drop label's focus mark once
a key has been pressed. A main window that another program destroys ends
zav, after the run under way. The files written are checked byte for byte.

Usage: real_input_test.py ZAV TEST_DATA_DIR
Exits 77 (skipped) where python3-xlib or the X server are missing.
"""
import os
import pwd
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
    from Xlib import X  # noqa: E402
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


def launched_bus(user):
    """A session bus that a program started for this X server
    (dbus-launch --autolaunch), as the selection it holds on the server."""
    machine = ""
    for path in ("/var/lib/dbus/machine-id", "/etc/machine-id"):
        if os.path.exists(path):
            with open(path) as f:
                machine = f.read().strip()
            break
    name = "_DBUS_SESSION_BUS_SELECTION_%s_%s" % (pwd.getpwuid(os.getuid()).pw_name, machine)
    owner = user.d.get_selection_owner(user.d.intern_atom(name))
    return owner is not None and owner != X.NONE and owner.id != 0


class Zav:
    """The program, started in the user's folder of files, with a home of
    its own and a PATH there (no system-information tool) unless told
    otherwise; `env` changes its environment further (None removes a
    variable)."""

    def __init__(self, user, home, files, args=(), path=None, env=None):
        self.user = user
        environment = dict(os.environ, HOME=home, PATH=path or home)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self.process = subprocess.Popen([ZAV] + list(args), cwd=files, env=environment)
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
        # Beside the home, a test may keep what must not be in it.
        work = tempfile.mkdtemp(prefix="zav-keys-")
        self.addCleanup(shutil.rmtree, work, True)
        self.home = os.path.join(work, "home")
        os.mkdir(self.home)

    def start(self, *args, path=None, env=None):
        """zav, and its main window with the focus; with a file to open the
        run begins at once, and its first dialog takes the focus."""
        zav = Zav(self.user, self.home, self.dir, args, path, env)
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

    def protect_by_keys(self, zav, source, at=lambda dialog, window: None):
        """Ctrl+O, the name typed in the Open dialog and Enter, Enter on the
        Save dialog's proposal, the golden password twice; returns the
        message box that comes, with the focus. `at` is called as the Save
        and the password dialog hold the focus, with SAVE or PASSWORD and
        the dialog's id."""
        self.user.key("ctrl+o")
        zav.wait_focus(OPEN, what="the Open dialog")
        self.user.type(source)
        self.user.key("Return")
        at(SAVE, zav.wait_focus(SAVE, what="the Save dialog"))
        self.user.key("Return")
        at(PASSWORD, zav.wait_focus(PASSWORD, what="the password dialog"))
        self.type_passwords(zav, GOLDEN["ascii"], twice=True)
        return zav.wait_message()

    def test_protect_from_ctrl_o(self):
        """Ctrl+O, the name typed in the Open dialog and Enter, Enter on the
        Save dialog's proposal, the password twice, Enter on the message:
        the golden protected file."""
        source = self.put("ascii.txt", read(DATA, "ascii.txt"))
        zav = self.start()
        self.protect_by_keys(zav, source)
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
        Escape closes it, its first item is selected (Enter opens the
        version dialog), its access keys open the version dialog and exit.
        Alt+S in the version dialog, Enter on its message, Escape closes it."""
        zav = self.start()

        def popup(key):
            self.user.key(key)
            self.wait_until(lambda: self.user.popups(), "the popup of " + key)

        for key in ("shift+F10", "Menu"):
            with self.subTest(key=key):
                popup(key)
                self.user.key("Escape")
                self.wait_until(lambda: not self.user.popups(), "the popup's end")
                zav.wait_main("the main window after the popup")
                popup(key)
                self.user.key("Return")
                zav.wait_focus(ABOUT, what="the version dialog by Enter on the popup")
                self.user.key("Escape")
                zav.wait_main("the main window after the version dialog")
        popup("shift+F10")
        self.user.key("a")
        zav.wait_focus(ABOUT, what="the version dialog")
        self.user.key("alt+s")
        zav.wait_message()  # "現時点ではｼｽﾃﾑ情報を使用できません"
        self.user.key("Return")
        zav.wait_focus(ABOUT, what="the version dialog after its message")
        self.user.key("Escape")
        zav.wait_main("the main window after the version dialog")
        popup("shift+F10")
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

    def test_destroyed_main_window(self):
        """Another program destroys the main window: idle, zav ends at once;
        during a run's dialog, the run goes on through the keys to its file
        and its message, owned by no window, and zav ends after Enter on it."""
        zav = self.start()
        self.user.destroy(zav.main)
        self.assertEqual(0, zav.wait_end())
        for moment in (SAVE, PASSWORD):
            with self.subTest(moment=moment):
                name = "ascii %d.txt" % len(moment)
                source = self.put(name, read(DATA, "ascii.txt"))
                zav = self.start()
                main = zav.main

                def destroy(dialog, window):
                    if dialog == moment:
                        self.user.destroy(main)
                message = self.protect_by_keys(zav, source, destroy)  # "暗号化が完了しました。"
                self.assertNotEqual(main, self.user.transient_for(message))
                self.user.key("Return")
                self.assertEqual(0, zav.wait_end())
                self.assertSameBytes(read(DATA, "ascii.txt.zav"), self.get(name + ".zav"))

    @unittest.skipUnless(os.path.exists("/usr/bin/dbus-launch"),
                         "no dbus-launch here, which a bus would be started by")
    def test_no_session_bus(self):
        """A session without a bus (DBUS_SESSION_BUS_ADDRESS unset, nothing in
        XDG_RUNTIME_DIR): a whole run, the version dialog and its tool, and
        Exit start no bus. Nothing outlives zav, nothing is written in its
        home, and the tool gets the environment zav was given. (A bus that
        any other test's zav had started would show here too.)"""
        source = self.put("ascii.txt", read(DATA, "ascii.txt"))
        runtime = os.path.join(self.home, "..", "runtime")
        os.mkdir(runtime, 0o700)
        tools = os.path.join(self.home, "..", "tools")
        os.mkdir(tools)
        seen = os.path.join(tools, "environment")
        with open(os.path.join(tools, "hardinfo"), "w") as f:
            f.write("#!/bin/sh\n/usr/bin/env > '%s'\n" % seen)
        os.chmod(os.path.join(tools, "hardinfo"), 0o755)
        mark = "ZAV_TEST_MARK=%d.%d" % (os.getpid(), time.monotonic_ns())
        zav = self.start(path=tools, env={"DBUS_SESSION_BUS_ADDRESS": None,
                                          "XDG_RUNTIME_DIR": os.path.abspath(runtime),
                                          mark.split("=")[0]: mark.split("=")[1]})
        self.protect_by_keys(zav, source)
        self.user.key("Return")
        zav.wait_main("the main window after the run")
        self.user.key("Menu")
        self.wait_until(lambda: self.user.popups(), "the popup")
        self.user.key("a")
        zav.wait_focus(ABOUT, what="the version dialog")
        self.user.key("alt+s")
        self.wait_until(lambda: os.path.exists(seen) and os.path.getsize(seen), "the tool's start")
        zav.wait_focus(ABOUT, what="the version dialog after the tool's start")
        self.user.key("Escape")
        zav.wait_main("the main window after the version dialog")
        self.user.key("shift+F10")
        self.wait_until(lambda: self.user.popups(), "the popup")
        self.user.key("x")
        self.assertEqual(0, zav.wait_end())
        self.assertSameBytes(read(DATA, "ascii.txt.zav"), self.get("ascii.txt.zav"))

        def marked():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        variables = f.read().split(b"\0")
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        command = f.read().replace(b"\0", b" ").decode(errors="replace")
                except OSError:
                    continue
                if mark.encode() in variables:
                    found.append(command)
            return found
        # The tool itself may take a moment to end.
        deadline = time.monotonic() + 5
        while marked() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual([], marked())
        self.assertFalse(launched_bus(self.user))
        written = [os.path.relpath(os.path.join(top, name), self.home)
                   for top, folders, files in os.walk(self.home) for name in folders + files]
        self.assertEqual([], written)
        with open(seen) as f:
            self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", f.read())

    @unittest.skipUnless(os.environ.get("ZAV_XDND_DROP"), "no drop source (ZAV_XDND_DROP)")
    def test_keys_typed_at_once_after_a_large_drop(self):
        """A drop of 128 MiB, read whole before the Save dialog: both
        passwords typed the moment the password dialog holds the focus are
        taken whole (the check block at the file's start is the one of the
        golden file protected with that password), no key is lost."""
        source = self.path("large.bin")
        with open(source, "wb") as f:
            f.truncate(128 << 20)
        zav = self.start()
        subprocess.run([os.environ["ZAV_XDND_DROP"], "--window", str(zav.main), source],
                       check=True)
        zav.wait_focus(SAVE, what="the Save dialog after the drop")
        self.user.key("Return")
        self.type_passwords(zav, GOLDEN["ascii"], twice=True)
        zav.wait_message()  # "暗号化が完了しました。", not the empty password's
        self.user.key("Return")
        zav.wait_main("the main window after the run")
        with open(self.path("large.bin.zav"), "rb") as f:
            start = f.read(36)
            f.seek(0, os.SEEK_END)
            size = f.tell()
        self.assertSameBytes(read(DATA, "ascii.txt.zav")[:36], start)
        self.assertEqual((128 << 20) + 36, size)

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
