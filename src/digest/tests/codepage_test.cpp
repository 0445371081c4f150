#include <gtest/gtest.h>

#include "digest/codepage.h"

namespace zav {
namespace {

TEST(AnsiCode, CodePage932) {
  const std::pair<char16_t, std::int16_t> cases[] = {
      {u'A', 65},
      {u'\0', 0},
      {u'\uFF71', 0xB1},        // half-width katakana ｱ: one byte, positive
      {u'\uFF9F', 0xDF},        // ﾟ, the last of them
      {u'あ', 0x82A0 - 65536},  // double-byte: 256 * L + T, negative
      {u'ア', 0x8341 - 65536},
      {u'日', 0x93FA - 65536},
      {u'\u3000', 0x8140 - 65536},          // ideographic space, the first lead byte
      {u'€', 63},                           // not in the code page: "?"
      {static_cast<char16_t>(0xD83D), 63},  // a lone surrogate
      {static_cast<char16_t>(0xDC00), 63},
      {u'\u0080', 0x80},  // a control unit Windows passes through as one byte
      {u'\uF8F0', 0xA0},  // private use: the bytes A0, FD..FF
      {u'\uF8F3', 0xFF},
      {u'\uE000', 0xF040 - 65536},  // private use: the user-defined area
  };
  for (const auto& [unit, code] : cases) {
    EXPECT_EQ(code, AnsiCode(unit)) << std::hex << static_cast<int>(unit);
  }
}

// The characters where Windows' own conversion differs from the common cp932
// codecs; their key texts follow Windows.
TEST(AnsiCode, FollowsWindowsWhereTheCommonCodecsDiffer) {
  const std::pair<char16_t, std::int16_t> cases[] = {
      // Characters in both the NEC-selected (ED, EE) and the IBM (FA..FC)
      // extensions: Windows writes the IBM code.
      {u'髙', 0xFBFC - 65536},
      {u'﨑', 0xFAB1 - 65536},
      {u'＂', 0xFA57 - 65536},
      {u'ⅰ', 0xFA40 - 65536},
      {u'￢', 0x81CA - 65536},  // in both the JIS rows and IBM's: the JIS code
      {u'∵', 0x81E6 - 65536},
      // No code on Windows: "?", while the fullwidth forms have theirs.
      {u'〜', 63},
      {u'～', 0x8160 - 65536},
      {u'‖', 63},
      {u'∥', 0x8161 - 65536},
      {u'−', 63},
      {u'－', 0x817C - 65536},
      {u'—', 63},
      {u'―', 0x815C - 65536},
      {u'‾', 63},
      // Best-fit mappings of the conversion without flags.
      {u'¥', 0x5C},
      {u'¦', 0x7C},
      {u'é', 0x65},
      {u'Ä', 0x41},
      {u'ß', 0x73},
      {u'«', 0x81E1 - 65536},
      {u'µ', 0x83CA - 65536},
      {u'ゔ', 0x8394 - 65536},
      {u'\u00A0', 63},  // no-break space: no best fit
  };
  for (const auto& [unit, code] : cases) {
    EXPECT_EQ(code, AnsiCode(unit)) << std::hex << static_cast<int>(unit);
  }
}

// The tables tell a unit without a code from "?" itself, and from a best fit
// that happens to be "?".
TEST(CodePageTables, UnitsWithoutACode) {
  const std::pair<char16_t, std::optional<std::int16_t>> cp932[] = {
      {u'?', 63},           {u'〜', std::nullopt},
      {u'€', std::nullopt}, {static_cast<char16_t>(0xD83D), std::nullopt},
      {u'é', 0x65},  // best fit
  };
  for (const auto& [unit, code] : cp932) {
    EXPECT_EQ(code, Cp932Code(unit)) << std::hex << static_cast<int>(unit);
  }
  const std::pair<char16_t, std::optional<std::int16_t>> cp1252[] = {
      {u'?', 63},
      {u'é', 0xE9},
      {u'€', 0x80},
      {u'—', 0x97},
      {u'―', std::nullopt},
      {u'\u0081', 0x81},  // a gap of the code page, passed through as one byte
      {u'～', 0x7E},      // best fit: ~
      {u'Ω', 0x4F},       // best fit: O
      {u'ー', std::nullopt},
      {u'ｱ', std::nullopt},
      {u'日', std::nullopt},
      {static_cast<char16_t>(0xDC00), std::nullopt},
  };
  for (const auto& [unit, code] : cp1252) {
    EXPECT_EQ(code, Cp1252Code(unit)) << std::hex << static_cast<int>(unit);
  }
}

TEST(TextToCodes, OneCodePerUtf16Unit) {
  // The emoji is a surrogate pair: two units, two question marks.
  const std::vector<std::int16_t> expected = {97, 0x82A0 - 65536, 63, 63};
  EXPECT_EQ(expected, TextToCodes(u"aあ\U0001F600"));
  EXPECT_TRUE(TextToCodes(u"").empty());
}

TEST(Utf8ToUtf16, DecodesAndReplacesMalformedInput) {
  EXPECT_EQ(u"aあ\U0001F600", Utf8ToUtf16("a\xE3\x81\x82\xF0\x9F\x98\x80"));
  EXPECT_EQ(u"\uFFFDx", Utf8ToUtf16("\xFFx"));        // invalid lead byte
  EXPECT_EQ(u"\uFFFDx", Utf8ToUtf16("\xE3\x81x"));    // truncated sequence
  EXPECT_EQ(u"\uFFFD", Utf8ToUtf16("\xE0\x80\x80"));  // overlong
  EXPECT_EQ(u"\uFFFD", Utf8ToUtf16("\xED\xA0\x80"));  // encoded surrogate
}

TEST(FirstUtf8Sequence, CharacterAndLength) {
  const struct {
    std::string_view text;
    char32_t character;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"ab", U'a', 1, true},
      {"\xC2\x80", U'\u0080', 2, true},
      {"\xE3\x81\x82x", U'あ', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\x80", 0, 1, false},              // a continuation byte first
      {"\xC0\xAF", 0, 1, false},          // a lead byte no sequence has
      {"\xE3\x81", 0, 2, false},          // cut short by the end
      {"\xE3\x81x", 0, 2, false},         // cut short by another character
      {"\xE0\x80\x80", 0, 3, false},      // overlong
      {"\xED\xA0\x80", 0, 3, false},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 0, 4, false},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    const Utf8Sequence sequence = FirstUtf8Sequence(c.text);
    EXPECT_EQ(c.length, sequence.length) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(c.valid, sequence.valid) << testing::PrintToString(std::string(c.text));
    if (c.valid) {
      EXPECT_EQ(c.character, sequence.character) << testing::PrintToString(std::string(c.text));
    }
  }
}

}  // namespace
}  // namespace zav
