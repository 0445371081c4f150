#include "cipher/stream_cipher.h"

#include "cipher/check_block.h"

namespace zav {

StreamCipher::StreamCipher(const std::string& keyText) : keyText_(keyText) {
  stream_.SeedKeystream(KeyTextSeed(keyText));
}

std::vector<std::uint8_t> StreamCipher::MakeCheckBlock() {
  return EncryptCheckBlock(stream_, keyText_);
}

bool StreamCipher::AcceptCheckBlock(std::span<const std::uint8_t> stored) {
  std::vector<std::uint8_t> block(stored.begin(), stored.end());
  // A stored block of another length is no block of this key text, even where
  // the resized block would compare equal.
  return DecryptCheckBlock(stream_, block, keyText_) && stored.size() == keyText_.size();
}

}  // namespace zav
