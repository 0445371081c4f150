#!/usr/bin/env python3
"""An independent model of the .zav format in plain Python, written from
docs/FORMAT.md and kept apart from the C++ code; it shares only the data of
the code page table (src/digest/cp932_table.inc). It produced the golden files
under tests/data and the expected digests of the tests; rerunning it must
reproduce them byte for byte.

    python3 tools/zavref.py digest TEXT          # DigestHex of TEXT
    python3 tools/zavref.py keytext PASSWORD     # the key text of PASSWORD
    python3 tools/zavref.py encrypt PASSWORD IN OUT
    python3 tools/zavref.py golden DIR           # rewrite the golden files
    python3 tools/zavref.py crosscheck ZAV_CLI [CASES]
        # random files and passwords (Japanese ones too) through this model
        # and zav-cli, both ways; ZAVREF_SEED repeats a run
"""
import hashlib
import os
import re
import sys

MASK64 = (1 << 64) - 1

# --- code page 932 character codes ---------------------------------------

def _load_cp932():
    # The C++ build's own table (Windows' conversion, tools/gen_cp932.sh), so
    # the codes have one owner; every unit it leaves out gives 63, "?".
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "digest",
                        "cp932_table.inc")
    with open(path, encoding="ascii") as f:
        pairs = re.findall(r"\{0x([0-9A-F]{4}), (-?\d+)\}", f.read())
    return {int(unit, 16): int(code) for unit, code in pairs}


CP932 = _load_cp932()


def ansi_code(unit):
    return CP932.get(unit, 63)


def utf16_units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]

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
    codes = [ansi_code(u) for u in utf16_units(text)]
    n = len(codes)
    message = codes + [0x80] + [0] * ((55 - n) % 64) + list((8 * n).to_bytes(8, "little"))
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for i in range(0, len(message), 64):
        state = transform(state, message[i:i + 64])
    return b"".join(w.to_bytes(4, "little") for w in state).hex()


def key_text(password):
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

def encrypt(password, plain):
    key = key_text(password)
    ks = Keystream(key_text_seed(key))
    check = bytes(ord(ch) ^ ks.next_byte() for ch in key)
    payload = bytes(b ^ ks.next_byte() for b in plain)
    header = (1).to_bytes(2, "little") + encode_check_length(len(key)).to_bytes(2, "little")
    return header + check + payload


def decrypt(password, data):
    key = key_text(password)
    if int.from_bytes(data[0:2], "little", signed=True) != 1:
        raise ValueError("unsupported version")
    if int.from_bytes(data[2:4], "little", signed=True) != encode_check_length(32):
        raise ValueError("wrong password")
    ks = Keystream(key_text_seed(key))
    check = bytes(b ^ ks.next_byte() for b in data[4:36])
    if check != key.encode("ascii"):
        raise ValueError("wrong password")
    return bytes(b ^ ks.next_byte() for b in data[36:])

# --- golden files ---------------------------------------------------------------

GOLDEN_CASES = [
    # name, password, plaintext
    ("one-byte", "a", b"Z"),
    ("ascii", "correct horse", b"The quick brown fox jumps over the lazy dog.\n"),
    ("japanese", "秘密のﾊﾟｽﾜｰﾄﾞ", "日本語のテキスト、ｶﾀｶﾅ、ASCII.\r\n".encode("utf-8")),
    ("chunks", "chunk", bytes((i * 7 + i // 251) & 0xFF for i in range(25000))),
    # Characters whose codes differ between Windows and the common cp932 codecs.
    ("names", "髙橋〜﨑", "髙橋、﨑山、＂ⅰ＂、〜と～、‖と−。\n".encode("utf-8")),
]


def write_golden(directory):
    for name, password, plain in GOLDEN_CASES:
        with open(os.path.join(directory, name + ".txt"), "wb") as f:
            f.write(plain)
        with open(os.path.join(directory, name + ".txt.zav"), "wb") as f:
            f.write(encrypt(password, plain))
        assert decrypt(password, encrypt(password, plain)) == plain


# --- cross-check against zav-cli ----------------------------------------------

# Characters for random passwords: ASCII, and Japanese ones whose code page
# 932 code every common conversion agrees on.
PASSWORD_CHARACTERS = (
    [chr(c) for c in range(0x20, 0x7F)]
    + [chr(c) for c in range(0x3041, 0x3094)]     # hiragana
    + [chr(c) for c in range(0x30A1, 0x30F7)]     # katakana
    + [chr(c) for c in range(0xFF66, 0xFFA0)]     # half-width katakana
    + list("秘密鍵暗号日本語漢字東京大阪山田太郎花子本")
)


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

        for case in range(cases):
            size = rng.choice([1, rng.randrange(1, 100), rng.randrange(9990, 10011),
                               rng.randrange(1, 70000)])
            plain = rng.randbytes(size)
            password = "".join(rng.choice(PASSWORD_CHARACTERS)
                               for _ in range(rng.randrange(1, 24)))
            what = f"case {case}: {size} bytes, password {password!r}"
            write("plain", plain)
            write("pw", (password + "\n").encode("utf-8"))
            write("wrong", (password + "x\n").encode("utf-8"))
            for name in ("cli.zav", "back", "ref.zav", "ref.back"):
                if os.path.exists(path(name)):
                    os.remove(path(name))

            expected = encrypt(password, plain)
            if run("encrypt", "-q", "--password-file", path("pw"), "-o", path("cli.zav"),
                   path("plain")) != 0:
                raise SystemExit(f"{what}: zav-cli encrypt failed")
            if read("cli.zav") != expected:
                raise SystemExit(f"{what}: zav-cli wrote other bytes than the model")
            if decrypt(password, read("cli.zav")) != plain:
                raise SystemExit(f"{what}: the model cannot read zav-cli's file")

            write("ref.zav", expected)
            if run("decrypt", "-q", "--password-file", path("pw"), "-o", path("ref.back"),
                   path("ref.zav")) != 0 or read("ref.back") != plain:
                raise SystemExit(f"{what}: zav-cli cannot restore the model's file")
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
    elif argv[1] == "keytext":
        print(key_text(argv[2]))
    elif argv[1] == "encrypt":
        with open(argv[3], "rb") as f, open(argv[4], "wb") as g:
            g.write(encrypt(argv[2], f.read()))
    elif argv[1] == "golden":
        write_golden(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    # sanity: codes 0..255 give standard MD5
    assert digest_hex("abc") == hashlib.md5(b"abc").hexdigest()
    assert ansi_code(ord("髙")) == 0xFBFC - 65536 and ansi_code(ord("〜")) == 63
    main(sys.argv)
