#include "digest/md5.h"

#include <algorithm>

#include "digest/bitshift.h"
#include "digest/codepage.h"
#include "platform/memory.h"

namespace zav::MD5 {

using BitShift::AddWrap;
using BitShift::RotateLeft;
using BitShift::ShiftLeft;
using BitShift::ShiftRight;

namespace {

// A secret's codes, text or digest, wiped however the scope ends; the first
// digest of a password is as good as the password for opening its files.
template <typename Secret>
struct Wiped {
  Secret secret;
  ~Wiped() { platform::Wipe(secret.data(), secret.size() * sizeof(*secret.data())); }
};

// The round function is a template argument, so the four rounds share this one body. Only `a` is
// written; the caller shifts the roles of the four words from step to step.
template <auto Round>
void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
          int s, std::uint32_t ac) {
  a = AddWrap(b, RotateLeft(AddWrap(AddWrap(AddWrap(a, Round(b, c, d)), x), ac), s));
}

}  // namespace

void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac) {
  Step<F>(a, b, c, d, x, s, ac);
}
void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac) {
  Step<G>(a, b, c, d, x, s, ac);
}
void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac) {
  Step<H>(a, b, c, d, x, s, ac);
}
void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac) {
  Step<I>(a, b, c, d, x, s, ac);
}

// Needed before the first MD5Update, also after MD5Final, which leaves the state all zero. The
// buffer may keep old elements: a count of 0 marks it as empty.
void MD5Init(Context& context) {
  context.count = {0, 0};
  context.state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
}

void MD5Update(Context& context, std::span<const Element> elements, std::uint32_t length) {
  // The count is in bits, so a shift by 3 gives elements: after 70 of them it is 560, and 70 & 63
  // = 6 are waiting in the buffer.
  std::uint32_t index = ShiftRight(context.count[0], 3) & 63u;
  context.count[0] = AddWrap(context.count[0], ShiftLeft(length, 3));
  // A sum smaller than what was added has wrapped, which carries one into the high word. The three
  // bits that length * 8 pushes out of 32 bits are added to that word next.
  if (context.count[0] < ShiftLeft(length, 3)) context.count[1] = AddWrap(context.count[1], 1);
  context.count[1] = AddWrap(context.count[1], ShiftRight(length, 29));

  const std::uint32_t partLen = 64 - index;
  std::uint32_t i = 0;
  // With index 60 and length 70, 4 elements complete the buffer, elements 4 to 67 are transformed
  // straight from the input, and the last 2 go to the start of the buffer. A shorter input skips
  // this and is appended at index.
  if (length >= partLen) {
    CopyCodes(context.buffer, index, elements, 0, partLen);
    MD5Transform(context.state, context.buffer, 0);
    for (i = partLen; i + 63 < length; i += 64) MD5Transform(context.state, elements, i);
    index = 0;
  }
  CopyCodes(context.buffer, index, elements, i, length - i);
}

void MD5Final(Digest& digest, Context& context) {
  std::array<std::uint8_t, 8> bits{};
  Encode(bits, context.count, 8);

  const std::uint32_t index = ShiftRight(context.count[0], 3) & 63u;
  const std::uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  std::array<Element, 64> padding{};
  padding[0] = 0x80;
  MD5Update(context, padding, padLen);

  std::array<Element, 8> lengthElements{};
  std::copy(bits.begin(), bits.end(), lengthElements.begin());
  MD5Update(context, lengthElements, 8);

  Encode(digest, context.state, 16);
  platform::Wipe(&context, sizeof context);  // no trace of the message stays behind
}

