// The digest over any UTF-16 text against a model written apart from it:
// the message as a whole (codes, padding, bit length) in one array, the
// constants computed rather than tabulated, each element entering its word
// sign-extended and joined with OR. Beside it, what the key rules promise
// for every text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "digest/codepage.h"
#include "digest/key_rules.h"
#include "digest/md5.h"

namespace {

std::string ModelDigestHex(const std::vector<std::int32_t>& codes) {
  std::vector<std::int32_t> message = codes;
  const std::uint64_t bits = static_cast<std::uint64_t>(codes.size()) * 8;
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int i = 0; i < 8; ++i)
    message.push_back(static_cast<std::int32_t>((bits >> (8 * i)) & 0xFF));

  static const int kShift[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::uint32_t k[64];
  for (int i = 0; i < 64; ++i) {
    k[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  }
  std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t x[16];
    for (int w = 0; w < 16; ++w) {
      std::uint32_t word = 0;
      for (int b = 0; b < 4; ++b) {
        word |= static_cast<std::uint32_t>(
                    message[block + 4 * static_cast<std::size_t>(w) + static_cast<std::size_t>(b)])
                << (8 * b);
      }
      x[w] = word;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const std::uint32_t sum = a + f + k[i] + x[g];
      const int s = kShift[i / 16][i % 4];
      a = d;
      d = c;
      c = b;
      b = b + ((sum << s) | (sum >> (32 - s)));
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint32_t word : h) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = (word >> (8 * i)) & 0xFF;
      hex.push_back(kHex[byte >> 4]);
      hex.push_back(kHex[byte & 15]);
    }
  }
  return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  std::vector<std::int32_t> codes;
  for (const char16_t unit : text) codes.push_back(zav::AnsiCode(unit));
  const std::string digest = zav::DigestHex(text);
  if (digest != ModelDigestHex(codes)) std::abort();
  // The key text: the second digest is over 32 ASCII characters.
  const std::string key = zav::KeyText(text);
  std::vector<std::int32_t> digestCodes(digest.begin(), digest.end());
  if (key != ModelDigestHex(digestCodes)) std::abort();
  // The key rules: the key text of earlier builds always among the restoring
  // ones, each once, and a new file's key text the first of them.
  const std::vector<std::string> keys = zav::keys::RestoringKeyTexts(text);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) std::abort();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (std::find(keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, keys.end(), keys[i]) !=
        keys.end()) {
      std::abort();
    }
  }
  const std::optional<std::string> made = zav::keys::ProtectingKeyText(text);
  if (made && *made != keys.front()) std::abort();
  if (made.has_value() != zav::keys::CanProtect(text)) std::abort();
  return 0;
}
