#pragma once
// 32-bit word operations of the digest. Words are bit patterns: every shift
// drops the bits that leave the word, every addition wraps modulo 2^32.

#include <cstdint>

namespace zav::BitShift {

constexpr std::uint32_t ShiftLeft(std::uint32_t value, int count) {
  return count >= 32 ? 0u : value << count;
}

// Logical: zeros enter at bit 31.
constexpr std::uint32_t ShiftRight(std::uint32_t value, int count) {
  return count >= 32 ? 0u : value >> count;
}

constexpr std::uint32_t AddWrap(std::uint32_t a, std::uint32_t b) {
  return a + b;
}

constexpr std::uint32_t RotateLeft(std::uint32_t value, int count) {
  return ShiftRight(value, 32 - count) | ShiftLeft(value, count);
}

// A narrower value enters a word sign-extended; this matters only for the
// negative codes of double-byte characters.
constexpr std::uint32_t Widen(std::int16_t value) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace zav::BitShift
