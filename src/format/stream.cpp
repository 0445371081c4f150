#include "format/stream.h"

#include <array>
#include <vector>

#include "cipher/keystream.h"

namespace zav::format {
namespace {

bool ReadExactly(ByteSource& source, std::span<std::uint8_t> buffer, std::int64_t& got) {
  got = 0;
  while (!buffer.empty()) {
    const std::int64_t n = source.Read(buffer);
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

StreamResult WriteProtected(ByteSource& source, std::uint64_t length, ByteSink& sink,
                            const std::string& keyText, const ProgressFn& progress) {
  if (length == 0) return StreamResult::kEmpty;
  StreamCipher cipher(keyText);
  const std::vector<std::uint8_t> check = cipher.MakeCheckBlock();
  const std::int16_t checkLength = static_cast<std::int16_t>(check.size());
  const auto header = MakeHeader(EncodeCheckLength(checkLength));
  if (!sink.Write(header) || !sink.Write(check)) return StreamResult::kWriteFailed;
  return TransformStream(source, length, sink, cipher, progress);
}

StreamResult OpenProtected(ByteSource& source, std::int64_t fileLength, StreamCipher& cipher) {
  std::array<std::uint8_t, kPayloadOffset> start{};
  std::int64_t got = 0;
  if (fileLength > 0 && !ReadExactly(source, start, got)) return StreamResult::kReadFailed;
  const auto prefix = std::span<const std::uint8_t>(start).first(static_cast<std::size_t>(got));
  switch (CheckBeforePassword(fileLength, prefix)) {
    case FileCheck::kEmpty: return StreamResult::kEmpty;
    case FileCheck::kUnsupportedVersion: return StreamResult::kUnsupportedVersion;
    case FileCheck::kTooShort: return StreamResult::kTooShort;
    default: break;
  }
  if (got < static_cast<std::int64_t>(start.size())) return StreamResult::kLengthChanged;
  if (CheckLengthField(ReadInt16(std::span(start).subspan<2, 2>())) != FileCheck::kOk ||
      !cipher.AcceptCheckBlock(std::span(start).subspan(kHeaderSize))) {
    return StreamResult::kWrongPassword;
  }
  return StreamResult::kOk;
}

StreamResult TransformStream(ByteSource& source, std::uint64_t length, ByteSink& sink,
                             StreamCipher& cipher, const ProgressFn& progress) {
  std::vector<std::uint8_t> block(kBlockSize);
  std::uint64_t done = 0;
  for (;;) {
    std::int64_t got = 0;
    if (!ReadExactly(source, block, got)) return StreamResult::kReadFailed;
    if (got == 0) break;
    const auto piece = std::span(block).first(static_cast<std::size_t>(got));
    cipher.Transform(piece);
    if (!sink.Write(piece)) return StreamResult::kWriteFailed;
    done += static_cast<std::uint64_t>(got);
    if (progress) progress(done);
  }
  return done == length ? StreamResult::kOk : StreamResult::kLengthChanged;
}

}  // namespace zav::format
