// What a failed byte comparison tells: the sizes, the first offset at which
// the buffers part and the bytes around it, whole messages as known answers.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testing/bytes.h"

namespace zav::test {
namespace {

// 0x00, 0x01, ... 0xff, 0x00, ...: each offset's byte is its low eight bits.
std::string Counting(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

// The text comes by value, so the caller's own stays as it is. `at` must lie inside it, since
// operator[] does not check.
std::string With(std::string bytes, std::size_t at, char byte) {
  bytes[at] = byte;
  return bytes;
}

TEST(ByteDifference, TellsTheSizesAndWhereTheBuffersPart) {
  struct Case {
    const char* what;
    std::string a, b;
    std::string message;
  };
  // Whole messages are compared, so plurals, padding and the last newline count too. Equal buffers
  // give an empty message. Long buffers show a window of eight bytes before the difference and
  // seven after it, cut at the buffer's ends: a difference at 321 starts the window at 321 - 8 =
  // 313, one at 2 starts it at 0. Where a buffer ends, "[end]" stands in the byte's place. The
  // texts with zero bytes are given their length, 9, because a string made from the bare literal
  // would stop at the first zero.
  const Case cases[] = {
      {"the same", "same", "same", ""},
      {"both empty", "", "", ""},
      {"short ones whole", "new", "old",
       "a and b first differ at offset 0 (0x0):\n"
       "  a  3 bytes  \"new\"\n"
       "  b  3 bytes  \"old\"\n"},
      {"one is the other's start", "abc", "abcd",
       "a and b first differ at offset 3 (0x3), where a ends:\n"
       "  a  3 bytes  \"abc\"\n"
       "  b  4 bytes  \"abcd\"\n"},
      {"one empty", "x", "",
       "a and b first differ at offset 0 (0x0), where b ends:\n"
       "  a  1 byte   \"x\"\n"
       "  b  0 bytes  \"\"\n"},
      {"unprintable bytes escaped", std::string("\0\n\r\t\"\\\xe6\x97\xa5", 9),
       std::string("\0\n\r\t\"\\\xe6\x97\xa6", 9),
       "a and b first differ at offset 8 (0x8):\n"
       "  a  9 bytes  \"\\x00\\n\\r\\t\\\"\\\\\\xe6\\x97\\xa5\"\n"
       "  b  9 bytes  \"\\x00\\n\\r\\t\\\"\\\\\\xe6\\x97\\xa6\"\n"},
      {"long ones around the difference", Counting(1000), With(Counting(1000), 0x141, 'Z'),
       "a and b first differ at offset 321 (0x141):\n"
       "  a  1000 bytes  at 313: 39 3a 3b 3c 3d 3e 3f 40 [41] 42 43 44 45 46 47 48  "
       "9:;<=>?@[A]BCDEFGH\n"
       "  b  1000 bytes  at 313: 39 3a 3b 3c 3d 3e 3f 40 [5a] 42 43 44 45 46 47 48  "
       "9:;<=>?@[Z]BCDEFGH\n"},
      {"long ones parting near the start", Counting(100), With(Counting(100), 2, '\xff'),
       "a and b first differ at offset 2 (0x2):\n"
       "  a  100 bytes  at 0: 00 01 [02] 03 04 05 06 07 08 09  ..[.].......\n"
       "  b  100 bytes  at 0: 00 01 [ff] 03 04 05 06 07 08 09  ..[.].......\n"},
      {"a long one ends", Counting(0x4a) + "tail", Counting(0x4a),
       "a and b first differ at offset 74 (0x4a), where b ends:\n"
       "  a  78 bytes  at 66: 42 43 44 45 46 47 48 49 [74] 61 69 6c  BCDEFGHI[t]ail\n"
       "  b  74 bytes  at 66: 42 43 44 45 46 47 48 49 [end]  BCDEFGHI[end]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, ByteDifference("a", "b", c.a, c.b)) << c.what;
  }
}

TEST(ByteDifference, NamesAlignedWhateverTheirLengths) {
  // The shorter name is padded to the longer one, and "2 bytes" to the width of "10 bytes", so
  // that the quoted bytes start in one column. The texts share their first "a" and part at offset
  // 1.
  EXPECT_EQ(
      "Golden(\"x.zav\") and Get(out) first differ at offset 1 (0x1):\n"
      "  Golden(\"x.zav\")  2 bytes   \"ab\"\n"
      "  Get(out)         10 bytes  \"aaaaaaaaaa\"\n",
      ByteDifference("Golden(\"x.zav\")", "Get(out)", "ab", std::string(10, 'a')));
}

TEST(ByteSameness, TellsWhatBothHold) {
  // Here a difference gives the empty text, the reverse of ByteDifference.
  EXPECT_EQ("", ByteSameness("a", "b", "one", "two"));
  EXPECT_EQ("a and b are the same 3 bytes: \"p\\x00w\"\n",
            ByteSameness("a", "b", std::string("p\0w", 3), std::string("p\0w", 3)));
  // Long buffers are told by their size alone.
  EXPECT_EQ("a and b are the same 1000 bytes\n",
            ByteSameness("a", "b", Counting(1000), Counting(1000)));
}

TEST(ByteView, TakesTextsAndContainersOfBytes) {
  // The zero in the middle shows that a view goes by the container's length and does not end at a
  // zero byte.
  const std::vector<std::uint8_t> vector{'a', 0, 'b'};
  const std::array<char, 3> array{'a', '\0', 'b'};
  const std::uint32_t pixels[] = {0x00620061};
  EXPECT_EQ(std::string("a\0b", 3), ByteView(vector));
  EXPECT_EQ(std::string("a\0b", 3), ByteView(array));
  EXPECT_EQ(std::string("a\0b", 3), ByteView(std::string("a\0b", 3)));
  EXPECT_EQ("ab", ByteView("ab"));  // a literal without its terminating zero
  // Only the size is checked, one 32-bit value as 4 bytes, so the result does not hang on the
  // machine's byte order.
  EXPECT_EQ(4u, ByteView(std::as_bytes(std::span(pixels))).size());
}

TEST(BytesMacros, FailWithTheDifferenceAndPassOnTheSameBytes) {
  const std::string written = "protected";
  EXPECT_BYTES_EQ("protected", written);
  EXPECT_BYTES_NE("plain", written);
  // The message names the arguments as the source spells them, so the literal keeps its quotes.
  // The texts share "protecte" and part at offset 8.
  EXPECT_NONFATAL_FAILURE(EXPECT_BYTES_EQ("protectee", written),
                          "\"protectee\" and written first differ at offset 8 (0x8):\n"
                          "  \"protectee\"  9 bytes  \"protectee\"\n"
                          "  written      9 bytes  \"protected\"\n");
  EXPECT_NONFATAL_FAILURE(
      EXPECT_BYTES_NE(written, std::vector<char>(written.begin(), written.end())),
      "are the same 9 bytes: \"protected\"");
  // GoogleTest puts this statement in a static function of its own, which cannot use locals such
  // as `written`; hence the temporaries. They agree for 99 bytes, so the shorter one ends at the
  // offset where they part.
  EXPECT_FATAL_FAILURE(ASSERT_BYTES_EQ(std::string(100, 'x'), std::string(99, 'x')),
                       "where std::string(99, 'x') ends");
}

}  // namespace
}  // namespace zav::test
