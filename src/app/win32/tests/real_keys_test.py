#!/usr/bin/python3
"""zav.exe under wine's X driver, with openbox on an X server of the test's
own, driven through the server's keyboard (XTest) as a user drives it: every
window that comes holds the keyboard focus, and the keys the guides promise
do what they say. The files written are compared byte for byte with the
golden ones.

Usage: real_keys_test.py ZAV_EXE TEST_DATA_DIR WORK_DIR [TEST...]
The wine prefix is WORK_DIR/prefix, made when missing. Exits with 77
(skipped) when the X tools or python3-xlib are missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "src", "testing"))

for tool in ("Xvfb", "openbox", "wine", "wineserver"):
    if shutil.which(tool) is None:
        print("skipped: %s is missing" % tool)
        sys.exit(77)
try:
    from x_user import Failure, XUser
except ImportError:
    print("skipped: python3-xlib is missing")
    sys.exit(77)
from zav_testing import FolderTest, load_golden, read, window_text  # noqa: E402

EXE, DATA, WORK = (os.path.abspath(p) for p in sys.argv[1:4])

# The rest on an X server of its own, with the prefix drawing there.
if not os.environ.get("ZAV_REAL_KEYS_DISPLAY"):
    os.environ.update(ZAV_REAL_KEYS_DISPLAY="1", WINEPREFIX=os.path.join(WORK, "prefix"),
                      WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    os.makedirs(WORK, exist_ok=True)
    os.execv(os.path.join(ROOT, "tools", "with_display.sh"),
             ["with_display.sh", "--x", "--wine", "--screen", "1024x768",
              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

# A file whose pass lasts long enough to be stopped, sparse, so that it
# costs no disk.
LARGE = 256 << 20


# The windows as the X server names them: by their captions, which are all
# the X server knows of them (wine gives every window of the program the
# same class). Message boxes carry the application's title.
CAPTIONS = {
    "main": window_text("dialogs::text::kAppTitle"),
    "message": window_text("dialogs::text::kAppTitle"),
    "open": window_text("app::text::kOpenTitle"),
    "save": window_text("runs::text::kSaveTitle"),
    "password": window_text("dialogs::text::kPasswordTitle"),
    "progress": window_text("dialogs::text::kProgressTitle"),
    "about": window_text("dialogs::text::kAboutTitle"),
    "popup": "",
}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def dotted_lines(picture, length=100):
    """The rows of the picture that hold a dotted line of at least `length`
    pixels: each pixel unlike its neighbour and like the one after it."""
    rows = []
    for y, row in enumerate(picture):
        run = 0
        for x in range(2, len(row)):
            run = run + 1 if row[x] != row[x - 1] and row[x] == row[x - 2] else 0
            if run >= length:
                rows.append(y)
                break
    return rows


class Frozen:
    """The program's process stopped (SIGSTOP) while the test looks, let run
    a few milliseconds at a time: a slow machine, on which a key pressed the
    moment a window holds the focus lands while the window is still up."""

    def __init__(self, pid):
        self.pid = pid
        os.kill(pid, signal.SIGSTOP)

    def step(self):
        os.kill(self.pid, signal.SIGCONT)
        time.sleep(0.002)
        os.kill(self.pid, signal.SIGSTOP)

    def release(self):
        os.kill(self.pid, signal.SIGCONT)


class ZavTest(FolderTest):
    """One zav.exe for each test, started as from a file manager (with the
    arguments the test gives): its main window comes up, and holds the
    keyboard focus when no file is to be opened at once."""

    def arguments(self):
        return []

    def setUp(self):
        # Short names of the keyboard's own characters, typed in the Open dialog.
        super().setUp()
        self.user = XUser("zav.exe")
        arguments = self.arguments()
        self.zav = subprocess.Popen(["wine", EXE] + arguments, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end)
        self.main = self.user.opened([], "the main window", timeout=30, title=CAPTIONS["main"])
        if not arguments:
            self.user.focused(self.main, "the main window")

    def end(self):
        """The program ends, also when a test failed before it had."""
        if self.zav.poll() is None:
            self.zav.kill()
            self.zav.wait()
        # The next test's program finds the screen without this one's windows.
        self.user.wait(lambda: not self.user.windows(), "zav.exe's windows did not go")

    def golden(self, name):
        """A golden file, its password (typed at this keyboard) and the
        protected file it makes under code page 932."""
        for row_name, password, protects, _ in load_golden(DATA):
            if row_name == name:
                self.assertIn(932, protects)
                return read(DATA, name + ".txt"), password, read(DATA, name + ".txt.zav")
        self.fail("no golden file " + name)

    # What the user does, each step checked as the user sees it.

    def comes(self, kind, what, before=None):
        """The window of this kind that was not among `before` (only the main
        window when not given), once it holds the focus."""
        window = self.user.opened([self.main] if before is None else before, what,
                                  title=CAPTIONS[kind])
        self.user.focused(window, what)
        return window

    def answer(self, window, what, *keys):
        """Presses the keys in the window and waits for it to go."""
        self.user.key(*keys)
        self.user.gone(window, what)

    def message(self, what, before=None):
        """The message box that comes, closed with Enter."""
        self.answer(self.comes("message", what, before), what, "Return")

    def back_to_main(self):
        """Once a run has ended, the main window alone, with the focus."""
        self.user.wait(lambda: self.user.windows() == [self.main],
                       "the main window did not come back alone: %r" % self.user.windows())
        self.user.focused(self.main, "the main window, back")

    def open(self, path):
        """Ctrl+O, the file's name typed in the Open dialog, and Enter."""
        self.user.key("ctrl+o")
        dialog = self.comes("open", "the Open dialog")
        self.user.type(windows_path(path))
        self.answer(dialog, "the Open dialog", "Return")

    def save(self):
        """Enter in the Save dialog: its proposal is taken."""
        self.answer(self.comes("save", "the Save dialog"), "the Save dialog", "Return")

    def password(self, *typed, what="the password dialog"):
        """Both boxes (or the one) typed, Tab between them, then Enter."""
        dialog = self.comes("password", what)
        for i, text in enumerate(typed):
            if i:
                self.user.key("Tab")
            self.user.type(text)
        self.user.key("Return")
        return dialog


