/*
 * Pins the keystream to fixed bytes and seeds, and holds each shortcut, such as jumps and block
 * paths, against plain step-by-step drawing. Draw and StreamOf supply the reference bytes through
 * NextKeystreamByte. The check-length tests build on the same header stream as the known bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "cipher/keystream.h"

namespace zav {
namespace {

// Advances the caller's stream by n bytes, so a second call continues where the first ended.
std::vector<std::uint8_t> Draw(Keystream& stream, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = stream.NextKeystreamByte();
  return bytes;
}

std::vector<std::uint8_t> StreamOf(std::int16_t seed, std::size_t n) {
  Keystream stream;
  stream.SeedKeystream(seed);
  return Draw(stream, n);
}

// Stored files depend on these bytes: the generator, the seeding, the mixing
// and KeyByte must never change.
TEST(Keystream, KnownStreams) {
  // The first row belongs to seed -33, the header seed for length 32; its first byte, 130, returns
  // in the check-length test below.
  const std::vector<std::uint8_t> header = {130, 218, 179, 216, 63, 245, 168, 6};
  const std::vector<std::uint8_t> seed150 = {54, 63, 94, 202, 41, 229, 137, 5};
  EXPECT_EQ(header, StreamOf(-33, 8));
  EXPECT_EQ(seed150, StreamOf(-150, 8));
}

TEST(Keystream, SeedingResetsWhateverWasDrawnBefore) {
  Keystream stream;
  stream.SeedKeystream(-120);
  Draw(stream, 12345);
  stream.SeedKeystream(-150);
  // The left side comes from a fresh stream, so equality shows that the 12345 earlier draws left
  // no trace.
  EXPECT_EQ(StreamOf(-150, 64), Draw(stream, 64));
  EXPECT_NE(StreamOf(-150, 64), StreamOf(-151, 64));
}

TEST(KeyTextSeed, UsesOnlyTheFirstAndLastCharacters) {
  // Three texts share -151 because their end characters add up to 150: 48 + 102 for "0abf", 102 +
  // 48 for "f12340" and 49 + 101 for "1e". The single "a" counts twice: -1 - 194 = -195.
  const std::pair<const char*, std::int16_t> cases[] = {
      {"0000", -97}, {"ffff", -205}, {"0abf", -151}, {"f12340", -151},
      {"1e", -151},  {"a", -195},    {"9", -115},
  };
  for (const auto& [text, seed] : cases) EXPECT_EQ(seed, KeyTextSeed(text)) << text;
}

TEST(KeyByte, IsAPermutationOfTheBytes) {
  std::set<std::uint8_t> images;
  // A set drops duplicates, so 256 entries mean that no two indices share an image.
  for (std::int16_t n = 0; n < 256; ++n) images.insert(KeyByte(n));
  EXPECT_EQ(256u, images.size());
  EXPECT_EQ(0x17, KeyByte(0));  // A mod 256
  EXPECT_EQ(0x54, KeyByte(1));  // (M + A) mod 256
}

TEST(Generator, DrawsAre24BitValuesInTheUnitInterval) {
  Generator a;
  Generator b;
  // Both generators get the same seeding and stay in step, so the float draw of one can be
  // compared with the integer draw of the other.
  a.RandomMix(a.RandomDraw(-77));
  b.RandomMix(b.RandomDraw(-77));
  for (int i = 0; i < 10000; ++i) {
    const float r = a.RandomDraw();
    const std::uint32_t bits = b.NextBits();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ASSERT_EQ(static_cast<float>(bits), r * 0x1p24f);  // exact: 24 significant bits
    // Scaling by 256 and flooring gives the top 8 of the 24 bits, the index that the keystream
    // uses.
    ASSERT_EQ(std::floor(r * 256), static_cast<float>(bits >> 16));
  }
}

TEST(Generator, DiscardJumpsAsFarAsDrawing) {
  // 0 checks the identity map, 31 has all of its bits set, 32 has a single one, and 65537 sets
  // only the lowest and highest.
  for (std::uint64_t n : {0ull, 1ull, 31ull, 32ull, 1000ull, 65537ull}) {
    Generator walked;
    Generator jumped;
    walked.RandomDraw(-5);
    jumped.RandomDraw(-5);
    for (std::uint64_t i = 0; i < n; ++i) walked.NextBits();
    jumped.Discard(n);
    EXPECT_EQ(walked.state(), jumped.state()) << n;
  }
}

// Every fast path must give the bytes of the byte-by-byte definition, for any
// length and any position in the stream.
TEST(Keystream, FastPathsMatchTheBytewiseStream) {
  // The fixed seed makes a failing trial repeatable.
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    // The first 100 trials take the sizes 0 to 99 in turn, which covers the empty buffer and every
    // remainder of the 8, 32 and 64-byte blocks.
    const std::size_t size = trial < 100 ? static_cast<std::size_t>(trial) : random() % 9000;
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::uint64_t start = (std::uint64_t{random()} << 32) | random();

    std::vector<std::uint8_t> expected = data;
    std::uint64_t expectedState = start;
    detail::XorKeystreamBytewise(expectedState, expected.data(), expected.size());

    using Path = void (*)(std::uint64_t&, std::uint8_t*, std::size_t);
    std::vector<Path> paths = {detail::XorKeystreamLanes};
    // A path is added only where the processor supports it; calling it elsewhere would hit an
    // illegal instruction.
    if (detail::HaveAvx2()) paths.push_back(detail::XorKeystreamAvx2);
    if (detail::HaveAvx512()) paths.push_back(detail::XorKeystreamAvx512);
    for (Path path : paths) {
      std::vector<std::uint8_t> actual = data;
      std::uint64_t state = start;
      path(state, actual.data(), actual.size());
      ASSERT_EQ(expected, actual) << "size " << size;
      // Correct bytes are not enough: a wrong jump at the end would show only in the next call's
      // output.
      ASSERT_EQ(expectedState, state) << "size " << size;
    }
  }
}

TEST(Keystream, XorKeystreamContinuesTheStream) {
  Keystream bulk;
  bulk.SeedKeystream(-150);
  // XOR over zeros leaves the keystream itself in the buffer, so it can be compared with drawn
  // bytes.
  std::vector<std::uint8_t> data(1000, 0);
  bulk.XorKeystream(std::span(data).first(3));
  bulk.XorKeystream(std::span(data).subspan(3, 500));
  bulk.Discard(100);
  bulk.XorKeystream(std::span(data).subspan(503));
  std::vector<std::uint8_t> expected = StreamOf(-150, 1100);
  // The calls use 3 + 500 bytes, skip 100 and use 497 more, 1100 in all. Cutting out positions 503
  // to 602 leaves the 1000 that reached the data.
  expected.erase(expected.begin() + 503, expected.begin() + 603);
  EXPECT_EQ(expected, data);
}

TEST(CheckLength, EncodesTheSameForEveryFile) {
  const std::int16_t length = 32;
  const std::int16_t stored = EncodeCheckLength(length);
  EXPECT_EQ(0xA2, stored);  // 32 XOR 130, the first byte of the header stream
  EXPECT_EQ(0, stored >> 8);
  EXPECT_EQ(stored, EncodeCheckLength(length));
}

TEST(CheckLength, VerifiesOnlyTheEncodedValue) {
  const std::int16_t length = 32;
  const std::int16_t good = EncodeCheckLength(length);
  EXPECT_EQ(LengthCheck::kMatch, VerifyCheckLength(length, good));
  // The counter is an int because a 16-bit one could never reach 32768 and end the loop; all 65536
  // stored values are tried.
  for (int stored = -32768; stored < 32768; ++stored) {
    if (stored == good) continue;
    ASSERT_EQ(LengthCheck::kMismatch, VerifyCheckLength(length, static_cast<std::int16_t>(stored)))
        << stored;
  }
}

}  // namespace
}  // namespace zav
