#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "cipher/passes.h"
#include "cipher/stream_cipher.h"
#include "digest/codepage.h"
#include "digest/key_rules.h"
#include "digest/md5.h"
#include "format/protected_file.h"
#include "testing/bytes.h"
#include "testing/fake_progress.h"
#include "testing/golden.h"

namespace zav::format {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& name) {
  std::ifstream in(std::string(ZAV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// What the encryption run writes: header, check block, payload.
Bytes ProtectWithKey(const std::string& key, Bytes payload) {
  test::FakeProgress host;
  Bytes check;
  std::int16_t checkLength = 0;
  const auto length = static_cast<std::int32_t>(payload.size());
  EXPECT_EQ(PassResult::kDone, EncryptBuffer(payload, key, check, length, checkLength, host));
  Bytes file = MakePrefix(check);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

Bytes Protect(const std::u16string& password, Bytes payload) {
  return ProtectWithKey(KeyText(password), std::move(payload));
}

Prefix PrefixOf(const Bytes& file) {
  Prefix prefix{};
  std::copy_n(file.begin(), prefix.size(), prefix.begin());
  return prefix;
}

// What the decryption run does after the checks before the password.
PassResult RestoreWithKey(const std::string& key, const Bytes& file, Bytes& restored) {
  const Prefix prefix = PrefixOf(file);
  if (CheckLengthField(prefix) != Result::kOk) return PassResult::kWrongPassword;
  const auto block = CheckBlock(prefix);
  Bytes check(block.begin(), block.end());
  restored.assign(file.end() - PayloadLength(static_cast<std::int64_t>(file.size())), file.end());
  test::FakeProgress host;
  std::int16_t checkLength = 0;
  const auto length = static_cast<std::int32_t>(restored.size());
  return DecryptBuffer(restored, key, check, length, checkLength, host);
}

PassResult Restore(const std::u16string& password, const Bytes& file, Bytes& restored) {
  return RestoreWithKey(KeyText(password), file, restored);
}

// The key text of a golden file: the first of its password's that its check
// block accepts, as the runs and the tool choose it.
std::string KeyOf(const test::GoldenFile& golden, const std::u16string& password) {
  const Prefix prefix = PrefixOf(AsBytes(golden.Protected()));
  for (const std::string& key : keys::RestoringKeyTexts(password)) {
    if (CheckBlockMatches(prefix, key)) return key;
  }
  ADD_FAILURE() << golden.name << ": no key text of the password opens it";
  return "?";
}

// Files written by earlier builds must stay readable, and new files must be
// the same bytes: this guards the generator, KeyByte, the header seed and
// the digest together.
TEST(GoldenFiles, EncryptByteForByte) {
  for (const auto& g : test::GoldenFiles()) {
    EXPECT_BYTES_EQ(g.Protected(), ProtectWithKey(KeyOf(g, g.Password16()), AsBytes(g.Plain())))
        << g.name;
  }
}

TEST(GoldenFiles, DecryptByteForByte) {
  for (const auto& g : test::GoldenFiles()) {
    for (const std::string& opener : g.Openers()) {
      Bytes restored;
      const std::string key = KeyOf(g, Utf8ToUtf16(opener));
      EXPECT_EQ(PassResult::kDone, RestoreWithKey(key, AsBytes(g.Protected()), restored)) << g.name;
      EXPECT_BYTES_EQ(g.Plain(), restored) << g.name << " " << opener;
    }
  }
}

TEST(GoldenFiles, StreamingGivesTheSameBytes) {
  for (const auto& g : test::GoldenFiles()) {
    Bytes payload = AsBytes(g.Plain());
    StreamCipher cipher(KeyOf(g, g.Password16()));
    Bytes written = MakePrefix(cipher.MakeCheckBlock());
    cipher.Transform(payload);
    written.insert(written.end(), payload.begin(), payload.end());
    EXPECT_BYTES_EQ(g.Protected(), written) << g.name;
  }
}

// The protecting rule of this run's system makes exactly the files listed
// for its code page, from the password and from its other form; for the
// others it refuses the password or makes another file.
TEST(GoldenFiles, TheProtectingRuleMakesTheListedOnes) {
  for (const auto& g : test::GoldenFiles()) {
    const std::string key = KeyOf(g, g.Password16());
    for (const std::string& opener : g.Openers()) {
      const std::optional<std::string> made = keys::ProtectingKeyText(Utf8ToUtf16(opener));
      if (g.ProtectedHere()) {
        EXPECT_EQ(key, made) << g.name << " " << opener;
      } else {
        EXPECT_NE(key, made) << g.name << " " << opener;
      }
    }
  }
}

TEST(Format, EveryFileStartsWithTheSameFourBytes) {
  const Bytes a = Protect(u"one", Bytes{1, 2, 3});
  const Bytes b = Protect(u"two", Bytes(500, 9));
  EXPECT_BYTES_EQ(std::span(a).first(4), std::span(b).first(4));
  EXPECT_BYTES_EQ((Bytes{0x01, 0x00, 0xA2, 0x00}), Bytes(a.begin(), a.begin() + 4));
  EXPECT_EQ(37u, Protect(u"x", Bytes{42}).size());
}

TEST(Format, ChecksBeforeThePassword) {
  const Bytes v1 = {0x01, 0x00}, v2 = {0x02, 0x00}, one = {0x01};
  EXPECT_EQ(Result::kEmpty, CheckBeforePassword(0, {}));
  EXPECT_EQ(Result::kTooShort, CheckBeforePassword(1, one));
  EXPECT_EQ(Result::kUnsupportedVersion, CheckBeforePassword(2, v2));
  EXPECT_EQ(Result::kUnsupportedVersion, CheckBeforePassword(1000, v2));
  EXPECT_EQ(Result::kTooShort, CheckBeforePassword(36, v1));
  EXPECT_EQ(Result::kOk, CheckBeforePassword(37, v1));
}

// The checks for each password, on the prefix alone: the length field does
// not depend on the password, the check block does.
TEST(Format, ChecksForEachPassword) {
  const Bytes file = ReadFile("ascii.txt.zav");
  Prefix prefix = PrefixOf(file);
  EXPECT_EQ(Result::kOk, CheckLengthField(prefix));
  EXPECT_TRUE(CheckBlockMatches(prefix, KeyText(u"correct horse")));
  EXPECT_FALSE(CheckBlockMatches(prefix, KeyText(u"Correct horse")));
  EXPECT_FALSE(CheckBlockMatches(prefix, ""));
  EXPECT_BYTES_EQ(PrefixOf(file), prefix);  // judged without changing it
  EXPECT_EQ(static_cast<std::int64_t>(file.size()) - 36,
            PayloadLength(static_cast<std::int64_t>(file.size())));

  prefix[3] = 1;
  EXPECT_EQ(Result::kWrongPassword, CheckLengthField(prefix));
}

TEST(Format, AlteredLengthFieldIsAWrongPasswordForEveryPassword) {
  Bytes file = Protect(u"secret", Bytes(100, 7));
  file[2] ^= 0x01;
  Bytes restored;
  for (const std::u16string password : {u"secret", u"", u"other"}) {
    EXPECT_EQ(PassResult::kWrongPassword, Restore(password, file, restored));
  }
}

TEST(Format, PayloadDamagePassesIntoTheRestoredFile) {
  const Bytes plain(200, 0x55);
  Bytes file = Protect(u"pw", plain);
  file[kPayloadOffset + 10] ^= 0xFF;
  file.push_back(0x00);  // an appended byte lengthens the payload
  Bytes restored;
  ASSERT_EQ(PassResult::kDone, Restore(u"pw", file, restored));
  ASSERT_EQ(plain.size() + 1, restored.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(i == 10 ? 0xAA : 0x55, restored[i]) << i;
  }
}

}  // namespace
}  // namespace zav::format
