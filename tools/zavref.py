#!/usr/bin/env python3
"""An independent model of the .zav format in plain Python, written from
docs/FORMAT.md and kept apart from the C++ code; it shares only the data of
the code page tables (src/digest/cp932_table.inc, cp1252_table.inc). It
produced the golden files under tests/data (listed in tests/data/golden.tsv)
and the expected digests of the tests; rerunning it must reproduce them byte
for byte.

    python3 tools/zavref.py digest TEXT          # DigestHex of TEXT
    python3 tools/zavref.py keytext PASSWORD [CODE_PAGE]
        # the key text a new file gets, on Linux (CODE_PAGE 0, the default)
        # or on a Windows of that ANSI code page (932 or 1252)
    python3 tools/zavref.py encrypt PASSWORD IN OUT [CODE_PAGE]
    python3 tools/zavref.py decrypt PASSWORD IN OUT [CODE_PAGE]
    python3 tools/zavref.py golden DIR           # rewrite the golden files
    python3 tools/zavref.py crosscheck ZAV_CLI [CASES]
        # random files and passwords (Japanese and Latin ones too) through
        # this model and zav-cli, both ways; ZAVREF_SEED repeats a run
"""
import hashlib
import os
import re
import sys

MASK64 = (1 << 64) - 1
HERE = os.path.dirname(os.path.abspath(__file__))

# --- character codes ----------------------------------------------------------

def _load_table(name):
    # The C++ build's own tables (Windows' conversion, tools/gen_codepage.sh),
    # so the codes have one owner; a unit they leave out has no code.
    with open(os.path.join(HERE, "..", "src", "digest", name), encoding="ascii") as f:
        pairs = re.findall(r"\{0x([0-9A-F]{4}), (-?\d+)\}", f.read())
    return {int(unit, 16): int(code) for unit, code in pairs}


CP932 = _load_table("cp932_table.inc")
CP1252 = _load_table("cp1252_table.inc")
TABLES = {932: CP932, 1252: CP1252}

# The forms other input methods type, and the forms code page 932 has.
TWINS = {0x301C: 0xFF5E, 0x2016: 0x2225, 0x2212: 0xFF0D, 0x2014: 0x2015}


def ansi_code(unit):
    return CP932.get(unit, 63)


def utf16_units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def codes(text, table, twins=False, question_marks=False):
    """One code per UTF-16 unit, or None when a unit has no code (unless it
    counts as "?")."""
    out = []
    for unit in utf16_units(text):
        if twins:
            unit = TWINS.get(unit, unit)
        if unit in table:
            out.append(table[unit])
        elif question_marks:
            out.append(63)
        else:
            return None
    return out


# A rule: (code page of the table, twins, "?" for a unit without a code). The
# model has the tables of 932 and 1252; a Windows system's own conversion is
# its code page's table. Code page 0 is a system without one (Linux).
def protecting_rule(code_page):
    if code_page in (0, 65001):
        return (932, True, False)
    return (code_page, code_page == 932, False)


def restoring_rules(code_page):
    rules = [] if code_page in (0, 65001) else [protecting_rule(code_page)]
    return rules + [(932, True, False), (932, False, True), (1252, False, False)]


def key_of_codes(cs):
    return digest_hex(digest_hex_codes(cs))


def protect_key(password, code_page=0):
    """The key text of a new file, or None: the password is refused."""
    page, twins, marks = protecting_rule(code_page)
    cs = codes(password, TABLES[page], twins, marks)
    return None if cs is None else key_of_codes(cs)


def restore_keys(password, code_page=0):
    """The key texts a stored file is tried with, in order, each once."""
    keys = []
    for page, twins, marks in restoring_rules(code_page):
        cs = codes(password, TABLES[page], twins, marks)
        if cs is not None and key_of_codes(cs) not in keys:
            keys.append(key_of_codes(cs))
    return keys

# --- MD5 over character codes -----------------------------------------------

S = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
K = [int(abs(__import__("math").sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


def rotl(x, s):
    return ((x << s) | (x >> (32 - s))) & 0xFFFFFFFF


def transform(state, block):
    # Each element sign-extended to 32 bits, shifted by 8k, joined with OR.
    x = []
    for i in range(16):
        w = 0
        for k in range(4):
            w |= ((block[4 * i + k] & 0xFFFFFFFF) << (8 * k)) & 0xFFFFFFFF
        x.append(w)
    a, b, c, d = state
    for i in range(64):
        if i < 16:
            f, g = (b & c) | (~b & d), i
        elif i < 32:
            f, g = (b & d) | (c & ~d), (5 * i + 1) % 16
        elif i < 48:
            f, g = b ^ c ^ d, (3 * i + 5) % 16
        else:
            f, g = c ^ (b | (~d & 0xFFFFFFFF)), (7 * i) % 16
        f &= 0xFFFFFFFF
        a, d, c, b = d, c, b, (b + rotl((a + f + K[i] + x[g]) & 0xFFFFFFFF, S[i])) & 0xFFFFFFFF
    return [(s + v) & 0xFFFFFFFF for s, v in zip(state, [a, b, c, d])]


def digest_hex(text):
    """DigestHex: MD5 over the code page 932 codes, "?" for what it lacks."""
    return digest_hex_codes([ansi_code(u) for u in utf16_units(text)])


def digest_hex_codes(codes):
    n = len(codes)
    message = list(codes) + [0x80] + [0] * ((55 - n) % 64) + list((8 * n).to_bytes(8, "little"))
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for i in range(0, len(message), 64):
        state = transform(state, message[i:i + 64])
    return b"".join(w.to_bytes(4, "little") for w in state).hex()


def key_text(password):
    """The key text of earlier builds: code page 932, "?" for what it lacks."""
    return digest_hex(digest_hex(password))

# --- keystream ----------------------------------------------------------------

MUL = 0x5851F42D4C957F2D
INC = 0x14057B7EF767814F
GOLDEN = 0x9E3779B97F4A7C15
KEY_M = 0x6A3D
KEY_A = 0x2B17


def scramble(x):
    x = (x + GOLDEN) & MASK64
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & MASK64
    return x ^ (x >> 31)


class Keystream:
    def __init__(self, seed):
        assert -32768 <= seed < 0
        self.s = scramble(seed & MASK64)       # RandomDraw(seed): reset ...
        r0 = self._draw()                      # ... and draw
        self.s ^= (r0 * GOLDEN) & MASK64       # RandomMix(r0)

    def _draw(self):
        self.s = (self.s * MUL + INC) & MASK64
        return self.s >> 40                    # the draw is this / 2**24

    def next_byte(self):
        n = self._draw() >> 16                 # floor(256 * draw)
        return (KEY_M * n + KEY_A) & 0xFF


def key_text_seed(key):
    return -1 - abs(ord(key[0]) + ord(key[-1]))


def header_seed(length):
    return -1 - (length & 0x7FFF)


def encode_check_length(length):
    return Keystream(header_seed(length)).next_byte() ^ length

# --- the protected file -------------------------------------------------------

def encrypt_key(key, plain):
    ks = Keystream(key_text_seed(key))
    check = bytes(ord(ch) ^ ks.next_byte() for ch in key)
    payload = bytes(b ^ ks.next_byte() for b in plain)
    header = (1).to_bytes(2, "little") + encode_check_length(len(key)).to_bytes(2, "little")
    return header + check + payload


def encrypt(password, plain, code_page=0):
    key = protect_key(password, code_page)
    if key is None:
        raise ValueError("the password has characters without a code")
    return encrypt_key(key, plain)


def decrypt(password, data, code_page=0):
    if int.from_bytes(data[0:2], "little", signed=True) != 1:
        raise ValueError("unsupported version")
    if int.from_bytes(data[2:4], "little", signed=True) != encode_check_length(32):
        raise ValueError("wrong password")
    # The key text is chosen by the check block, before the payload.
    for key in restore_keys(password, code_page):
        ks = Keystream(key_text_seed(key))
        if bytes(b ^ ks.next_byte() for b in data[4:36]) == key.encode("ascii"):
            return bytes(b ^ ks.next_byte() for b in data[36:])
    raise ValueError("wrong password")

# --- golden files ---------------------------------------------------------------

# The contents, by name; tests/data/golden.tsv lists the files and passwords.
PLAINTEXTS = {
    "one-byte": b"Z",
    "ascii": b"The quick brown fox jumps over the lazy dog.\n",
    "japanese": "日本語のテキスト、ｶﾀｶﾅ、ASCII.\r\n".encode("utf-8"),
    "chunks": bytes((i * 7 + i // 251) & 0xFF for i in range(25000)),
    # Characters whose codes differ between Windows and the common cp932 codecs.
    "names": "髙橋、﨑山、＂ⅰ＂、〜と～、‖と−。\n".encode("utf-8"),
    "wave-dash": "〜 (U+301C) on Linux, ～ (U+FF5E) on Windows.\n".encode("utf-8"),
    "double-bar": "‖ (U+2016) on Linux, ∥ (U+2225) on Windows.\n".encode("utf-8"),
    "minus": "− (U+2212) on Linux, － (U+FF0D) on Windows.\n".encode("utf-8"),
    "em-dash": "— (U+2014) on Linux, ― (U+2015) on Windows.\n".encode("utf-8"),
    "old-wave-dash": "Made by an earlier build, which counted 〜 as \"?\".\n".encode("utf-8"),
    "latin": "Café au lait, naïve, Ærø: made on a Western European Windows.\n".encode("utf-8"),
}

# The systems the golden files are checked on: Linux and Windows of 932 and 1252.
SYSTEMS = (0, 932, 1252)


def load_golden(directory):
    """(name, password, protects, same) of each golden file, from golden.tsv."""
    sys.path.insert(0, os.path.join(HERE, "..", "src", "testing"))
    from zav_testing import load_golden as load
    return load(directory)


def write_golden(directory):
    for name, password, protects, same in load_golden(directory):
        plain = PLAINTEXTS[name]
        # A file that no build makes any more has the key of earlier builds.
        key = protect_key(password, protects[0]) if protects else key_text(password)
        data = encrypt_key(key, plain)
        for page in (932, 1252):
            made = protect_key(password, page)
            assert (made == key) == (page in protects), (name, page)
            if same and page in protects:
                assert protect_key(same, page) == key, (name, page)
        for system in SYSTEMS:
            for typed in filter(None, (password, same)):
                assert decrypt(typed, data, system) == plain, (name, system, typed)
        with open(os.path.join(directory, name + ".txt"), "wb") as f:
            f.write(plain)
        with open(os.path.join(directory, name + ".txt.zav"), "wb") as f:
            f.write(data)


# --- cross-check against zav-cli ----------------------------------------------

# Characters for random passwords: ASCII, Japanese ones whose code page 932
# code every common conversion agrees on, the characters input methods type
# in two forms, Latin letters that code page 932 has a look-alike for, and a
# few that it lacks (the euro sign, an emoji).
PASSWORD_CHARACTERS = (
    [chr(c) for c in range(0x20, 0x7F)]
    + [chr(c) for c in range(0x3041, 0x3094)]     # hiragana
    + [chr(c) for c in range(0x30A1, 0x30F7)]     # katakana
    + [chr(c) for c in range(0xFF66, 0xFFA0)]     # half-width katakana
    + list("秘密鍵暗号日本語漢字東京大阪山田太郎花子本")
    + [chr(u) for pair in TWINS.items() for u in pair]
    + list("éüßÆ")
)
RARE_CHARACTERS = ["€", "\U0001F511"]


def crosscheck(cli, cases):
    import random
    import subprocess
    import tempfile

    seed = int(os.environ.get("ZAVREF_SEED") or random.randrange(1 << 32))
    print(f"zavref crosscheck: {cases} cases, ZAVREF_SEED={seed}")
    rng = random.Random(seed)

    def run(*args):
        return subprocess.run([cli, *args], capture_output=True, timeout=60).returncode

    with tempfile.TemporaryDirectory() as folder:
        def path(name):
            return os.path.join(folder, name)

        def read(name):
            with open(path(name), "rb") as f:
                return f.read()

        def write(name, data):
            with open(path(name), "wb") as f:
                f.write(data)

        def restores(name, plain):
            if os.path.exists(path("back")):
                os.remove(path("back"))
            return (run("decrypt", "-q", "--password-file", path("pw"), "-o", path("back"),
                        path(name)) == 0 and read("back") == plain)

        for case in range(cases):
            size = rng.choice([1, rng.randrange(1, 100), rng.randrange(9990, 10011),
                               rng.randrange(1, 70000)])
            plain = rng.randbytes(size)
            password = "".join(rng.choice(PASSWORD_CHARACTERS)
                               for _ in range(rng.randrange(1, 24)))
            if rng.randrange(4) == 0:
                at = rng.randrange(len(password) + 1)
                password = password[:at] + rng.choice(RARE_CHARACTERS) + password[at:]
            what = f"case {case}: {size} bytes, password {password!r}"
            write("plain", plain)
            write("pw", (password + "\n").encode("utf-8"))
            write("wrong", (password + "x\n").encode("utf-8"))
            for name in ("cli.zav", "back"):
                if os.path.exists(path(name)):
                    os.remove(path(name))

            key = protect_key(password)
            status = run("encrypt", "-q", "--password-file", path("pw"), "-o", path("cli.zav"),
                         path("plain"))
            if key is None:
                # Refused, as the model refuses it; files of earlier builds open.
                if status != 2 or os.path.exists(path("cli.zav")):
                    raise SystemExit(f"{what}: zav-cli protected with a password it must refuse")
            else:
                if status != 0:
                    raise SystemExit(f"{what}: zav-cli encrypt failed")
                if read("cli.zav") != encrypt_key(key, plain):
                    raise SystemExit(f"{what}: zav-cli wrote other bytes than the model")
                if decrypt(password, read("cli.zav")) != plain:
                    raise SystemExit(f"{what}: the model cannot read zav-cli's file")

            # The files the password makes elsewhere: on Windows of code pages
            # 932 and 1252, and by earlier builds.
            made = {protect_key(password, page) for page in (932, 1252)} | {key_text(password)}
            for other in sorted(k for k in made if k is not None):
                write("ref.zav", encrypt_key(other, plain))
                if not restores("ref.zav", plain):
                    raise SystemExit(f"{what}: zav-cli cannot restore the model's file "
                                     f"of key text {other}")
            os.remove(path("back"))
            if run("decrypt", "-q", "--password-file", path("wrong"), "-o", path("back"),
                   path("ref.zav")) != 3 or os.path.exists(path("back")):
                raise SystemExit(f"{what}: zav-cli took a wrong password")
    print("zavref crosscheck: all cases agree")


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        raise SystemExit(2)
    if argv[1] == "crosscheck" and len(argv) in (3, 4):
        crosscheck(argv[2], int(argv[3]) if len(argv) == 4 else 12)
    elif argv[1] == "digest":
        print(digest_hex(argv[2]))
    elif argv[1] == "keytext" and len(argv) in (3, 4):
        key = protect_key(argv[2], int(argv[3]) if len(argv) == 4 else 0)
        if key is None:
            raise SystemExit("the password has characters without a code there")
        print(key)
    elif argv[1] in ("encrypt", "decrypt") and len(argv) in (5, 6):
        work = encrypt if argv[1] == "encrypt" else decrypt
        with open(argv[3], "rb") as f:
            data = work(argv[2], f.read(), int(argv[5]) if len(argv) == 6 else 0)
        with open(argv[4], "wb") as g:
            g.write(data)
    elif argv[1] == "golden":
        write_golden(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    # sanity: codes 0..255 give standard MD5
    assert digest_hex("abc") == hashlib.md5(b"abc").hexdigest()
    assert ansi_code(ord("髙")) == 0xFBFC - 65536 and ansi_code(ord("〜")) == 63
    assert CP1252[ord("é")] == 0xE9 and 0x2015 not in CP1252
    main(sys.argv)
