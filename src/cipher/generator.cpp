/*
 * Folds seeds and values into a 64-bit state and computes jumps over many steps, all modulo 2^64
 * by unsigned wraparound.
 */
#include "cipher/generator.h"

namespace zav {

std::uint64_t Generator::Scramble(std::uint64_t x) {
  x += kGolden;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

float Generator::RandomDraw(std::int16_t seed) {
  if (seed < 0) state_ = Scramble(static_cast<std::uint64_t>(static_cast<std::int64_t>(seed)));
  return RandomDraw();
}

void Generator::RandomMix(float value) {
  // Draws carry 24 bits, so the scaled value is an exact integer.
  const auto bits = static_cast<std::uint64_t>(value * 0x1p24f);
  state_ ^= bits * kGolden;
}

// Binary exponentiation: count 5 (101 in binary) composes the 1-step and 4-step maps, and count 0
// leaves the identity. Powers of one map commute, so the order of composition does not matter.
AffineStep Generator::StepPower(std::uint64_t count) {
  AffineStep result;
  AffineStep square{kMultiplier, kIncrement};
  for (; count != 0; count >>= 1) {
    if (count & 1) result = square.After(result);
    square = square.After(square);
  }
  return result;
}

}  // namespace zav
