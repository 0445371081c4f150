#include "cipher/check_block.h"

#include <algorithm>

#include "platform/memory.h"

namespace zav {
namespace {

constexpr std::size_t kYieldInterval = 100;

// Counted in size_t: a key text may be longer than a 16-bit counter reaches.
void XorCheckBlock(Keystream& stream, std::span<std::uint8_t> block, const CheckBlockYield& yield) {
  // Counting from 1 makes the yield follow bytes 100, 200 and so on: 250 bytes yield twice.
  for (std::size_t i = 1; i <= block.size(); ++i) {
    auto& byte = block[i - 1];
    byte = static_cast<std::uint8_t>(byte ^ stream.NextKeystreamByte());
    if (i % kYieldInterval == 0 && yield) yield();
  }
}

}  // namespace

std::vector<std::uint8_t> EncryptCheckBlock(Keystream& stream, std::string_view keyText,
                                            const CheckBlockYield& yield) {
  std::vector<std::uint8_t> block(keyText.begin(), keyText.end());
  XorCheckBlock(stream, block, yield);
  return block;
}

bool DecryptCheckBlock(Keystream& stream, std::vector<std::uint8_t>& block,
                       std::string_view keyText, const CheckBlockYield& yield) {
  block.resize(keyText.size());
  XorCheckBlock(stream, block, yield);
  return std::equal(block.begin(), block.end(), keyText.begin(), keyText.end(),
                    [](std::uint8_t b, char c) { return b == static_cast<unsigned char>(c); });
}

bool CheckBlockMatches(std::span<const std::uint8_t> stored, std::string_view keyText) {
  Keystream stream;
  stream.SeedKeystream(KeyTextSeed(keyText));
  std::vector<std::uint8_t> copy(stored.begin(), stored.end());
  const bool matches = DecryptCheckBlock(stream, copy, keyText);
  platform::Wipe(copy.data(), copy.size());  // the key text, where it matched
  return matches;
}

}  // namespace zav
