#include "cipher/keystream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "cipher/worker_pool.h"
#include "platform/processors.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// The target attribute and __builtin_cpu_supports are GCC and Clang extensions and the intrinsics
// are x86 only; other builds get forwarders to the portable lanes.
#define ZAV_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace zav {

// For "1e" the codes 49 and 101 add up to 150, giving -151. The unsigned casts keep codes above
// 127 positive where char is signed, so the result lies in -511..-1 everywhere and is negative, as
// the reset in RandomDraw requires.
std::int16_t KeyTextSeed(std::string_view keyText) {
  const int first = static_cast<unsigned char>(keyText.front());
  const int last = static_cast<unsigned char>(keyText.back());
  return static_cast<std::int16_t>(-1 - std::abs(last + first));
}

// A negative seed replaces the old state; the first draw is then folded back into it, so the first
// keystream byte comes from the second step. A seed of 0 or above would continue from the old
// state instead.
void Keystream::SeedKeystream(std::int16_t seed) {
  const float r0 = generator_.RandomDraw(seed);
  generator_.RandomMix(r0);
}

// The key byte is in 0..255, so the high byte of the length passes through unchanged.
std::int16_t EncodeCheckLength(const std::int16_t& length) {
  Keystream stream;
  stream.SeedKeystream(HeaderSeed(length));
  const std::int16_t k = stream.NextKeystreamByte();
  return static_cast<std::int16_t>(k ^ length);
}

// Undoes the XOR with the same key byte and compares as int. A stored value whose high byte
// differs from that of the length can't match, because the key byte leaves those bits alone.
LengthCheck VerifyCheckLength(const std::int16_t& length, const std::int16_t& stored) {
  Keystream stream;
  stream.SeedKeystream(HeaderSeed(length));
  const std::int16_t k = stream.NextKeystreamByte();
  return (k ^ stored) == length ? LengthCheck::kMatch : LengthCheck::kMismatch;
}

