#pragma once
// Protected files written and read as streams, in bounded memory, for files
// of any size: the same bytes the buffer passes give.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cipher/stream_cipher.h"
#include "format/protected_file.h"

namespace zav::format {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to buffer.size() bytes; 0 at the end, -1 on failure.
  virtual std::int64_t Read(std::span<std::uint8_t> buffer) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// Called with the number of payload bytes done so far.
using ProgressFn = std::function<void(std::uint64_t done)>;

inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Header, check block and the encrypted payload of `length` source bytes.
Result WriteProtected(ByteSource& source, std::uint64_t length, ByteSink& sink,
                      const std::string& keyText, const ProgressFn& progress = {});

// The reader's checks for a file of `fileLength` bytes, consuming its prefix:
// version, length, then the length field and the check block against the
// cipher's key text. On kOk, `cipher` stands at the first payload byte and
// the source at the payload, PayloadLength(fileLength) bytes.
Result OpenProtected(ByteSource& source, std::int64_t fileLength, StreamCipher& cipher);
// The same for the key texts a password is tried with, in their order: the
// first one the check block accepts becomes `cipher`, chosen from the prefix
// alone. kWrongPassword when none does (or there is none).
Result OpenProtected(ByteSource& source, std::int64_t fileLength,
                     std::span<const std::string> keyTexts, std::optional<StreamCipher>& cipher);

// Transforms `length` bytes from source to sink (the payload, either way).
Result TransformStream(ByteSource& source, std::uint64_t length, ByteSink& sink,
                       StreamCipher& cipher, const ProgressFn& progress = {});

}  // namespace zav::format
