#!/usr/bin/python3
"""One run of zav.exe on the X server as a user makes it, timed as the user sees it.

  win32_x_run.py protect TARGET SIZE -- COMMAND...
  win32_x_run.py restore TARGET SIZE -- COMMAND...

COMMAND starts zav.exe with the source on its command line (under wine, on
the X server of DISPLAY, with a window manager). The keys go through the X
server (XTest) to the window that the window manager has made active, and a
window counts as shown once the window manager lists it (_NET_CLIENT_LIST).

protect: Enter in the Save dialog (its proposal), the password twice, then
  Enter on OK; prints the seconds from that Enter to the completion message.
restore: the password, Enter on OK, then Enter on the completion message and
  Enter in the Save dialog; prints the seconds from OK to the message and
  from Enter in the Save dialog to TARGET standing complete (SIZE bytes: the
  output appears under its name only once it is whole and flushed).

Either way the message is answered and the main window closed, and the
program must end. Exit status 1 with a reason when a step does not come.
Uses python3-xlib.
"""
import os
import select
import subprocess
import sys
import time

from Xlib import X, XK, display
from Xlib.ext import xtest
from Xlib.protocol import event

PASSWORD = "benchmark"
SAVE_TITLE = "ファイル名を指定"
PASSWORD_TITLE = "ﾊﾟｽﾜｰﾄﾞ"
APP_TITLE = "ZAV"
PATIENCE = 60.0  # seconds for any one step


class Fail(Exception):
    pass


class Desktop:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.PropertyChangeMask)
        self.client_list = self.d.intern_atom("_NET_CLIENT_LIST")
        self.active = self.d.intern_atom("_NET_ACTIVE_WINDOW")
        self.name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.seen = set(self.clients())

    def clients(self):
        prop = self.root.get_full_property(self.client_list, X.AnyPropertyType)
        return list(prop.value) if prop else []

    def title(self, wid):
        try:
            prop = self.d.create_resource_object("window", wid).get_full_property(
                self.name, self.utf8)
        except Exception:  # gone meanwhile
            return None
        if not prop:
            return None
        value = prop.value
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else value

    def wait_window(self, title, what):
        """The next window with this title that the manager lists, and when it came."""
        deadline = time.monotonic() + PATIENCE
        while True:
            for wid in self.clients():
                if wid in self.seen:
                    continue
                name = self.title(wid)
                if name is None:
                    continue  # not named yet: looked at again on the next change
                self.seen.add(wid)
                if name == title:
                    return wid, time.monotonic()
            self.wait_event(deadline, what)

    def wait_event(self, deadline, what):
        """Until the next event, or a look now and then without one."""
        if not self.d.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                raise Fail(f"{what} did not come")
            select.select([self.d], [], [], min(left, 0.05))
        while self.d.pending_events():
            self.d.next_event()

    def activate(self, wid):
        """Asks the manager to activate the window, as a click would, and waits for it."""
        window = self.d.create_resource_object("window", wid)
        message = event.ClientMessage(window=window, client_type=self.active,
                                      data=(32, [2, X.CurrentTime, 0, 0, 0]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask |
                             X.SubstructureNotifyMask)
        self.d.flush()
        deadline = time.monotonic() + PATIENCE
        while True:
            prop = self.root.get_full_property(self.active, X.AnyPropertyType)
            if prop and prop.value and prop.value[0] == wid:
                break
            if time.monotonic() > deadline:
                raise Fail("a window could not be activated")
            time.sleep(0.01)
        time.sleep(0.3)  # wine gives the focus to the window's control meanwhile

    def key(self, keysym_name, modifier=None):
        keys = [self.d.keysym_to_keycode(XK.string_to_keysym(keysym_name))]
        if modifier:
            keys.insert(0, self.d.keysym_to_keycode(XK.string_to_keysym(modifier)))
        for code in keys:
            xtest.fake_input(self.d, X.KeyPress, code)
        for code in reversed(keys):
            xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def type(self, text):
        for character in text:
            self.key(character)
            time.sleep(0.01)


def complete(path, size, deadline):
    while True:
        try:
            if os.stat(path).st_size == size:
                return time.monotonic()
        except FileNotFoundError:
            pass
        if time.monotonic() > deadline:
            raise Fail("the output did not become complete")
        time.sleep(0.001)


def run(mode, target, size, command):
    desktop = Desktop()
    program = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        main, _ = desktop.wait_window(APP_TITLE, "the main window")
        figures = []
        if mode == "protect":
            save, _ = desktop.wait_window(SAVE_TITLE, "the Save dialog")
            desktop.activate(save)
            desktop.key("Return")
        password, _ = desktop.wait_window(PASSWORD_TITLE, "the password dialog")
        desktop.activate(password)
        desktop.type(PASSWORD)
        if mode == "protect":
            desktop.key("Tab")
            desktop.type(PASSWORD)
        ok = time.monotonic()
        desktop.key("Return")
        box, shown = desktop.wait_window(APP_TITLE, "the completion message")
        figures.append(shown - ok)
        if mode == "protect" and os.stat(target).st_size != size:
            raise Fail("the protected file is not whole")
        desktop.activate(box)
        desktop.key("Return")
        if mode == "restore":
            save, _ = desktop.wait_window(SAVE_TITLE, "the Save dialog")
            desktop.activate(save)
            pressed = time.monotonic()
            desktop.key("Return")
            figures.append(complete(target, size, pressed + PATIENCE) - pressed)
        desktop.activate(main)
        desktop.key("F4", "Alt_L")
        program.wait(timeout=PATIENCE)
    finally:
        if program.poll() is None:
            program.kill()
    print(" ".join(f"{f:.3f}" for f in figures))


def main(argv):
    if len(argv) < 5 or argv[0] not in ("protect", "restore") or argv[3] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    try:
        run(argv[0], argv[1], int(argv[2]), argv[4:])
    except (Fail, subprocess.TimeoutExpired) as failure:
        print(f"win32_x_run.py: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