void MD5Transform(std::array<std::uint32_t, 4>& state, std::span<const Element> elements,
                  std::size_t offset) {
  std::array<std::uint32_t, 16> x{};
  Decode(x, elements, offset);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  FF(a, b, c, d, x[0], 7, 0xd76aa478);
  FF(d, a, b, c, x[1], 12, 0xe8c7b756);
  FF(c, d, a, b, x[2], 17, 0x242070db);
  FF(b, c, d, a, x[3], 22, 0xc1bdceee);
  FF(a, b, c, d, x[4], 7, 0xf57c0faf);
  FF(d, a, b, c, x[5], 12, 0x4787c62a);
  FF(c, d, a, b, x[6], 17, 0xa8304613);
  FF(b, c, d, a, x[7], 22, 0xfd469501);
  FF(a, b, c, d, x[8], 7, 0x698098d8);
  FF(d, a, b, c, x[9], 12, 0x8b44f7af);
  FF(c, d, a, b, x[10], 17, 0xffff5bb1);
  FF(b, c, d, a, x[11], 22, 0x895cd7be);
  FF(a, b, c, d, x[12], 7, 0x6b901122);
  FF(d, a, b, c, x[13], 12, 0xfd987193);
  FF(c, d, a, b, x[14], 17, 0xa679438e);
  FF(b, c, d, a, x[15], 22, 0x49b40821);

  GG(a, b, c, d, x[1], 5, 0xf61e2562);
  GG(d, a, b, c, x[6], 9, 0xc040b340);
  GG(c, d, a, b, x[11], 14, 0x265e5a51);
  GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], 5, 0xd62f105d);
  GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xd8a1e681);
  GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], 5, 0x21e1cde6);
  GG(d, a, b, c, x[14], 9, 0xc33707d6);
  GG(c, d, a, b, x[3], 14, 0xf4d50d87);
  GG(b, c, d, a, x[8], 20, 0x455a14ed);
  GG(a, b, c, d, x[13], 5, 0xa9e3e905);
  GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
  GG(c, d, a, b, x[7], 14, 0x676f02d9);
  GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  HH(a, b, c, d, x[5], 4, 0xfffa3942);
  HH(d, a, b, c, x[8], 11, 0x8771f681);
  HH(c, d, a, b, x[11], 16, 0x6d9d6122);
  HH(b, c, d, a, x[14], 23, 0xfde5380c);
  HH(a, b, c, d, x[1], 4, 0xa4beea44);
  HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
  HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
  HH(b, c, d, a, x[10], 23, 0xbebfbc70);
  HH(a, b, c, d, x[13], 4, 0x289b7ec6);
  HH(d, a, b, c, x[0], 11, 0xeaa127fa);
  HH(c, d, a, b, x[3], 16, 0xd4ef3085);
  HH(b, c, d, a, x[6], 23, 0x04881d05);
  HH(a, b, c, d, x[9], 4, 0xd9d4d039);
  HH(d, a, b, c, x[12], 11, 0xe6db99e5);
  HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
  HH(b, c, d, a, x[2], 23, 0xc4ac5665);

  II(a, b, c, d, x[0], 6, 0xf4292244);
  II(d, a, b, c, x[7], 10, 0x432aff97);
  II(c, d, a, b, x[14], 15, 0xab9423a7);
  II(b, c, d, a, x[5], 21, 0xfc93a039);
  II(a, b, c, d, x[12], 6, 0x655b59c3);
  II(d, a, b, c, x[3], 10, 0x8f0ccc92);
  II(c, d, a, b, x[10], 15, 0xffeff47d);
  II(b, c, d, a, x[1], 21, 0x85845dd1);
  II(a, b, c, d, x[8], 6, 0x6fa87e4f);
  II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  II(c, d, a, b, x[6], 15, 0xa3014314);
  II(b, c, d, a, x[13], 21, 0x4e0811a1);
  II(a, b, c, d, x[4], 6, 0xf7537e82);
  II(d, a, b, c, x[11], 10, 0xbd3af235);
  II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  II(b, c, d, a, x[9], 21, 0xeb86d391);

  state[0] = AddWrap(state[0], a);
  state[1] = AddWrap(state[1], b);
  state[2] = AddWrap(state[2], c);
  state[3] = AddWrap(state[3], d);
  platform::Wipe(x.data(), sizeof x);
}

void Decode(std::array<std::uint32_t, 16>& words, std::span<const Element> elements,
            std::size_t offset, std::size_t length) {
  using BitShift::Widen;
  for (std::size_t i = 0, j = offset; j < offset + length; ++i, j += 4) {
    // The code 0x82A0 - 65536 widens to 0xFFFF82A0. As the first of four, it sets bits 16 to 31,
    // so the third and fourth elements no longer change the word. Adding instead of OR would give
    // other digests.
    words[i] = Widen(elements[j]) | ShiftLeft(Widen(elements[j + 1]), 8) |
               ShiftLeft(Widen(elements[j + 2]), 16) | ShiftLeft(Widen(elements[j + 3]), 24);
  }
}

void Encode(std::span<std::uint8_t> bytes, std::span<const std::uint32_t> words,
            std::size_t length) {
  // Low byte first: 0x67452301 becomes 01 23 45 67. The length counts bytes and must be a multiple
  // of 4.
  for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
    for (int k = 0; k < 4; ++k) {
      bytes[j + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(ShiftRight(words[i], 8 * k) & 0xFFu);
    }
  }
}

void CopyCodes(std::span<Element> destination, std::size_t destinationOffset,
               std::span<const Element> source, std::size_t sourceOffset, std::size_t length) {
  std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(sourceOffset), length,
              destination.begin() + static_cast<std::ptrdiff_t>(destinationOffset));
}

std::string BytesToHex(const Digest& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (std::uint8_t b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::string DigestHexOfCodes(std::span<const Element> codes) {
  const auto n = static_cast<std::uint32_t>(codes.size());
  Context context;
  MD5Init(context);
  MD5Update(context, codes, n);
  Wiped<Digest> digest{};
  MD5Final(digest.secret, context);
  return BytesToHex(digest.secret);
}

std::string DigestHex(std::u16string_view text) {
  const Wiped<std::vector<Element>> codes{TextToCodes(text)};
  return DigestHexOfCodes(codes.secret);
}

}  // namespace zav::MD5

namespace zav {

namespace {

// The digest of the first digest's hexadecimal text, which is wiped with
// every copy made of it.
std::string SecondDigest(std::string firstHex) {
  const MD5::Wiped<std::string> first{std::move(firstHex)};
  const MD5::Wiped<std::u16string> wide{std::u16string(first.secret.begin(), first.secret.end())};
  return DigestHex(wide.secret);
}

}  // namespace

std::string KeyText(std::u16string_view password) {
  return SecondDigest(DigestHex(password));
}

std::string KeyTextOfCodes(std::span<const std::int16_t> codes) {
  return SecondDigest(MD5::DigestHexOfCodes(codes));
}

}  // namespace zav