namespace detail {
namespace {

// The result is taken modulo 256, so the low bytes of M and A (61 and 23) are enough: index 1
// gives 84, as KeyByte(1) does.
constexpr std::uint8_t kM8 = static_cast<std::uint8_t>(kKeyByteM & 0xFF);
constexpr std::uint8_t kA8 = static_cast<std::uint8_t>(kKeyByteA & 0xFF);

// Step maps for 0..64 draws, so lanes can be placed at consecutive offsets.
constexpr std::array<AffineStep, 65> MakeStepTable() {
  // Entry 0 stays the identity map; entry k is one step applied after entry k - 1.
  std::array<AffineStep, 65> table{};
  const AffineStep one{Generator::kMultiplier, Generator::kIncrement};
  for (std::size_t k = 1; k < table.size(); ++k) table[k] = one.After(table[k - 1]);
  return table;
}
constexpr std::array<AffineStep, 65> kSteps = MakeStepTable();

// KeyByte of eight packed indices at once: 16-bit fields hold n * M + A < 2^16,
// so no carry crosses into the neighbouring byte.
inline std::uint64_t KeyBytes8(std::uint64_t n) {
  constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t kAdd = kA8 * 0x0001000100010001ULL;
  // The largest field is 255 * 61 + 23 = 15578. The mask then drops the upper byte of each field,
  // which is the reduction modulo 256.
  const std::uint64_t even = ((n & kEven) * kM8 + kAdd) & kEven;
  const std::uint64_t odd = (((n >> 8) & kEven) * kM8 + kAdd) & kEven;
  return even | (odd << 8);
}

}  // namespace

void XorKeystreamBytewise(std::uint64_t& state, std::uint8_t* data, std::size_t size) {
  Generator generator;
  generator.set_state(state);
  // Shifting the 24-bit draw by 16 leaves the top byte of the state, the same index the lane paths
  // take from bits 56 to 63.
  for (std::size_t i = 0; i < size; ++i) {
    data[i] ^= KeyByte(static_cast<std::int16_t>(generator.NextBits() >> 16));
  }
  state = generator.state();
}

// Eight interleaved lanes, each stepping eight draws at a time; the top bytes
// of the lane states are the keystream indices in stream order. The indices
// are packed where the word loaded from memory has byte j of the data, so
// the path is the same on either byte order.
void XorKeystreamLanes(std::uint64_t& state, std::uint8_t* data, std::size_t size) {
  // Rounds down to a multiple of 8: of 29 bytes, 24 go through the lanes and 5 through the
  // bytewise loop.
  const std::size_t whole = size & ~std::size_t{7};
  if (whole != 0) {
    constexpr bool kLittle = std::endian::native == std::endian::little;
    static_assert(kLittle || std::endian::native == std::endian::big);
    std::uint64_t lane[8];
    // A draw steps before it outputs, so the lane for byte j starts j + 1 steps ahead, not j.
    for (std::size_t j = 0; j < 8; ++j) lane[j] = kSteps[j + 1](state);
    const AffineStep step = kSteps[8];
    for (std::size_t i = 0; i < whole; i += 8) {
      std::uint64_t n = 0;
      for (std::size_t j = 0; j < 8; ++j) {
        n |= (lane[j] >> 56) << (kLittle ? 8 * j : 56 - 8 * j);
        lane[j] = step(lane[j]);
      }
      std::uint64_t word;
      // The data may have any alignment; memcpy avoids a misaligned or aliasing access.
      std::memcpy(&word, data + i, 8);
      word ^= KeyBytes8(n);
      std::memcpy(data + i, &word, 8);
    }
    // The loop moves only the lanes, so the state still stands at the start of the buffer and has
    // to jump before the remainder is drawn.
    state = Generator::StepPower(whole)(state);
  }
  XorKeystreamBytewise(state, data + whole, size - whole);
}

#ifdef ZAV_HAVE_AVX2_PATH

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

namespace {

// AVX2 has no 64-bit multiply, so the low 64 bits of the product are built from 32-bit halves. The
// product of the two high halves would be shifted by 64 bits and vanish, so it is left out.
__attribute__((target("avx2"))) inline __m256i MulAdd64(__m256i s, __m256i mulLo, __m256i mulHi,
                                                        __m256i add) {
  const __m256i lo = _mm256_mul_epu32(s, mulLo);
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(s, 32), mulLo),
                                         _mm256_mul_epu32(s, mulHi));
  return _mm256_add_epi64(_mm256_add_epi64(lo, _mm256_slli_epi64(cross, 32)), add);
}

}  // namespace

