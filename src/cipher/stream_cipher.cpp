#include "cipher/stream_cipher.h"

namespace zav {

StreamCipher::StreamCipher(const std::string& keyText) : keyText_(keyText) {
  stream_.SeedKeystream(KeyTextSeed(keyText));
}

std::vector<std::uint8_t> StreamCipher::MakeCheckBlock() {
  std::vector<std::uint8_t> block;
  block.reserve(keyText_.size());
  for (char c : keyText_) {
    block.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) ^
                                              stream_.NextKeystreamByte()));
  }
  return block;
}

bool StreamCipher::AcceptCheckBlock(std::span<const std::uint8_t> stored) {
  bool match = stored.size() == keyText_.size();
  for (std::size_t i = 0; i < keyText_.size(); ++i) {
    const std::uint8_t byte = i < stored.size() ? stored[i] : 0;
    match = match && static_cast<char>(byte ^ stream_.NextKeystreamByte()) == keyText_[i];
  }
  return match;
}

}  // namespace zav
