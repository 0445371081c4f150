#pragma once
// The pseudo-random generator behind the keystream. Every protected file
// depends on it bit for bit, so nothing here may ever change:
//
//   state     one 64-bit word s
//   step      s := s * kMultiplier + kIncrement  (mod 2^64, period 2^64)
//   draw      step, then r = (s >> 40) / 2^24: 24 significant bits in [0, 1)
//   seeding   RandomDraw(seed < 0): s := Scramble(seed sign-extended to
//             64 bits), then draw
//   mixing    RandomMix(r): s := s XOR (r * 2^24) * kGolden  (mod 2^64)
//
// Integer arithmetic only, so every compiler and platform agrees; the affine
// step can be raised to any power, so a stream can jump ahead.

#include <cstdint>

namespace zav {

// s -> mul * s + add (mod 2^64): k steps of the generator in one map.
struct AffineStep {
  std::uint64_t mul = 1;
  std::uint64_t add = 0;

  constexpr std::uint64_t operator()(std::uint64_t s) const { return mul * s + add; }
  // This map applied after `first`.
  constexpr AffineStep After(const AffineStep& first) const {
    return {mul * first.mul, mul * first.add + add};
  }
};

class Generator {
 public:
  static constexpr std::uint64_t kMultiplier = 0x5851F42D4C957F2DULL;
  static constexpr std::uint64_t kIncrement = 0x14057B7EF767814FULL;
  static constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

  // Resets the state from a negative seed alone, then draws. A seed of 0 or
  // above does not reset; it draws the next value like the call without one.
  float RandomDraw(std::int16_t seed);
  // The next value of the sequence, in [0, 1).
  float RandomDraw() { return static_cast<float>(NextBits()) * 0x1p-24f; }
  // Folds a value into the state; the result depends on the state and the value.
  void RandomMix(float value);

  // The draw as its 24-bit integer, r * 2^24.
  std::uint32_t NextBits() {
    state_ = state_ * kMultiplier + kIncrement;
    return static_cast<std::uint32_t>(state_ >> 40);
  }

  // Skips `count` draws in O(log count).
  void Discard(std::uint64_t count) { state_ = StepPower(count)(state_); }

  std::uint64_t state() const { return state_; }
  void set_state(std::uint64_t state) { state_ = state; }

  static std::uint64_t Scramble(std::uint64_t x);
  // The map of `count` steps.
  static AffineStep StepPower(std::uint64_t count);

 private:
  std::uint64_t state_ = 0;
};

}  // namespace zav