class RealKeysTest(ZavTest):
    def test_protect_with_keys(self):
        plain, password, protected = self.golden("ascii")
        source = self.put("ascii.txt", plain)
        self.open(source)
        self.save()
        # Two different passwords first: the message, then the password box
        # has the focus with its text selected, so that typing replaces it.
        dialog = self.password("one", "two")
        self.message("the mismatch message", [self.main, dialog])
        self.user.focused(dialog, "the password dialog, after the mismatch")
        self.user.type(password)
        self.user.key("Tab")
        self.user.type(password)
        self.user.key("Return")
        self.user.gone(dialog, "the password dialog")
        self.message("the completion message")
        self.back_to_main()
        self.assertSameBytes(protected, self.get("ascii.txt.zav"))
        self.assertEqual(["ascii.txt", "ascii.txt.zav"], self.names())

    def test_restore_with_keys(self):
        plain, password, protected = self.golden("chunks")
        source = self.put("chunks.txt.zav", protected)
        self.open(source)
        # A wrong password is told, and asked again.
        self.password("wrong")
        self.message("the wrong password's message")
        self.password(password, what="the password dialog, again")
        self.message("the completion message")
        self.save()
        self.back_to_main()
        self.assertSameBytes(plain, self.get("chunks.txt"))
        self.assertEqual(["chunks.txt", "chunks.txt.zav"], self.names())

    def test_a_refusal_answered_with_enter(self):
        # An empty file is refused before any dialog.
        self.open(self.put("empty.txt", b""))
        self.message("the empty file's message")
        self.back_to_main()
        self.assertEqual(["empty.txt"], self.names())

    # Space and Enter on the focused stop button: the run stops, and nothing
    # is written beside the source.
    def test_space_on_the_stop_button(self):
        self.stop_with("space")

    def test_enter_on_the_stop_button(self):
        self.stop_with("Return")

    def stop_with(self, key):
        source = self.put("large.bin", b"")
        os.truncate(source, LARGE)
        self.open(source)
        self.save()
        self.password("stop", "stop")
        frozen = Frozen(self.user.pid(self.main))
        try:
            progress = self.pass_window(frozen)
            self.user.key(key)
        finally:
            frozen.release()
        self.user.gone(progress, "the progress window, stopped")
        self.message("the stop message")
        self.back_to_main()
        self.assertEqual(["large.bin"], self.names())

    def pass_window(self, frozen):
        """The progress window, as soon as it holds the focus, with the
        program stopped."""
        progress = None
        end = time.monotonic() + 30
        while time.monotonic() < end:
            frozen.step()
            shown = [w for w in self.user.windows() if self.user.title(w) == CAPTIONS["progress"]]
            if progress is None and shown:
                progress = shown[0]
            if progress is not None and self.user.focus() == progress:
                return progress
            if progress is not None and progress not in shown:
                raise Failure("the progress window went without holding the keyboard focus: "
                              "%s had it" % self.user.describe_focus())
        raise Failure("the progress window did not come, or never held the keyboard focus: "
                      "%s has it" % self.user.describe_focus())

    def test_keys_typed_at_once_after_a_large_drop(self):
        # A drop of 128 MiB through XDND, as a Linux file manager drops it,
        # read whole before the Save dialog: both passwords typed the moment
        # the password dialog holds the focus are taken whole (the check
        # block at the file's start is the golden file's of that password).
        drop = os.path.join(WORK, "xdnd_drop")
        if shutil.which("cc") is None or not os.path.exists("/usr/include/X11/Xlib.h"):
            self.skipTest("no C compiler or Xlib headers for the drop source")
        subprocess.run(["cc", "-O1", "-o", drop, os.path.join(ROOT, "tests", "desktop", "xdnd_drop.c"),
                        "-lX11"], check=True)
        _, password, protected = self.golden("ascii")
        source = self.put("large.bin", b"")
        os.truncate(source, 128 << 20)
        subprocess.run([drop, "--window", str(self.main), source], check=True)
        self.save()
        dialog = self.password(password, password)
        self.user.gone(dialog, "the password dialog")
        self.message("the completion message")
        self.back_to_main()
        with open(self.path("large.bin.zav"), "rb") as f:
            start = f.read(36)
            f.seek(0, os.SEEK_END)
            size = f.tell()
        self.assertSameBytes(protected[:36], start)
        self.assertEqual((128 << 20) + 36, size)

    def test_the_label_shows_its_focus(self):
        # Once the keyboard is used, the label with the focus shows the
        # dotted focus rectangle: at least its top and bottom lines.
        self.user.key("Tab")
        self.user.wait(lambda: len(dotted_lines(self.user.picture(self.main))) >= 2,
                       "no dotted focus rectangle on the main window", timeout=5)

    def test_popup_and_version_dialog_with_keys(self):
        # Shift+F10 and the Menu key open the popup at the focused label; the
        # keyboard stays with the main window, whose menu takes the keys.
        for chord in ("shift+F10", "Menu"):
            with self.subTest(chord=chord):
                self.user.key(chord)
                popup = self.user.opened([self.main], "the popup from " + chord,
                                         title=CAPTIONS["popup"])
                self.user.focused(self.main, "the main window, under its popup")
                self.answer(popup, "the popup", "Escape")
                self.user.focused(self.main, "the main window, the popup closed")
                # Its first item is selected: Enter chooses the version entry.
                self.user.key(chord)
                self.user.opened([self.main], "the popup from " + chord, title=CAPTIONS["popup"])
                self.user.key("Return")
                about = self.comes("about", "the version dialog, by Enter on the popup")
                self.answer(about, "the version dialog", "Escape")
                self.user.focused(self.main, "the main window, the version dialog closed")
        # The version entry by its access key. Alt+S asks for the tool,
        # which this prefix lacks: the message, then the dialog holds the
        # focus again, and Escape closes it.
        self.user.key("Menu")
        self.user.opened([self.main], "the popup", title=CAPTIONS["popup"])
        self.user.key("a")
        about = self.comes("about", "the version dialog")
        self.user.key("alt+s")
        self.message("the version dialog's message", [self.main, about])
        self.user.focused(about, "the version dialog, after its message")
        self.answer(about, "the version dialog", "Escape")
        self.user.focused(self.main, "the main window, the version dialog closed")
        # Exit by its access key ends the program.
        self.user.key("shift+F10")
        self.user.opened([self.main], "the popup", title=CAPTIONS["popup"])
        self.user.key("x")
        self.assertEqual(0, self.zav.wait(timeout=30))


class CommandLineTest(ZavTest):
    """A file named on the command line, as Explorer's "Open with" names it
    (wine puts a name with a blank in double quotes): its run begins as the
    window comes up, and the Save dialog holds the keyboard focus."""

    def arguments(self):
        self.source = self.put("from the command line.txt", b"opened")
        return [windows_path(self.source)]

    def test_the_first_dialog_holds_the_focus(self):
        self.answer(self.comes("save", "the Save dialog"), "the Save dialog", "Escape")
        self.back_to_main()
        self.assertEqual(["from the command line.txt"], self.names())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2, warnings="ignore")