// 32 lanes in eight vectors of four. Vector i holds the stream offsets 2i and
// 2i + 1 in its low half and 16 + 2i, 17 + 2i in its high half, so that one
// byte shuffle per vector and an OR put the 32 indices in stream order.
__attribute__((target("avx2"))) void XorKeystreamAvx2(std::uint64_t& state, std::uint8_t* data,
                                                      std::size_t size) {
  // Of 70 bytes, 64 are handled here and 6 by the lanes path.
  const std::size_t whole = size & ~std::size_t{31};
  if (whole != 0) {
    __m256i lane[8];
    __m256i pick[8];
    for (int i = 0; i < 8; ++i) {
      const auto at = [&](std::size_t offset) {
        return static_cast<long long>(kSteps[offset + 1](state));
      };
      const auto i2 = static_cast<std::size_t>(2 * i);
      // _mm256_set_epi64x takes the highest element first, hence the descending offsets.
      lane[i] = _mm256_set_epi64x(at(17 + i2), at(16 + i2), at(1 + i2), at(i2));
      alignas(32) std::int8_t control[32];
      std::memset(control, -128, sizeof control);  // high bit set: zero the byte
      // The shuffle works within each 128-bit half, where bytes 7 and 15 are the top bytes of the
      // two states. For i = 3 they land in bytes 6 and 7, and in 22 and 23 of the high half.
      control[2 * i] = 7, control[2 * i + 1] = 15;
      control[16 + 2 * i] = 7, control[17 + 2 * i] = 15;
      pick[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
    }
    const AffineStep step = kSteps[32];
    const __m256i mulLo = _mm256_set1_epi64x(static_cast<long long>(step.mul & 0xFFFFFFFFu));
    const __m256i mulHi = _mm256_set1_epi64x(static_cast<long long>(step.mul >> 32));
    const __m256i add = _mm256_set1_epi64x(static_cast<long long>(step.add));
    const __m256i m16 = _mm256_set1_epi16(kM8);
    const __m256i a8 = _mm256_set1_epi8(static_cast<char>(kA8));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);

    for (std::size_t pos = 0; pos < whole; pos += 32) {
      __m256i n = _mm256_setzero_si256();
      for (int i = 0; i < 8; ++i) {
        n = _mm256_or_si256(n, _mm256_shuffle_epi8(lane[i], pick[i]));
        lane[i] = MulAdd64(lane[i], mulLo, mulHi, add);
      }
      // The odd byte of a 16-bit field adds only multiples of 256 to the product, so the low byte
      // depends on the even index alone and the mask removes the rest.
      const __m256i even = _mm256_and_si256(_mm256_mullo_epi16(n, m16), lowBytes);
      // The odd index is moved down, multiplied and moved back up; the last shift pushes the
      // excess upper byte out.
      const __m256i odd = _mm256_slli_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(n, 8), m16), 8);
      // A bytewise add wraps modulo 256 in each byte, so no carry reaches a neighbour.
      const __m256i key = _mm256_add_epi8(_mm256_or_si256(even, odd), a8);
      auto* p = reinterpret_cast<__m256i*>(data + pos);
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), key));
    }
    state = Generator::StepPower(whole)(state);
  }
  XorKeystreamLanes(state, data + whole, size - whole);
}

// All three features are needed: the byte shuffle and 16-bit multiply are in BW, the 64-bit
// multiply in DQ.
bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
  return have;
}

// The same layout with 64 lanes in eight vectors of eight: vector i holds the
// offsets 16L + 2i and 16L + 2i + 1 in its 128-bit quarter L.
__attribute__((target("avx512f,avx512bw,avx512dq"))) void XorKeystreamAvx512(std::uint64_t& state,
                                                                             std::uint8_t* data,
                                                                             std::size_t size) {
  const std::size_t whole = size & ~std::size_t{63};
  if (whole != 0) {
    __m512i lane[8];
    __m512i pick[8];
    for (int i = 0; i < 8; ++i) {
      alignas(64) std::uint64_t start[8];
      alignas(64) std::int8_t control[64];
      std::memset(control, -128, sizeof control);
      for (std::size_t quarter = 0; quarter < 4; ++quarter) {
        const std::size_t offset = 16 * quarter + 2 * static_cast<std::size_t>(i);
        // The highest index used is 48 + 14 + 2 = 64, the last entry of kSteps; wider blocks would
        // need a longer table.
        start[2 * quarter] = kSteps[offset + 1](state);
        start[2 * quarter + 1] = kSteps[offset + 2](state);
        control[16 * quarter + 2 * static_cast<std::size_t>(i)] = 7;
        control[16 * quarter + 2 * static_cast<std::size_t>(i) + 1] = 15;
      }
      lane[i] = _mm512_load_si512(start);
      pick[i] = _mm512_load_si512(control);
    }
    const AffineStep step = kSteps[64];
    const __m512i mul = _mm512_set1_epi64(static_cast<long long>(step.mul));
    const __m512i add = _mm512_set1_epi64(static_cast<long long>(step.add));
    const __m512i m16 = _mm512_set1_epi16(kM8);
    const __m512i a8 = _mm512_set1_epi8(static_cast<char>(kA8));
    const __m512i lowBytes = _mm512_set1_epi16(0x00FF);

    for (std::size_t pos = 0; pos < whole; pos += 64) {
      __m512i n = _mm512_setzero_si512();
      for (int i = 0; i < 8; ++i) {
        n = _mm512_or_si512(n, _mm512_shuffle_epi8(lane[i], pick[i]));
        // A direct 64-bit multiply replaces the 32-bit halves of MulAdd64.
        lane[i] = _mm512_add_epi64(_mm512_mullo_epi64(lane[i], mul), add);
      }
      const __m512i even = _mm512_and_si512(_mm512_mullo_epi16(n, m16), lowBytes);
      const __m512i odd = _mm512_slli_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(n, 8), m16), 8);
      const __m512i key = _mm512_add_epi8(_mm512_or_si512(even, odd), a8);
      std::uint8_t* p = data + pos;
      _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), key));
    }
    state = Generator::StepPower(whole)(state);
  }
  XorKeystreamAvx2(state, data + whole, size - whole);
}

