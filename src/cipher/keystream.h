#pragma once
// The keystream: generator draws passed through a fixed byte permutation.
// One stream per pass; seeding resets it completely, so a stream after
// SeedKeystream(s) depends on s alone.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

#include "cipher/generator.h"

namespace zav {

// KeyByte(n) = (M * n + A) mod 256. M is odd, so the map is a permutation.
inline constexpr std::int16_t kKeyByteM = 0x6A3D;
inline constexpr std::int16_t kKeyByteA = 0x2B17;

constexpr std::uint8_t KeyByte(std::int16_t n) {
  return static_cast<std::uint8_t>((std::int32_t{kKeyByteM} * n + kKeyByteA) & 0xFF);
}

// -1 - |code(last) + code(first)|; a one-character text uses its character
// twice. For key texts (0-9, a-f) it lies in -205..-97. Precondition: not empty.
std::int16_t KeyTextSeed(std::string_view keyText);

// The seed of the header's length field: -1 - (length AND 0x7FFF), a negative
// number that depends on the length alone (-33 for the check length 32).
constexpr std::int16_t HeaderSeed(std::int16_t length) {
  return static_cast<std::int16_t>(-1 - (length & 0x7FFF));
}

class Keystream {
 public:
  void SeedKeystream(std::int16_t seed);
  std::uint8_t NextKeystreamByte() {
    return KeyByte(static_cast<std::int16_t>(generator_.NextBits() >> 16));
  }
  // bytes[i] ^= NextKeystreamByte() for every byte in order, many at a time,
  // a large span in parts on several threads, each part's stream jumped to
  // its start: the bytes are the same whatever the split.
  void XorKeystream(std::span<std::uint8_t> bytes);
  // Skips `count` bytes of the stream.
  void Discard(std::uint64_t count) { generator_.Discard(count); }

 private:
  Generator generator_;
};

// The bytes that one XorKeystream call shares among all the threads it may
// take; 0 where it takes one. A caller that transforms in small steps (the
// passes' chunks) gains from the threads by transforming this much ahead.
std::size_t SharedTransformSize();

// C XOR the first byte of the header seed's stream. Only the low 8 bits change.
std::int16_t EncodeCheckLength(const std::int16_t& length);

enum class LengthCheck : std::int16_t { kMatch = 1, kMismatch = 2 };
// Printed by its name, as a failed test shows it: "LengthCheck::kMatch".
std::ostream& operator<<(std::ostream& out, LengthCheck value);
// kMatch when `stored` is EncodeCheckLength(length).
LengthCheck VerifyCheckLength(const std::int16_t& length, const std::int16_t& stored);

// The ways the keystream is computed, from its definition, one byte at a time,
// to the widest vectors; each gives the same bytes.
enum class KeystreamPath { kBytewise, kLanes, kAvx2, kAvx512 };
// Printed by its name, as a failed test shows it: "KeystreamPath::kBytewise".
std::ostream& operator<<(std::ostream& out, KeystreamPath value);

namespace detail {

// Whether this build and processor can take the path.
bool Supports(KeystreamPath path);
// XorKeystream's choice: the widest path there is, and the most threads a
// transform shares (1 where the process may run on one processor). A
// transform takes as many of them as it has parts of about 100 microseconds
// of work on its path.
struct Dispatch {
  KeystreamPath path = KeystreamPath::kLanes;
  std::size_t threads = 1;
  // Every transform split into `threads` parts whatever its size, and a
  // pass's look-ahead in small parts: for tests of the split.
  bool splitAlways = false;
  bool forced = false;
};
Dispatch CurrentDispatch();

// For tests and benchmarks: while it lives, every transform takes `path`
// (which must be supported) on up to `threads` threads, split where that
// pays or always. Not for concurrent use.
class ForcedDispatch {
 public:
  enum class Split { kWherePays, kAlways };
  ForcedDispatch(KeystreamPath path, std::size_t threads, Split split = Split::kAlways);
  ~ForcedDispatch();
  ForcedDispatch(const ForcedDispatch&) = delete;
  ForcedDispatch& operator=(const ForcedDispatch&) = delete;

 private:
  Dispatch previous_;
};

// One path on the calling thread.
void XorKeystreamOn(KeystreamPath path, std::uint64_t& state, std::uint8_t* data, std::size_t size);

// The implementations behind XorKeystream; each advances `state` past the
// bytes it transformed. Exposed so tests can hold them against each other.
void XorKeystreamBytewise(std::uint64_t& state, std::uint8_t* data, std::size_t size);
void XorKeystreamLanes(std::uint64_t& state, std::uint8_t* data, std::size_t size);
bool HaveAvx2();
void XorKeystreamAvx2(std::uint64_t& state, std::uint8_t* data, std::size_t size);
bool HaveAvx512();
void XorKeystreamAvx512(std::uint64_t& state, std::uint8_t* data, std::size_t size);
}  // namespace detail

}  // namespace zav
