#pragma once
// The passes' transform for data that arrives in pieces (files of any size,
// read and written block by block): the same check block, the same keystream,
// no chunks, no progress window.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cipher/keystream.h"

namespace zav {

class StreamCipher {
 public:
  // Seeds the stream from the key text. Precondition: 1 to 32767 characters.
  explicit StreamCipher(const std::string& keyText);
  // Each copy (a move is one) holds a key text of its own, wiped when it goes.
  StreamCipher(const StreamCipher&) = default;
  StreamCipher& operator=(const StreamCipher&) = delete;
  ~StreamCipher();

  // Encryption: the check block, the key text encrypted with the first bytes
  // of the stream. Call once, before the payload.
  std::vector<std::uint8_t> MakeCheckBlock();
  // Decryption: decrypts a stored check block and compares it with the key
  // text. Call once, before the payload.
  bool AcceptCheckBlock(std::span<const std::uint8_t> stored);

  // The next payload bytes, in place (encryption and decryption alike).
  void Transform(std::span<std::uint8_t> bytes) { stream_.XorKeystream(bytes); }
  // Skips payload bytes, so that pieces can be transformed out of order.
  void Skip(std::uint64_t count) { stream_.Discard(count); }

 private:
  std::string keyText_;
  Keystream stream_;
};

}  // namespace zav