#else

bool HaveAvx2() {
  return false;
}
bool HaveAvx512() {
  return false;
}
void XorKeystreamAvx512(std::uint64_t& state, std::uint8_t* data, std::size_t size) {
  XorKeystreamLanes(state, data, size);
}
void XorKeystreamAvx2(std::uint64_t& state, std::uint8_t* data, std::size_t size) {
  XorKeystreamLanes(state, data, size);
}

#endif

namespace {

// Parts start on a multiple of the widest path's step, so that only the last
// part has a tail for the narrower ones.
constexpr std::size_t kPartAlignment = 64;
// The least a thread is given: about 100 microseconds of work on its path,
// several times what handing the part over costs.
constexpr std::size_t SharedPart(KeystreamPath path) {
  switch (path) {
    case KeystreamPath::kAvx512:
      return std::size_t{2} << 20;
    case KeystreamPath::kAvx2:
      return std::size_t{512} << 10;
    default:
      return std::size_t{256} << 10;
  }
}
// A forced split's parts in a pass's look-ahead: small, and no divisor of the
// chunk, so that tests cross chunks and parts at every offset.
constexpr std::size_t kForcedPart = 8192;
// A few threads keep the keystream ahead of any disk; more would only take
// cores from the rest of a busy machine.
constexpr std::size_t kMostThreads = 4;

// A forced dispatch in one word, 0 when there is none: the path + 1 in the
// low byte, then the split, then the thread count.
std::atomic<std::uint32_t> g_forced{0};

constexpr std::uint32_t Pack(const Dispatch& dispatch) {
  if (!dispatch.forced) return 0;
  const auto threads =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(dispatch.threads, 1, 0xFFFF));
  return (static_cast<std::uint32_t>(dispatch.path) + 1) | (dispatch.splitAlways ? 1u << 8 : 0) |
         threads << 9;
}

constexpr Dispatch Unpack(std::uint32_t packed) {
  return {static_cast<KeystreamPath>((packed & 0xFF) - 1), packed >> 9, (packed >> 8 & 1) != 0,
          true};
}

Dispatch BestDispatch() {
  Dispatch best;
  best.path = HaveAvx512() ? KeystreamPath::kAvx512
              : HaveAvx2() ? KeystreamPath::kAvx2
                           : KeystreamPath::kLanes;
  best.threads = std::clamp<std::size_t>(platform::ProcessorCount(), 1, kMostThreads);
  return best;
}

constexpr std::size_t CeilDiv(std::size_t a, std::size_t b) {
  return (a + b - 1) / b;
}

std::size_t Parts(const Dispatch& dispatch, std::size_t size) {
  if (dispatch.splitAlways) return dispatch.threads;
  return std::clamp<std::size_t>(size / SharedPart(dispatch.path), 1, dispatch.threads);
}

