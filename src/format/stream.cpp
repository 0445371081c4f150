#include "format/stream.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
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

// Reading and transforming run on a thread of their own while this one
// writes, so that the source and the disk are busy at the same time. The
// prefix (header and check block) goes out with the first block, which keeps
// every later write aligned to the block size.
StreamResult Pipeline(ByteSource& source, std::uint64_t length, ByteSink& sink,
                      StreamCipher& cipher, const ProgressFn& progress,
                      std::span<const std::uint8_t> prefix) {
  struct Block {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBlockSize);
    std::size_t size = 0;     // bytes to write
    std::size_t payload = 0;  // of which payload
  };
  constexpr std::size_t kBlocks = 4;
  std::array<Block, kBlocks> blocks;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Block*> free, filled;
  for (Block& b : blocks) free.push_back(&b);
  bool readerDone = false, readFailed = false, stop = false;
  std::size_t prefixLeft = prefix.size();

  std::thread reader([&] {
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || !free.empty(); });
        if (stop) break;
        block = free.front();
        free.pop_front();
      }
      const std::size_t head = std::exchange(prefixLeft, 0);
      std::copy(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(head),
                block->bytes.begin());
      std::int64_t got = 0;
      const bool ok = ReadExactly(source, std::span(block->bytes).subspan(head), got);
      if (ok && got > 0) {
        cipher.Transform(std::span(block->bytes).subspan(head, static_cast<std::size_t>(got)));
      }
      block->size = head + static_cast<std::size_t>(got);
      block->payload = static_cast<std::size_t>(got);
      std::lock_guard lock(mutex);
      if (!ok || block->size == 0) {
        readFailed = !ok;
        free.push_back(block);
        break;
      }
      filled.push_back(block);
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    readerDone = true;
    changed.notify_all();
  });

  StreamResult result = StreamResult::kOk;
  std::uint64_t done = 0;
  for (;;) {
    Block* block = nullptr;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return readerDone || !filled.empty(); });
      if (filled.empty()) {
        if (readFailed) result = StreamResult::kReadFailed;
        break;
      }
      block = filled.front();
      filled.pop_front();
    }
    const bool wrote = sink.Write(std::span(block->bytes).first(block->size));
    done += block->payload;
    {
      std::lock_guard lock(mutex);
      free.push_back(block);
      if (!wrote) stop = true;
      changed.notify_all();
    }
    if (!wrote) {
      result = StreamResult::kWriteFailed;
      break;
    }
    if (progress) progress(done);
  }
  reader.join();
  if (result == StreamResult::kOk && done != length) result = StreamResult::kLengthChanged;
  return result;
}

}  // namespace

StreamResult WriteProtected(ByteSource& source, std::uint64_t length, ByteSink& sink,
                            const std::string& keyText, const ProgressFn& progress) {
  if (length == 0) return StreamResult::kEmpty;
  StreamCipher cipher(keyText);
  const std::vector<std::uint8_t> check = cipher.MakeCheckBlock();
  const std::int16_t checkLength = static_cast<std::int16_t>(check.size());
  const auto header = MakeHeader(EncodeCheckLength(checkLength));
  std::vector<std::uint8_t> prefix(header.begin(), header.end());
  prefix.insert(prefix.end(), check.begin(), check.end());
  return Pipeline(source, length, sink, cipher, progress, prefix);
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
  return Pipeline(source, length, sink, cipher, progress, {});
}

}  // namespace zav::format
