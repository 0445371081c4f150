/*
 * Tests the in-memory encryption and decryption passes, and holds the piecewise StreamCipher and
 * the stand-alone CheckBlockMatches to the same results. Most tests make a payload with Bytes and
 * encrypt it, then hand the payload and check block to DecryptBuffer or a StreamCipher. Both
 * passes change the payload in place and report through their out-parameters and the host, so
 * tests keep a copy of whatever they compare against. FakeProgress plays the host: it records bar
 * values and yields, and carries the stop flag, so each call to a pass gets a fresh one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <span>
#include <vector>

#include "cipher/check_block.h"
#include "cipher/passes.h"
#include "digest/md5.h"
#include "testing/bytes.h"
#include "testing/fake_progress.h"

namespace zav {
namespace {

using test::FakeProgress;

// Repeatable test data that does not repeat every 256 bytes, so a transform at the wrong offset
// shows up. The i / 256 term shifts each block of 256 by one: byte 1 is 31, while byte 257 is 257
// * 31 + 1 = 7968, which is 32 modulo 256.
std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  return bytes;
}

// What an encryption pass leaves behind: the transformed payload, the check block it built and its
// answer.
struct Encrypted {
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> check;
  PassResult result;
};

// Runs a whole encryption pass on a copy of `plain`, with a host of its own that does not press
// stop. The result is only stored, so a test that relies on the output asserts kDone itself.
Encrypted Encrypt(const std::string& key, const std::vector<std::uint8_t>& plain) {
  Encrypted e{plain, {}, PassResult::kError};
  FakeProgress host;
  std::int16_t checkLength = 0;
  const auto length = static_cast<std::int32_t>(plain.size());
  e.result = EncryptBuffer(e.payload, key, e.check, length, checkLength, host);
  return e;
}

// The key text most tests share. It is 32 characters long, which is where the expected check
// length of 32 comes from.
const std::string kKey = KeyText(u"password");

TEST(EncryptBuffer, ProgressAfterEachFullChunk) {
  struct Case {
    std::size_t length;
    std::vector<int> bar;
  };
  const Case cases[] = {
      {25000, {40, 80}},  // 40.004, 80.004; the last 5000 bytes without an update
      {10000, {100}},     // 100.01
      {20000, {50, 100}}, {9999, {}}, {1, {}},
  };
  for (const auto& c : cases) {
    FakeProgress host;
    std::vector<std::uint8_t> payload = Bytes(c.length), check;
    std::int16_t checkLength = 0;
    const auto length = static_cast<std::int32_t>(c.length);
    EXPECT_EQ(PassResult::kDone, EncryptBuffer(payload, kKey, check, length, checkLength, host));
    EXPECT_EQ(c.bar, host.bar) << c.length;
    // The stop flag is also set after a pass that finished, so a caller tells a finished pass from
    // a stopped one by the result, not by the flag.
    EXPECT_TRUE(host.stop);
    // One yield after the check block, one per full chunk, one at the end.
    EXPECT_EQ(2 + static_cast<int>(c.length / 10000), host.yields) << c.length;
    EXPECT_EQ(32, checkLength);
  }
}

// The two ties tell the rounding modes apart: rounding half up would turn 12.5 into 13, and
// truncating would turn 37.5 into 37. The first argument counts the full chunks before this one,
// so chunk 1 gives 1 * 10000 + 10001 = 20001.
TEST(ProgressValue, RoundsTiesToEven) {
  EXPECT_EQ(12, ProgressValue(0, 80008));  // 10001 / 80008 * 100 = 12.5
  EXPECT_EQ(38, ProgressValue(1, 53336));  // 20001 / 53336 * 100 = 37.5
  EXPECT_EQ(100, ProgressValue(0, 10000));
}

TEST(Passes, RoundTripRestoresThePayload) {
  // Three full chunks and a rest of 4567 bytes, so both kinds of chunk make the round trip.
  const auto plain = Bytes(34567);
  Encrypted e = Encrypt(kKey, plain);
  ASSERT_EQ(PassResult::kDone, e.result);
  EXPECT_BYTES_NE(plain, e.payload);

  FakeProgress host;
  std::int16_t checkLength = 7;  // overwritten by the pass
  const auto length = static_cast<std::int32_t>(plain.size());
  EXPECT_EQ(PassResult::kDone, DecryptBuffer(e.payload, kKey, e.check, length, checkLength, host));
  EXPECT_BYTES_EQ(plain, e.payload);
  // Decryption works on the check block in place too: after a match it holds the key text itself.
  EXPECT_BYTES_EQ(kKey, e.check);
  EXPECT_EQ(32, checkLength);
  EXPECT_TRUE(host.stop);
}

TEST(DecryptBuffer, RefusesAWrongKeyTextBeforeThePayload) {
  const auto plain = Bytes(25000);
  const Encrypted e = Encrypt(kKey, plain);
  // The same first and last characters seed the same stream; the whole block
  // is still compared.
  std::string sameSeed = kKey;
  // Swaps one inner character for a different one, whatever was there, so the length and both ends
  // stay as they were.
  sameSeed[10] = sameSeed[10] == '0' ? '1' : '0';
  for (const std::string& wrong : {KeyText(u"Password"), sameSeed}) {
    FakeProgress host;
    std::vector<std::uint8_t> payload = e.payload, check = e.check;
    std::int16_t checkLength = 0;
    EXPECT_EQ(PassResult::kWrongPassword,
              DecryptBuffer(payload, wrong, check, 25000, checkLength, host));
    EXPECT_BYTES_EQ(e.payload, payload);
    EXPECT_TRUE(host.stop);
    // Not even the yield that follows the check block takes place: the refusal comes before it.
    EXPECT_EQ(0, host.yields);
    EXPECT_TRUE(host.bar.empty());
  }
}

// A stored block shorter than the key text is a wrong password, not an error, and both the vector
// and its reported length still grow from 5 to 32.
TEST(DecryptBuffer, ResizesTheCheckBlockToTheKeyText) {
  std::vector<std::uint8_t> payload = Bytes(10), check(5, 0xAA);
  FakeProgress host;
  std::int16_t checkLength = 5;
  EXPECT_EQ(PassResult::kWrongPassword, DecryptBuffer(payload, kKey, check, 10, checkLength, host));
  EXPECT_EQ(32u, check.size());
  EXPECT_EQ(32, checkLength);
}

TEST(Passes, NothingToDoReturnsZeroAndLeavesTheStopFlagSet) {
  // The three calls below share these buffers, so the comparisons at the end cover all of them.
  std::vector<std::uint8_t> payload = Bytes(100), check = {1, 2, 3};
  std::int16_t checkLength = 3;
  {
    FakeProgress host;
    EXPECT_EQ(PassResult::kStopped, EncryptBuffer(payload, "", check, 100, checkLength, host));
    EXPECT_TRUE(host.stop);
    EXPECT_EQ(0, host.yields);
  }
  {
    FakeProgress host;
    EXPECT_EQ(PassResult::kStopped, DecryptBuffer(payload, kKey, check, 0, checkLength, host));
    EXPECT_TRUE(host.stop);
  }
  {
    FakeProgress host;
    EXPECT_EQ(PassResult::kStopped, DecryptBuffer(payload, "", check, 100, checkLength, host));
  }
  EXPECT_BYTES_EQ(Bytes(100), payload);
  EXPECT_BYTES_EQ((std::vector<std::uint8_t>{1, 2, 3}), check);
  EXPECT_EQ(3, checkLength);
}

// Unlike decryption, which answers kStopped for a length of 0, encryption counts an empty payload
// as done.
TEST(EncryptBuffer, EmptyPayloadStillBuildsTheCheckBlock) {
  std::vector<std::uint8_t> payload, check;
  FakeProgress host;
  std::int16_t checkLength = 0;
  EXPECT_EQ(PassResult::kDone, EncryptBuffer(payload, kKey, check, 0, checkLength, host));
  EXPECT_EQ(32u, check.size());
}

TEST(Passes, StopIsSeenAtTheNextChunkBoundary) {
  // Stop pressed during yield number `at` (1 = after the check block, 2 =
  // after the first chunk, ...): chunks done so far stay transformed.
  const std::pair<int, std::size_t> cases[] = {{1, 10000}, {2, 20000}, {3, 30000}};
  const auto plain = Bytes(45000);
  const Encrypted reference = Encrypt(kKey, plain);
  for (const auto& [at, transformed] : cases) {
    FakeProgress host;
    host.onYield = [at = at](FakeProgress& h) {
      if (h.yields == at) h.stop = true;
    };
    std::vector<std::uint8_t> payload = plain, check;
    std::int16_t checkLength = 0;
    EXPECT_EQ(PassResult::kStopped, EncryptBuffer(payload, kKey, check, 45000, checkLength, host));
    // The part done before the stop must equal the start of an uninterrupted run, and the rest
    // must still be plain text.
    EXPECT_BYTES_EQ(std::span(reference.payload).first(transformed),
                    std::span(payload).first(transformed));
    EXPECT_BYTES_EQ(std::span(plain).subspan(transformed), std::span(payload).subspan(transformed));
    EXPECT_TRUE(host.stop);
  }
}

TEST(Passes, StopIsNotSeenWithoutAFurtherFullChunk) {
  for (std::size_t length : {9999u, 20500u}) {
    FakeProgress host;
    host.onYield = [](FakeProgress& h) { h.stop = true; };  // pressed at every chance
    std::vector<std::uint8_t> payload = Bytes(length), check;
    std::int16_t checkLength = 0;
    const auto n = static_cast<std::int32_t>(length);
    // With 9999 bytes there is no full chunk after which the flag is read, so the pass finishes.
    // With 20500 the stop pressed after the check block is seen once the first chunk is done.
    const auto expected = length < 10000 ? PassResult::kDone : PassResult::kStopped;
    EXPECT_EQ(expected, EncryptBuffer(payload, kKey, check, n, checkLength, host)) << length;
  }
  // Pressed only during the yield after the last full chunk: the pass finishes.
  FakeProgress host;
  host.onYield = [](FakeProgress& h) {
    // Yield 3 follows the second full chunk; only 500 bytes remain, and the flag is not read again
    // for them.
    if (h.yields == 3) h.stop = true;
  };
  std::vector<std::uint8_t> payload = Bytes(20500), check;
  std::int16_t checkLength = 0;
  EXPECT_EQ(PassResult::kDone, EncryptBuffer(payload, kKey, check, 20500, checkLength, host));
}

// Arguments out of range end the pass with the error, transform nothing, and
// leave the stop flag set like every other return.
TEST(Passes, ArgumentsOutOfRangeAreAnError) {
  // One character more than a 16-bit signed length can hold, 32767.
  const std::string tooLong(32768, 'a');
  struct Case {
    const char* what;
    std::string key;
    std::int32_t length;
  };
  const Case cases[] = {
      {"length beyond the buffer", kKey, 11},
      {"negative length", kKey, -1},
      {"key text of 32768 characters", tooLong, 10},
      {"key text of 40000 characters", std::string(40000, '7'), 10},
  };
  for (const auto& c : cases) {
    for (const bool encrypt : {true, false}) {
      // The check block starts with contents of its own, so the test can tell that a refused call
      // left it alone.
      std::vector<std::uint8_t> payload = Bytes(10), check = {1, 2, 3};
      FakeProgress host;
      std::int16_t checkLength = 3;
      const PassResult result =
          encrypt ? EncryptBuffer(payload, c.key, check, c.length, checkLength, host)
                  : DecryptBuffer(payload, c.key, check, c.length, checkLength, host);
      EXPECT_EQ(PassResult::kError, result) << c.what << (encrypt ? " encrypt" : " decrypt");
      EXPECT_TRUE(host.stop) << c.what;
      EXPECT_EQ(0, host.yields) << c.what;
      EXPECT_BYTES_EQ(Bytes(10), payload) << c.what;
      EXPECT_BYTES_EQ((std::vector<std::uint8_t>{1, 2, 3}), check) << c.what;
      EXPECT_EQ(3, checkLength) << c.what;
    }
  }
}

// The longest key text the 16-bit check length holds: its counters must not
// wrap (they did once, and wrote before the check block).
TEST(Passes, KeyTextOfTheLargestCheckLength) {
  std::string key(32767, '0');
  // As 7 and 16 share no factor, each run of 16 characters holds all 16 digits, beginning 0, 7, e,
  // 5.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = "0123456789abcdef"[(i * 7) % 16];
  const auto plain = Bytes(12345);
  Encrypted e = Encrypt(key, plain);
  ASSERT_EQ(PassResult::kDone, e.result);
  EXPECT_EQ(32767u, e.check.size());

  FakeProgress host;
  std::int16_t checkLength = 0;
  EXPECT_EQ(PassResult::kDone, DecryptBuffer(e.payload, key, e.check, 12345, checkLength, host));
  EXPECT_EQ(32767, checkLength);
  EXPECT_BYTES_EQ(plain, e.payload);
  EXPECT_BYTES_EQ(key, e.check);
  // A yield after every 100 check-block bytes, after the block, after the
  // one full chunk and at the end.
  EXPECT_EQ(327 + 1 + 1 + 1, host.yields);
}

}  // namespace
}  // namespace zav

#include <optional>

#include "cipher/stream_cipher.h"
#include "testing/freed_memory.h"

namespace zav {
namespace {

// A check block judged on its own, before the payload is read, gives the
// pass's answer and leaves the stored block as it was.
TEST(CheckBlockMatches, AgreesWithTheDecryptionPass) {
  const Encrypted e = Encrypt(kKey, Bytes(100));
  std::string sameSeed = kKey;
  sameSeed[5] = sameSeed[5] == 'a' ? 'b' : 'a';
  // The right key text, another password's, one differing in a single inner character, and one
  // whose length does not fit the block.
  for (const std::string& key : {kKey, KeyText(u"other"), sameSeed, std::string("x")}) {
    const std::vector<std::uint8_t> stored = e.check;
    const bool matches = CheckBlockMatches(stored, key);
    EXPECT_BYTES_EQ(e.check, stored);
    std::vector<std::uint8_t> payload = e.payload, check = e.check;
    FakeProgress host;
    std::int16_t checkLength = 0;
    const PassResult result = DecryptBuffer(payload, key, check, 100, checkLength, host);
    // Together the two checks also rule out kStopped and kError, since either answer would fail
    // one of them.
    EXPECT_EQ(matches, result == PassResult::kDone) << key;
    EXPECT_EQ(!matches, result == PassResult::kWrongPassword) << key;
  }
  // Without this, the loop would also pass if both sides refused every key text.
  EXPECT_TRUE(CheckBlockMatches(e.check, kKey));
}

// Files too large for memory are transformed piecewise; the bytes must be
// those of the passes.
TEST(StreamCipher, MatchesThePasses) {
  const auto plain = Bytes(30001);
  const Encrypted e = Encrypt(kKey, plain);

  StreamCipher encoder(kKey);
  EXPECT_BYTES_EQ(e.check, encoder.MakeCheckBlock());
  std::vector<std::uint8_t> pieces = plain;
  // Pieces of 7, 20000 and 9994 bytes end away from the passes' 10000-byte chunks, so the cipher
  // has to carry its position from one call to the next.
  encoder.Transform(std::span(pieces).first(7));
  encoder.Transform(std::span(pieces).subspan(7, 20000));
  encoder.Transform(std::span(pieces).subspan(20007));
  EXPECT_BYTES_EQ(e.payload, pieces);

  StreamCipher decoder(kKey);
  EXPECT_TRUE(decoder.AcceptCheckBlock(e.check));
  // Moves the keystream past 100 payload bytes without needing them, so decryption can begin at
  // byte 100.
  decoder.Skip(100);
  std::vector<std::uint8_t> tail(e.payload.begin() + 100, e.payload.end());
  decoder.Transform(tail);
  EXPECT_BYTES_EQ(std::span(plain).subspan(100), tail);

  EXPECT_FALSE(StreamCipher(KeyText(u"other")).AcceptCheckBlock(e.check));
  // The right key text with a block one byte short is refused as well.
  EXPECT_FALSE(StreamCipher(kKey).AcceptCheckBlock(std::span(e.check).first(31)));
}

// The key text opens the file as the password does: the cipher's copies of
// it, and the check block it decrypts, go wiped, whichever way it is used.
TEST(StreamCipher, LeavesNoKeyTextInFreedMemory) {
  // Made before any watch begins, so that building this block is not part of what the cases
  // measure.
  const std::vector<std::uint8_t> check = StreamCipher(kKey).MakeCheckBlock();
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"encrypting", [] { return StreamCipher(kKey).MakeCheckBlock().size() == 32; }},
      {"accepting", [&] { return StreamCipher(kKey).AcceptCheckBlock(check); }},
      {"copied and moved",
       [&] {
         // Three ciphers hold the key text in turn, and the copy, the moved-from object and the
         // final one are all destroyed before the lambda returns.
         const StreamCipher original(kKey);
         StreamCipher copy = original;
         std::optional<StreamCipher> moved;
         moved.emplace(std::move(copy));
         return moved->AcceptCheckBlock(check);
       }},
      {"judged alone", [&] { return CheckBlockMatches(check, kKey); }},
  };
  for (const auto& [what, use] : cases) {
    int found = 0;
    bool used = false;
    {
      const test::FreedMemoryWatch watch(kKey);
      used = use();
      // Read after use() has destroyed its ciphers but while the watch still runs; the
      // expectations wait until the watch has ended.
      found = watch.found();
    }
    // A case that failed to do its work might leave nothing to find, so its success is checked
    // too.
    EXPECT_TRUE(used) << what;
    EXPECT_EQ(0, found) << what;
  }
}

}  // namespace
}  // namespace zav
