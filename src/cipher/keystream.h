#pragma once
// The keystream: generator draws passed through a fixed byte permutation.
// One stream per pass; seeding resets it completely, so a stream after
// SeedKeystream(s) depends on s alone.

#include <cstddef>
#include <cstdint>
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
  // bytes[i] ^= NextKeystreamByte() for every byte in order, many at a time.
  void XorKeystream(std::span<std::uint8_t> bytes);
  // Skips `count` bytes of the stream.
  void Discard(std::uint64_t count) { generator_.Discard(count); }

 private:
  Generator generator_;
};

// C XOR the first byte of the header seed's stream. Only the low 8 bits change.
std::int16_t EncodeCheckLength(const std::int16_t& length);

enum class LengthCheck : std::int16_t { kMatch = 1, kMismatch = 2 };
// kMatch when `stored` is EncodeCheckLength(length).
LengthCheck VerifyCheckLength(const std::int16_t& length, const std::int16_t& stored);

namespace detail {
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
