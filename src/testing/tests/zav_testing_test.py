#!/usr/bin/env python3
"""The Python tests' shared scaffolding (src/testing/zav_testing.py): what a
failed byte comparison says, the fresh folder, the terminal and the texts
read from the headers.

Usage: zav_testing_test.py
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import zav_testing  # noqa: E402


def counting(size):
    """0x00, 0x01, ... 0xff, 0x00, ...: each offset's byte is its low eight bits."""
    return bytes(i & 0xFF for i in range(size))


class ByteDifferenceTest(unittest.TestCase):
    def test_sizes_and_where_the_buffers_part(self):
        changed = bytearray(counting(1000))
        changed[0x141] = ord("Z")
        cases = [
            ("the same", b"same", b"same", None),
            ("both empty", b"", b"", None),
            ("short ones whole", b"new", b"old",
             "expected and actual first differ at offset 0 (0x0):\n"
             "  expected  3 bytes  b'new'\n"
             "  actual    3 bytes  b'old'\n"),
            ("one is the other's start", b"abc", b"abcd",
             "expected and actual first differ at offset 3 (0x3), where expected ends:\n"
             "  expected  3 bytes  b'abc'\n"
             "  actual    4 bytes  b'abcd'\n"),
            ("one empty", b"x", b"",
             "expected and actual first differ at offset 0 (0x0), where actual ends:\n"
             "  expected  1 byte   b'x'\n"
             "  actual    0 bytes  b''\n"),
            ("long ones around the difference", counting(1000), bytes(changed),
             "expected and actual first differ at offset 321 (0x141):\n"
             "  expected  1000 bytes  at 313: 39 3a 3b 3c 3d 3e 3f 40 [41] 42 43 44 45 46 47 48"
             "  9:;<=>?@[A]BCDEFGH\n"
             "  actual    1000 bytes  at 313: 39 3a 3b 3c 3d 3e 3f 40 [5a] 42 43 44 45 46 47 48"
             "  9:;<=>?@[Z]BCDEFGH\n"),
            ("a long one ends", counting(0x4A) + b"tail", counting(0x4A),
             "expected and actual first differ at offset 74 (0x4a), where actual ends:\n"
             "  expected  78 bytes  at 66: 42 43 44 45 46 47 48 49 [74] 61 69 6c  BCDEFGHI[t]ail\n"
             "  actual    74 bytes  at 66: 42 43 44 45 46 47 48 49 [end]  BCDEFGHI[end]\n"),
        ]
        for what, a, b, message in cases:
            with self.subTest(what):
                self.assertEqual(message, zav_testing.byte_difference(a, b))

    def test_the_assertions_fail_with_it(self):
        case = zav_testing.TestCase()
        case.assertSameBytes(b"same", bytearray(b"same"))
        case.assertOtherBytes(b"one", b"two")
        with self.assertRaises(AssertionError) as failed:
            case.assertSameBytes(counting(100000), counting(99999), "the golden file")
        self.assertEqual("the golden file: expected and actual first differ at offset 99999 "
                         "(0x1869f), where actual ends:", str(failed.exception).split("\n")[0])
        self.assertLess(len(str(failed.exception)), 400)
        with self.assertRaises(AssertionError) as failed:
            case.assertOtherBytes(b"pw", b"pw")
        self.assertEqual("both are the same 2 bytes: b'pw'", str(failed.exception))


class UntilTest(unittest.TestCase):
    def test_the_first_true_value_or_a_failure_naming_what(self):
        answers = iter([0, None, "ready"])
        self.assertEqual("ready", zav_testing.until(lambda: next(answers), "the answer"))
        with self.assertRaisesRegex(AssertionError, "^the window did not come within 0.05 s$"):
            zav_testing.until(lambda: False, "the window", patience=0.05)


class FolderTestTest(zav_testing.FolderTest):
    def test_a_fresh_folder_emptied_on_request(self):
        self.assertEqual([], self.names())
        self.assertEqual(self.path("a"), self.put("a", b"\x00bytes"))
        os.mkdir(self.path("sub"))
        self.put(os.path.join("sub", "b"), b"b")
        self.assertEqual(["a", "sub"], self.names())
        self.assertEqual(b"\x00bytes", self.get("a"))
        self.empty()
        self.assertEqual([], self.names())


class TerminalTest(zav_testing.FolderTest):
    def test_a_prompt_without_echo_and_the_exit_status(self):
        script = 'printf "Word: "; stty -echo; read w; stty echo; printf "[%s]" "$w"; exit 3'
        term = zav_testing.Terminal(["sh", "-c", script], self.dir, env={"ZAV_SEEN": "1"})
        term.wait_for("prompt", lambda: b"Word: " in term.screen and not term.echo())
        term.type(b"hidden\r")
        self.assertEqual(3, term.finish())
        self.assertIn(b"[hidden]", term.screen)
        self.assertEqual(1, term.screen.count(b"hidden"))  # not echoed
        self.assertEqual(-1, term.fd)

    def test_a_terminal_that_never_shows_it_fails_naming_what(self):
        term = zav_testing.Terminal(["sh", "-c", "printf 'other'; exit 0"], self.dir, patience=5)
        self.addCleanup(term.close)
        with self.assertRaisesRegex(AssertionError, "no prompt: b'other'"):
            term.wait_for("prompt", lambda: b"Word:" in term.screen)


class WindowTextTest(zav_testing.FolderTest):
    def test_texts_of_a_header_joined_and_escapes_refused(self):
        header = self.put("texts.h", '''namespace text {
inline constexpr std::string_view kOne = "ﾊﾟｽﾜｰﾄﾞ";
// A comment "with quotes".
inline constexpr std::string_view kTwo =
    "first part, "
    "second part";
}  // namespace text
inline constexpr std::string_view kOutside = "not a text";
'''.encode())
        self.assertEqual({"kOne": "ﾊﾟｽﾜｰﾄﾞ", "kTwo": "first part, second part"},
                         zav_testing.read_texts(header))
        escaped = self.put("escaped.h", b'namespace text {\n'
                           b'inline constexpr std::string_view kA = "a\\"b";\n'
                           b'}  // namespace text\n')
        with self.assertRaisesRegex(ValueError, "escape"):
            zav_testing.read_texts(escaped)

    def test_every_header_read_and_names_checked(self):
        for space, header in zav_testing.HEADERS.items():
            with self.subTest(space):
                texts = zav_testing.read_texts(os.path.join(zav_testing.ROOT, header))
                self.assertGreater(len(texts), 3)
                name = next(iter(texts))
                self.assertEqual(texts[name], zav_testing.window_text(f"{space}::text::{name}"))
        for wrong in ("dialogs::text::kNoSuchText", "other::text::kAppTitle", "kAppTitle"):
            with self.subTest(wrong), self.assertRaises(KeyError):
                zav_testing.window_text(wrong)


if __name__ == "__main__":
    unittest.main(verbosity=2)