// The bytes in `parts` runs, each from its own jump of the stream, on the
// pool's threads and this one.
void XorShared(KeystreamPath path, std::size_t parts, std::uint64_t& state, std::uint8_t* data,
               std::size_t size) {
  const std::size_t step =
      parts <= 1 ? size : CeilDiv(CeilDiv(size, parts), kPartAlignment) * kPartAlignment;
  if (step >= size) return XorKeystreamOn(path, state, data, size);
  const std::uint64_t start = state;
  auto part = [&](std::size_t i) {
    const std::size_t offset = i * step;
    std::uint64_t at = Generator::StepPower(offset)(start);
    XorKeystreamOn(path, at, data + offset, std::min(step, size - offset));
  };
  WorkerPool::Shared().Run(CeilDiv(size, step), part);
  state = Generator::StepPower(size)(start);
}

}  // namespace

bool Supports(KeystreamPath path) {
  switch (path) {
    case KeystreamPath::kBytewise:
    case KeystreamPath::kLanes:
      return true;
    case KeystreamPath::kAvx2:
      return HaveAvx2();
    case KeystreamPath::kAvx512:
      return HaveAvx512();
  }
  return false;
}

Dispatch CurrentDispatch() {
  if (const std::uint32_t forced = g_forced.load(std::memory_order_relaxed); forced != 0) {
    return Unpack(forced);
  }
  static const Dispatch best = BestDispatch();
  return best;
}

ForcedDispatch::ForcedDispatch(KeystreamPath path, std::size_t threads, Split split)
    : previous_(CurrentDispatch()) {
  g_forced.store(Pack({path, threads, split == Split::kAlways, true}), std::memory_order_relaxed);
}

ForcedDispatch::~ForcedDispatch() {
  g_forced.store(Pack(previous_), std::memory_order_relaxed);
}

void XorKeystreamOn(KeystreamPath path, std::uint64_t& state, std::uint8_t* data,
                    std::size_t size) {
  // A path the processor lacks falls to the next narrower one.
  switch (path) {
    case KeystreamPath::kAvx512:
      if (HaveAvx512()) return XorKeystreamAvx512(state, data, size);
      [[fallthrough]];
    case KeystreamPath::kAvx2:
      if (HaveAvx2()) return XorKeystreamAvx2(state, data, size);
      [[fallthrough]];
    case KeystreamPath::kLanes:
      return XorKeystreamLanes(state, data, size);
    case KeystreamPath::kBytewise:
      return XorKeystreamBytewise(state, data, size);
  }
}

}  // namespace detail

std::size_t SharedTransformSize() {
  const detail::Dispatch dispatch = detail::CurrentDispatch();
  if (dispatch.threads <= 1) return 0;
  return dispatch.threads *
         (dispatch.splitAlways ? detail::kForcedPart : detail::SharedPart(dispatch.path));
}

void Keystream::XorKeystream(std::span<std::uint8_t> bytes) {
  const detail::Dispatch dispatch = detail::CurrentDispatch();
  std::uint64_t state = generator_.state();
  detail::XorShared(dispatch.path, detail::Parts(dispatch, bytes.size()), state, bytes.data(),
                    bytes.size());
  generator_.set_state(state);
}

std::ostream& operator<<(std::ostream& out, LengthCheck value) {
  switch (value) {
    case LengthCheck::kMatch:
      return out << "LengthCheck::kMatch";
    case LengthCheck::kMismatch:
      return out << "LengthCheck::kMismatch";
  }
  return out << "LengthCheck(" << static_cast<int>(value) << ")";
}

std::ostream& operator<<(std::ostream& out, KeystreamPath value) {
  switch (value) {
    case KeystreamPath::kBytewise:
      return out << "KeystreamPath::kBytewise";
    case KeystreamPath::kLanes:
      return out << "KeystreamPath::kLanes";
    case KeystreamPath::kAvx2:
      return out << "KeystreamPath::kAvx2";
    case KeystreamPath::kAvx512:
      return out << "KeystreamPath::kAvx512";
  }
  return out << "KeystreamPath(" << static_cast<int>(value) << ")";
}

}  // namespace zav
