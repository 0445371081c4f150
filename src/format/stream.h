#pragma once
// Protected files written and read as streams, in bounded memory, for files
// of any size: the same bytes the buffer passes give.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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

// A stream reaches its sink in blocks of this size (the first one holding
// what goes before the payload too), all but the last whole, each starting
// on a multiple of kBlockAlignment in memory and in the output: a sink may
// write them past the page cache.
inline constexpr std::size_t kBlockSize = std::size_t{4} << 20;
inline constexpr std::size_t kBlockAlignment = 4096;

// The memory streams work in, kept from one stream to the next, so that many
// files take no new memory each. A stream that fits in one block is read,
// transformed and written on the calling thread; a longer one is read and
// transformed on threads of their own, a few blocks ahead of the writes.
class StreamBlocks {
 public:
  static constexpr std::size_t kCount = 4;
  StreamBlocks() = default;
  StreamBlocks(const StreamBlocks&) = delete;
  StreamBlocks& operator=(const StreamBlocks&) = delete;
  // Block i (below kCount), made at its first use.
  std::span<std::uint8_t> Block(std::size_t i);

 private:
  struct Free {
    void operator()(std::uint8_t* block) const;
  };
  std::array<std::unique_ptr<std::uint8_t, Free>, kCount> blocks_;
};

// Header, check block and the encrypted payload of `length` source bytes.
// Without `blocks`, the stream takes memory of its own.
Result WriteProtected(ByteSource& source, std::uint64_t length, ByteSink& sink,
                      const std::string& keyText, const ProgressFn& progress = {},
                      StreamBlocks* blocks = nullptr);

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
                       StreamCipher& cipher, const ProgressFn& progress = {},
                       StreamBlocks* blocks = nullptr);

}  // namespace zav::format
