#include "cipher/stream_cipher.h"

#include "cipher/check_block.h"
#include "platform/memory.h"

namespace zav {

StreamCipher::StreamCipher(const std::string& keyText) : keyText_(keyText) {
  stream_.SeedKeystream(KeyTextSeed(keyText));
}

StreamCipher::~StreamCipher() {
  platform::Wipe(keyText_);
}

std::vector<std::uint8_t> StreamCipher::MakeCheckBlock() {
  return EncryptCheckBlock(stream_, keyText_);
}

bool StreamCipher::AcceptCheckBlock(std::span<const std::uint8_t> stored) {
  std::vector<std::uint8_t> block(stored.begin(), stored.end());
  // A stored block of another length is no block of this key text, even where
  // the resized block would compare equal.
  const bool accepted =
      DecryptCheckBlock(stream_, block, keyText_) && stored.size() == keyText_.size();
  platform::Wipe(block.data(), block.size());  // the key text, where it was accepted
  return accepted;
}

}  // namespace zav
