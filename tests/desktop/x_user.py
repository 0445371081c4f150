"""The user at an X server, for the tests that drive a program's windows as a
user does: which of its windows are up, which one holds the keyboard focus,
what a window shows, and keys pressed and text typed through the server's
own input (XTest), so that they reach whatever window the server gives them
to, as a keyboard's do.

    user = XUser("zav.exe")            # the windows whose WM_CLASS says so
    before = user.windows()
    user.key("ctrl+o")
    dialog = user.opened(before, "the Open dialog")
    user.focused(dialog, "the Open dialog")
    user.type("Z:\\\\tmp\\\\a.txt"); user.key("Return")

Every wait ends after a timeout with a Failure that names what did not come
and which window holds the focus instead. Uses python3-xlib.
"""
import time

from Xlib import X, XK, Xatom, display, error
from Xlib.ext import xtest

MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}


class Failure(Exception):
    """What the user saw go wrong."""


class XUser:
    def __init__(self, wm_class, timeout=20.0):
        self.d = display.Display()
        if not self.d.has_extension("XTEST"):
            raise Failure("the X server has no XTEST extension")
        self.root = self.d.screen().root
        self.wm_class = wm_class
        self.timeout = timeout
        self._atoms = {}

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.d.intern_atom(name)
        return self._atoms[name]

    def window(self, wid):
        return self.d.create_resource_object("window", wid)

    def _of_class(self, window):
        try:
            names = window.get_wm_class()
        except error.XError:
            return False
        return names is not None and self.wm_class in names

    def _clients(self):
        """The program's top-level windows: children of the root (menus and
        other windows the manager leaves alone) and of the manager's frames."""
        found = []
        try:
            tops = self.root.query_tree().children
        except error.XError:
            return found
        for top in tops:
            if self._of_class(top):
                found.append(top)
                continue
            try:
                found.extend(c for c in top.query_tree().children if self._of_class(c))
            except error.XError:
                pass
        return found

    def windows(self):
        """The ids of the program's windows that are on screen now."""
        shown = []
        for w in self._clients():
            try:
                if w.get_attributes().map_state == X.IsViewable:
                    shown.append(w.id)
            except error.XError:
                pass
        return shown

    def title(self, wid):
        try:
            prop = self.window(wid).get_full_property(self.atom("_NET_WM_NAME"),
                                                      self.atom("UTF8_STRING"))
        except error.XError:
            return ""
        return prop.value.decode("utf-8", "replace") if prop else ""

    def pid(self, wid):
        prop = self.window(wid).get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
        return int(prop.value[0]) if prop else None

    def override_redirect(self, wid):
        return bool(self.window(wid).get_attributes().override_redirect)

    def focus(self):
        """The program's window that holds the X keyboard focus, or None when
        the focus is elsewhere (the window manager's own window, another
        program, nowhere)."""
        focus = self.d.get_input_focus().focus
        if not hasattr(focus, "id"):  # None or PointerRoot
            return None
        window = focus
        while window is not None and window.id != self.root.id:
            if self._of_class(window):
                return window.id
            try:
                window = window.query_tree().parent
            except error.XError:
                return None
        return None

    def active(self):
        """The window the manager calls active (_NET_ACTIVE_WINDOW)."""
        prop = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        return int(prop.value[0]) if prop and len(prop.value) else None

    def describe_focus(self):
        focus = self.d.get_input_focus().focus
        if not hasattr(focus, "id"):
            return "no window"
        held = self.focus()
        if held is not None:
            return "window 0x%x (%r)" % (held, self.title(held))
        return "window 0x%x, not the program's" % focus.id

    def picture(self, wid):
        """The window's pixels as the server shows them, rows of 0xRRGGBB
        values (the window must not be covered)."""
        window = self.window(wid)
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        if isinstance(data, str):
            data = data.encode("latin-1")
        per_row = len(data) // geometry.height
        step = per_row // geometry.width
        if step != 4:
            raise Failure("a picture of %d bytes a pixel, not 4" % step)
        return [[int.from_bytes(data[y * per_row + x * 4:y * per_row + x * 4 + 3], "little")
                 for x in range(geometry.width)] for y in range(geometry.height)]

    # Waiting for what the program does.

    def wait(self, condition, what, timeout=None):
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            got = condition()
            if got:
                return got
            if time.monotonic() >= end:
                raise Failure(what)
            time.sleep(0.02)

    def opened(self, before, what, timeout=None, title=None):
        """A window of the program on screen that was not among `before`
        (with this title, when given)."""
        def new():
            now = [w for w in self.windows()
                   if w not in before and (title is None or self.title(w) == title)]
            return now[-1] if now else None
        return self.wait(new, "%s did not come" % what, timeout)

    def focused(self, wid, what, timeout=5.0):
        """Waits until the window holds the X keyboard focus."""
        try:
            return self.wait(lambda: self.focus() == wid, "", timeout)
        except Failure:
            raise Failure("%s does not hold the keyboard focus: %s has it" %
                          (what, self.describe_focus())) from None

    def gone(self, wid, what, timeout=None):
        self.wait(lambda: wid not in self.windows(), "%s did not go" % what, timeout)

    # The keyboard.

    def _keycode(self, keysym, name):
        for code, index in self.d.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return code, index == 1
        raise Failure("no key of this keyboard gives %r" % name)

    def _press(self, codes):
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
        for code in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()
        time.sleep(0.01)

    def key(self, *chords):
        """Presses each chord in turn ("Return", "ctrl+o", "shift+F10",
        "Menu", "alt+s"): its keys down in order, then up in reverse."""
        for chord in chords:
            codes = []
            for part in chord.split("+"):
                name = MODIFIERS.get(part.lower(), part)
                keysym = XK.string_to_keysym(name)
                if keysym == X.NoSymbol and len(name) == 1:
                    keysym = ord(name)
                if keysym == X.NoSymbol:
                    raise Failure("no key named %r" % part)
                code, shifted = self._keycode(keysym, part)
                if shifted:
                    codes.append(self._keycode(XK.string_to_keysym("Shift_L"), "Shift")[0])
                codes.append(code)
            self._press(codes)

    def type(self, text):
        """Types text of the keyboard's own characters, one key a character."""
        for char in text:
            code, shifted = self._keycode(ord(char), char)
            shift = self._keycode(XK.string_to_keysym("Shift_L"), "Shift")[0]
            self._press([shift, code] if shifted else [code])
