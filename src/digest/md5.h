#pragma once
// MD5 over character codes. Each message element is one character code (or a
// padding or length byte) standing in the place a byte has in RFC 1321 and
// counting 8 bits. Codes 0..255 give standard MD5 of those bytes; the negative
// codes of double-byte characters enter their word sign-extended and joined
// with OR, which is this system's own digest. Stored files depend on that, so
// the rule is exact, not an approximation of byte-oriented MD5.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zav::MD5 {

using Element = std::int16_t;
using Digest = std::array<std::uint8_t, 16>;

struct Context {
  std::array<std::uint32_t, 4> state{};
  std::array<std::uint32_t, 2> count{};  // bit count, low word first
  std::array<Element, 64> buffer{};
};

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) | (~x & z);
}
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac);
void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac);
void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac);
void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
        std::uint32_t ac);

void MD5Init(Context& context);
void MD5Update(Context& context, std::span<const Element> elements, std::uint32_t length);
void MD5Final(Digest& digest, Context& context);
void MD5Transform(std::array<std::uint32_t, 4>& state, std::span<const Element> elements,
                  std::size_t offset);

// Sixteen words from 64 elements at offset: element k of a word is shifted
// left by 8k after sign extension, and the four are joined with OR.
void Decode(std::array<std::uint32_t, 16>& words, std::span<const Element> elements,
            std::size_t offset, std::size_t length = 64);
// Byte 4i + k is bits 8k..8k+7 of word i.
void Encode(std::span<std::uint8_t> bytes, std::span<const std::uint32_t> words,
            std::size_t length);
void CopyCodes(std::span<Element> destination, std::size_t destinationOffset,
               std::span<const Element> source, std::size_t sourceOffset, std::size_t length);
std::string BytesToHex(const Digest& bytes);

// 32 lowercase hexadecimal characters of the text's code page 932 codes
// (AnsiCode). Never fails; the empty text included.
std::string DigestHex(std::u16string_view text);
// The same of codes already taken, one element per character.
std::string DigestHexOfCodes(std::span<const Element> codes);

}  // namespace zav::MD5

namespace zav {
using MD5::DigestHex;

// The key text of a password: DigestHex of DigestHex of it, 32 characters
// from 0-9 and a-f. This is the key of code page 932 with "?" for what it
// lacks; which codes a password is taken with is the business of key_rules.h.
std::string KeyText(std::u16string_view password);
// The key text of a password's character codes: their digest's digest.
std::string KeyTextOfCodes(std::span<const std::int16_t> codes);
}  // namespace zav
