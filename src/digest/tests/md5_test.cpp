#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "digest/bitshift.h"
#include "digest/codepage.h"
#include "digest/key_rules.h"
#include "digest/md5.h"
#include "testing/freed_memory.h"

namespace zav {
namespace {

struct DigestCase {
  std::u16string text;
  const char* hex;
};

std::u16string Repeat(char16_t c, std::size_t n) {
  return std::u16string(n, c);
}

// RFC 1321's suite: ASCII text digests exactly as its bytes do.
TEST(DigestHex, Rfc1321Suite) {
  const DigestCase cases[] = {
      {u"", "d41d8cd98f00b204e9800998ecf8427e"},
      {u"a", "0cc175b9c0f1b6a831c399e269772661"},
      {u"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {u"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {u"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {u"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       u"0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hex, DigestHex(c.text)) << "length " << c.text.size();
}

// 55 fits padding and length in the block; 56..63 need another; 64 and 120
// fill whole blocks.
TEST(DigestHex, PaddingBoundaries) {
  const std::pair<std::size_t, const char*> cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
      {119, "8a7bd0732ed6a28ce75f6dabc90e1613"}, {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  for (const auto& [n, hex] : cases) EXPECT_EQ(hex, DigestHex(Repeat(u'a', n))) << n;
}

// Known answers of the code-point digest, from an independent model.
TEST(DigestHex, CodePage932Texts) {
  const DigestCase cases[] = {
      // Half-width katakana are single bytes: standard MD5 of B1 B2 B3.
      {u"ｱｲｳ", "f7c3575df71f1170b7a4fb683782ec8b"},
      {u"あ", "53db47032498dbca35b1fd15795d75f5"},
      {u"日本語", "c56014da3e82101778db052b53e73176"},
      // A double-byte code in each position of a word.
      {u"アbcd", "28c79bc5d562d6e9fc6cce7070cb92d1"},
      {u"aアcd", "a08c75e108d150dbe428855d88b1b0cb"},
      {u"abアd", "6c4e42ea147728a98f95b50c416e1af0"},
      // 56 double-byte characters count 448 bits and need a second block.
      {Repeat(u'あ', 56), "ac6344209b911892c9206072a275a1ce"},
      {u"秘密のﾊﾟｽﾜｰﾄﾞ", "b7393896fa46b2303651e062935f245f"},
      // Not in the code page: digested as "?".
      {u"€", "d1457b72c3fb323a2671125aef3eab5d"},
      // 髙 is FB FC as Windows writes it (the common codecs give EE E0).
      {u"髙橋", "34fcc0e52ee96abf57e4a1cf5b6d8bb0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hex, DigestHex(c.text));
}

// The OR of sign-extended codes makes different texts share a digest, and
// stored files depend on exactly these coincidences.
TEST(DigestHex, DoubleByteCodesShareDigests) {
  // Fourth in its word, only the trail byte (0x41, "A") of ア (83 41) counts.
  EXPECT_EQ(DigestHex(u"abcア"), DigestHex(u"abcA"));
  // First in its word, ア sets bits 16-31, hiding whatever the 3rd and 4th hold.
  EXPECT_EQ(DigestHex(u"アxyz"), DigestHex(u"アx12"));
  EXPECT_EQ(DigestHex(u"アxyz"), DigestHex(u"アyyz"));  // 0x78 and 0x79 OR 0x83 agree
  EXPECT_NE(DigestHex(u"アxyz"), DigestHex(u"アpyz"));  // 0x70 OR 0x83 does not
}

// A character Windows cannot convert is digested as "?", so the wave dash and
// "?" give one key text while the fullwidth tilde gives another.
TEST(DigestHex, UnconvertibleCharactersAreQuestionMarks) {
  EXPECT_EQ(DigestHex(u"〜髙橋"), DigestHex(u"?髙橋"));
  EXPECT_NE(DigestHex(u"〜髙橋"), DigestHex(u"～髙橋"));
}

TEST(DigestHex, RepeatedCallsAgree) {
  EXPECT_EQ(DigestHex(u"日本語"), DigestHex(u"日本語"));
}

TEST(KeyText, IsTheDigestOfTheDigest) {
  const std::pair<std::u16string, const char*> cases[] = {
      {u"", "74be16979710d4c4e7c6647856088456"},
      {u"a", "d7afde3e7059cd0a0fe09eec4b0008cd"},
      {u"password", "696d29e0940a4957748fe3fc9efd22a3"},
      {u"秘密のﾊﾟｽﾜｰﾄﾞ", "87eb66cf243991cb9d66dbfd02719595"},
      {u"髙橋〜﨑", "86ef00510e54029864cdbe113a237235"},  // the names golden file's
  };
  for (const auto& [password, key] : cases) EXPECT_EQ(key, KeyText(password));
}

// The watch below finds a secret in freed memory in each form it takes.
TEST(FreedMemoryWatch, FindsASecretLeftInFreedMemory) {
  const std::string secret = "5f4dcc3b5aa765d61d8327deb882cf99";
  const std::function<void()> leaks[] = {
      [&] { std::string copy = secret; },
      [&] { std::u16string wide(secret.begin(), secret.end()); },
      [&] { std::vector<std::int16_t> codes(secret.begin(), secret.end()); },
      [&] { std::vector<char> padded(100, 'x'), copy(secret.begin(), secret.end()); },
  };
  for (std::size_t i = 0; i < std::size(leaks); ++i) {
    const test::FreedMemoryWatch watch(secret);
    leaks[i]();
    EXPECT_EQ(1, watch.found()) << "leak " << i;
  }
  const test::FreedMemoryWatch watch(secret);
  std::string other(secret.size(), '0');
  other.clear();
  other.shrink_to_fit();
  EXPECT_EQ(0, watch.found());
  EXPECT_LE(1, watch.freed());
}

// A password's first digest opens its files as well as the password itself:
// none of its copies (text, UTF-16 text, character codes) stays behind in
// memory that the key text's computation frees.
TEST(KeyText, LeavesNoFirstDigestInFreedMemory) {
  const std::u16string password = u"password";
  const std::string first = DigestHex(password);
  ASSERT_EQ("5f4dcc3b5aa765d61d8327deb882cf99", first);
  const std::vector<std::int16_t> codes = TextToCodes(password);
  const std::pair<const char*, std::function<std::string()>> cases[] = {
      {"KeyText", [&] { return KeyText(password); }},
      {"KeyTextOfCodes", [&] { return KeyTextOfCodes(codes); }},
      {"ProtectingKeyText", [&] { return keys::ProtectingKeyText(password).value_or(""); }},
      {"RestoringKeyTexts", [&] { return keys::RestoringKeyTexts(password).at(0); }},
  };
  for (const auto& [what, keyText] : cases) {
    std::string key;
    int found = 0, freed = 0;
    {
      const test::FreedMemoryWatch watch(first);
      key = keyText();
      found = watch.found();
      freed = watch.freed();
    }
    EXPECT_EQ(0, found) << what;
    EXPECT_LT(0, freed) << what;  // the computation's own memory was seen
    EXPECT_EQ("696d29e0940a4957748fe3fc9efd22a3", key) << what;
  }
}

TEST(Decode, SpillsDoubleByteCodesIntoHigherBits) {
  // ア = 0x8341 -> code -31935.
  const MD5::Element a = -31935;
  std::array<MD5::Element, 64> elements{};
  elements[0] = a;   // word 0: position 0
  elements[5] = a;   // word 1: position 1
  elements[10] = a;  // word 2: position 2
  elements[15] = a;  // word 3: position 3
  elements[16] = 0x11, elements[17] = 0x22, elements[18] = 0x33, elements[19] = 0x44;
  std::array<std::uint32_t, 16> words{};
  MD5::Decode(words, elements, 0);
  EXPECT_EQ(0xFFFF8341u, words[0]);
  EXPECT_EQ(0xFF834100u, words[1]);
  EXPECT_EQ(0x83410000u, words[2]);
  EXPECT_EQ(0x41000000u, words[3]);
  EXPECT_EQ(0x44332211u, words[4]);
}

TEST(BitShift, WordOperations) {
  using namespace BitShift;
  EXPECT_EQ(0x80000000u, ShiftLeft(1, 31));
  EXPECT_EQ(0u, ShiftLeft(0xFFFFFFFFu, 32));
  EXPECT_EQ(0x12345678u, ShiftLeft(0x12345678u, 0));
  EXPECT_EQ(1u, ShiftRight(0x80000000u, 31));  // logical: zeros enter
  EXPECT_EQ(0u, AddWrap(0xFFFFFFFFu, 1));
  EXPECT_EQ(0x23456781u, RotateLeft(0x12345678u, 4));
}

TEST(BytesToHex, PadsEveryByteToTwoLowercaseDigits) {
  MD5::Digest bytes{};
  bytes[0] = 0x0A, bytes[1] = 0xFF, bytes[15] = 0x01;
  EXPECT_EQ("0aff0000000000000000000000000001", MD5::BytesToHex(bytes));
}

}  // namespace
}  // namespace zav
