"""What the Python tests share, written once: a folder of each test's own,
byte comparisons that say where two files part, the golden files of
tests/data, a program on a pseudo-terminal, waits with a deadline, and the
texts the windows show, read from the headers that own them.

    sys.path.insert(0, os.path.join(ROOT, "src", "testing"))
    import zav_testing

Standard library only: the X server's user is tests/desktop/x_user.py.
"""
import os
import pty
import re
import select
import shutil
import signal
import tempfile
import termios
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


# The golden protected files of tests/data, as tests/data/golden.tsv lists
# them (the C++ tests read the same list, testing/golden.h).

def load_golden(folder):
    """(name, password, protects, same) of each golden file: NAME.txt
    protected with PASSWORD is NAME.txt.zav; `protects` lists the code pages
    whose protecting rule makes exactly those bytes (932 on Linux), and
    `same` is another password that opens it, or None."""
    rows = []
    with open(os.path.join(folder, "golden.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, password, protects, same = line.rstrip("\n").split("\t")
                pages = [] if protects == "-" else [int(page) for page in protects.split()]
                rows.append((name, password, pages, None if same == "-" else same))
    return rows


def read(folder, name):
    """A file of the data folder, byte for byte."""
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


# Byte comparisons whose failure says where the buffers part, as the C++
# tests' do (testing/byte_difference.h): the sizes, the first differing
# offset and the bytes around it, instead of two dumps of the whole.

WHOLE = 32  # buffers up to this size are shown whole
AROUND = 8  # elsewhere this many bytes before the difference, and as many from it


def _size(data):
    return f"{len(data)} byte" + ("" if len(data) == 1 else "s")


def _around(data, start, at):
    hex_part, text_part = [], ""
    for i in range(start, min(at + AROUND, len(data))):
        byte = data[i]
        shown = chr(byte) if 0x20 <= byte < 0x7F else "."
        hex_part.append(f"[{byte:02x}]" if i == at else f"{byte:02x}")
        text_part += f"[{shown}]" if i == at else shown
    if at == len(data):
        hex_part.append("[end]")
        text_part += "[end]"
    return f"at {start}: {' '.join(hex_part)}  {text_part}"


def byte_difference(a, b, a_name="expected", b_name="actual"):
    """None where `a` and `b` hold the same bytes; otherwise a few lines that
    give both sizes and the first offset at which they differ, and show the
    bytes around it in both, or both whole where they are short."""
    a, b = bytes(a), bytes(b)
    if a == b:
        return None
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    message = f"{a_name} and {b_name} first differ at offset {at} (0x{at:x})"
    for name, data in ((a_name, a), (b_name, b)):
        if at == len(data):
            message += f", where {name} ends"
    message += ":\n"
    width = max(len(a_name), len(b_name))
    size_width = max(len(_size(a)), len(_size(b)))
    whole = len(a) <= WHOLE and len(b) <= WHOLE
    start = at - min(at, AROUND)
    for name, data in ((a_name, a), (b_name, b)):
        shown = repr(data) if whole else _around(data, start, at)
        message += f"  {name:<{width}}  {_size(data):<{size_width}}  {shown}\n"
    return message


class TestCase(unittest.TestCase):
    """unittest's TestCase with the byte comparisons."""

    def assertSameBytes(self, expected, actual, msg=None):
        difference = byte_difference(expected, actual)
        if difference is not None:
            difference = difference.rstrip("\n")
            self.fail(f"{msg}: {difference}" if msg else difference)

    def assertOtherBytes(self, first, second, msg=None):
        if bytes(first) == bytes(second):
            same = f"both are the same {_size(first)}"
            if len(first) <= WHOLE:
                same += f": {bytes(first)!r}"
            self.fail(f"{msg}: {same}" if msg else same)


class FolderTest(TestCase):
    """A test with a fresh folder of its own, self.dir, removed afterwards."""

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix=f"zav-{type(self).__name__}-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def put(self, name, data):
        """Writes the bytes to the folder's file `name`; its path."""
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def names(self):
        return sorted(os.listdir(self.dir))

    def empty(self):
        """The folder as it was made, for the next case of a test."""
        for name in os.listdir(self.dir):
            path = self.path(name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)


# Waits. A deadline guards against a hang; it is no measure of speed.

def until(ready, what, patience=60, step=0.01):
    """The first true value of ready(), asked every `step` seconds; after
    `patience` seconds an AssertionError that names `what`."""
    deadline = time.monotonic() + patience
    while True:
        got = ready()
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not come within {patience} s")
        time.sleep(step)


class Terminal:
    """A program on a new pseudo-terminal, started in the folder `cwd` with
    `env` added to its environment (and SIGHUP ignored where asked), and
    everything the terminal has shown, in self.screen."""

    def __init__(self, argv, cwd, env=None, ignore_hangup=False, patience=60):
        self.patience = patience
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.environ.update(env or {})
                if ignore_hangup:
                    signal.signal(signal.SIGHUP, signal.SIG_IGN)
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)  # never back into the tests
        self.screen = b""
        self.status = None

    def pump(self, timeout):
        """Reads what the terminal shows within `timeout` seconds: False once
        it has ended (nothing holds it open any more), True otherwise."""
        if self.fd < 0:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # EIO: nothing has the terminal open any more
            data = b""
        self.screen += data
        return bool(data)

    def echo(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def wait_for(self, what, ready):
        """Reads the terminal until ready() holds; an AssertionError with
        the screen where it does not in time or the terminal ends first."""
        deadline = time.monotonic() + self.patience
        while not ready():
            if time.monotonic() > deadline or not self.pump(0.05):
                raise AssertionError(f"no {what}: {self.screen!r}")

    def type(self, data):
        os.write(self.fd, data)

    def hang_up(self):
        """The terminal goes away, as when its window is closed."""
        os.close(self.fd)
        self.fd = -1

    def wait(self):
        """The program's exit code, or minus the signal that ended it, reading
        the terminal meanwhile; killed, and an AssertionError, after the
        patience."""
        deadline = time.monotonic() + self.patience
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
            elif time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                raise AssertionError(f"did not end: {self.screen!r}")
            else:
                self.pump(0.05)
        return self.status

    def finish(self):
        """Reads all the terminal shows until it ends, then the exit code as
        wait() gives it; the terminal is closed."""
        deadline = time.monotonic() + self.patience
        while time.monotonic() < deadline and self.pump(0.5):
            pass
        status = self.wait()
        self.close()
        return status

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


# The texts the windows show, from the headers that own them, so that a test
# finds a window by its caption without spelling it again.

HEADERS = {
    "dialogs": os.path.join("src", "dialogs", "dialogs.h"),
    "runs": os.path.join("src", "runs", "runs.h"),
    "app": os.path.join("src", "app", "main_window.h"),
}
_texts = {}


def read_texts(path):
    """The texts of the header's namespace text, by their names ("kSaveTitle")."""
    with open(path, encoding="utf-8") as f:
        header = f.read()
    block = re.search(r"namespace text \{(.*?)\}  // namespace text", header, re.S)
    if block is None:
        raise ValueError(f"{path} has no namespace text")
    texts = {}
    literal = r'"(?:[^"\\]|\\.)*"'
    for name, literals in re.findall(rf"constexpr std::string_view (k\w+) =\s*((?:{literal}\s*)+);",
                                     block.group(1)):
        text = "".join(piece[1:-1] for piece in re.findall(literal, literals))
        if "\\" in text:
            raise ValueError(f"{path}: {name} has an escape, which this does not read")
        texts[name] = text
    return texts


def window_text(name):
    """The text of `name` as the code names it, "runs::text::kSaveTitle"."""
    space, separator, constant = name.partition("::text::")
    if not separator or space not in HEADERS:
        raise KeyError(f"{name}: not a text of {', '.join(HEADERS)}")
    if space not in _texts:
        _texts[space] = read_texts(os.path.join(ROOT, HEADERS[space]))
    if constant not in _texts[space]:
        raise KeyError(f"{name}: not in {HEADERS[space]}")
    return _texts[space][constant]
