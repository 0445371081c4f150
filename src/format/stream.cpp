#include "format/stream.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zav::format {
namespace {

// A source may return less than asked, so this loops until the buffer is full or the source ends.
// An early end still gives true, with got short; false means a failed read.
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

// The prefix (header and check block) goes out with the first block, which
// keeps every later write on a block boundary of the output.
struct Filled {
  std::size_t size = 0;     // bytes to write
  std::size_t payload = 0;  // of which payload
  bool ok = true;           // false: the source failed
};
Filled Read(ByteSource& source, std::span<std::uint8_t> block,
            std::span<const std::uint8_t> prefix) {
  std::copy(prefix.begin(), prefix.end(), block.begin());
  std::int64_t got = 0;
  const bool ok = ReadExactly(source, block.subspan(prefix.size()), got);
  return {prefix.size() + static_cast<std::size_t>(got), static_cast<std::size_t>(got), ok};
}
void Transform(StreamCipher& cipher, std::span<std::uint8_t> block, const Filled& filled) {
  cipher.Transform(block.subspan(filled.size - filled.payload, filled.payload));
}

// A stream that fits in one block, all on the calling thread: a file of a
// few KiB costs its reads, its transform and one write, and no thread.
Result InOneBlock(ByteSource& source, std::uint64_t length, ByteSink& sink, StreamCipher& cipher,
                  const ProgressFn& progress, std::span<const std::uint8_t> prefix,
                  std::span<std::uint8_t> block) {
  // The whole block is offered to the source, so that one that grew shows.
  const Filled filled = Read(source, block, prefix);
  if (!filled.ok) return Result::kReadFailed;
  if (filled.payload != length) return Result::kLengthChanged;
  Transform(cipher, block, filled);
  if (!sink.Write(block.first(filled.size))) return Result::kWriteFailed;
  if (progress) progress(filled.payload);
  return Result::kOk;
}

// A longer stream in three stages, each on a thread of its own, block after
// block: reading, transforming and writing (on this thread), so that the
// source, the keystream and the disk are busy at the same time, and the
// slowest alone sets the pace (the disk, where the keystream has threads
// enough).
Result Pipeline(ByteSource& source, std::uint64_t length, ByteSink& sink, StreamCipher& cipher,
                const ProgressFn& progress, std::span<const std::uint8_t> prefix,
                StreamBlocks* given) {
  std::optional<StreamBlocks> own;
  StreamBlocks& memory = given != nullptr ? *given : own.emplace();
  if (prefix.size() + length <= kBlockSize) {
    return InOneBlock(source, length, sink, cipher, progress, prefix, memory.Block(0));
  }
  struct Block {
    std::span<std::uint8_t> bytes;
    Filled filled;
  };
  std::array<Block, StreamBlocks::kCount> blocks;
  std::mutex mutex;
  std::condition_variable changed;
  // Blocks go from free to read to filled (transformed), and back.
  std::deque<Block*> free, read, filled;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].bytes = memory.Block(i);
    free.push_back(&blocks[i]);
  }
  bool readerDone = false, transformerDone = false, readFailed = false, stop = false;
  // Takes the first block of `from` once there is one; nullptr once `done`
  // and `from` is empty, or when the writes stopped.
  const auto take = [&](std::deque<Block*>& from, const bool& done) -> Block* {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stop || done || !from.empty(); });
    if (stop || from.empty()) return nullptr;
    Block* block = from.front();
    from.pop_front();
    return block;
  };
  const auto give = [&](std::deque<Block*>& to, Block* block) {
    const std::lock_guard lock(mutex);
    to.push_back(block);
    changed.notify_all();
  };
  const auto finish = [&](bool& done) {
    const std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  };

  std::thread reader([&] {
    const bool never = false;
    for (std::span<const std::uint8_t> head = prefix;; head = {}) {
      Block* block = take(free, never);
      if (block == nullptr) break;
      block->filled = Read(source, block->bytes, head);
      if (!block->filled.ok || block->filled.size == 0) {
        const std::lock_guard lock(mutex);
        readFailed = !block->filled.ok;
        free.push_back(block);
        break;
      }
      give(read, block);
    }
    finish(readerDone);
  });
  std::thread transformer([&] {
    while (Block* block = take(read, readerDone)) {
      Transform(cipher, block->bytes, block->filled);
      give(filled, block);
    }
    finish(transformerDone);
  });

  Result result = Result::kOk;
  std::uint64_t done = 0;
  while (Block* block = take(filled, transformerDone)) {
    const bool wrote = sink.Write(block->bytes.first(block->filled.size));
    done += block->filled.payload;
    if (!wrote) {
      const std::lock_guard lock(mutex);
      stop = true;
      changed.notify_all();
      result = Result::kWriteFailed;
      break;
    }
    give(free, block);
    if (progress) progress(done);
  }
  reader.join();
  transformer.join();
  if (result == Result::kOk && readFailed) result = Result::kReadFailed;
  if (result == Result::kOk && done != length) result = Result::kLengthChanged;
  return result;
}

// The reader's checks up to the check block: on kOk the prefix is read and
// its length field is right.
Result ReadPrefix(ByteSource& source, std::int64_t fileLength, Prefix& prefix) {
  std::int64_t got = 0;
  if (fileLength > 0 && !ReadExactly(source, prefix, got)) return Result::kReadFailed;
  const auto start = std::span<const std::uint8_t>(prefix).first(static_cast<std::size_t>(got));
  if (const Result before = CheckBeforePassword(fileLength, start); before != Result::kOk) {
    return before;
  }
  // The announced length had room for a whole prefix, so the file shrank after it was measured.
  if (got < static_cast<std::int64_t>(prefix.size())) return Result::kLengthChanged;
  if (CheckLengthField(prefix) != Result::kOk) return Result::kWrongPassword;
  return Result::kOk;
}

}  // namespace

std::span<std::uint8_t> StreamBlocks::Block(std::size_t i) {
  if (blocks_[i] == nullptr) {
    blocks_[i].reset(
        static_cast<std::uint8_t*>(::operator new (kBlockSize, std::align_val_t{kBlockAlignment})));
  }
  return {blocks_[i].get(), kBlockSize};
}

void StreamBlocks::Free::operator()(std::uint8_t* block) const {
  ::operator delete (block, std::align_val_t{kBlockAlignment});
}

Result WriteProtected(ByteSource& source, std::uint64_t length, ByteSink& sink,
                      const std::string& keyText, const ProgressFn& progress,
                      StreamBlocks* blocks) {
  if (length == 0) return Result::kEmpty;
  StreamCipher cipher(keyText);
  const std::vector<std::uint8_t> prefix = MakePrefix(cipher.MakeCheckBlock());
  return Pipeline(source, length, sink, cipher, progress, prefix, blocks);
}

Result OpenProtected(ByteSource& source, std::int64_t fileLength, StreamCipher& cipher) {
  Prefix prefix{};
  if (const Result read = ReadPrefix(source, fileLength, prefix); read != Result::kOk) {
    return read;
  }
  if (!cipher.AcceptCheckBlock(CheckBlock(prefix))) return Result::kWrongPassword;
  return Result::kOk;
}

Result OpenProtected(ByteSource& source, std::int64_t fileLength,
                     std::span<const std::string> keyTexts, std::optional<StreamCipher>& cipher) {
  Prefix prefix{};
  if (const Result read = ReadPrefix(source, fileLength, prefix); read != Result::kOk) {
    return read;
  }
  for (const std::string& keyText : keyTexts) {
    // Each key text gets a fresh cipher, so a refused one cannot disturb the next; the caller's is
    // replaced only on success.
    StreamCipher candidate(keyText);
    if (candidate.AcceptCheckBlock(CheckBlock(prefix))) {
      cipher.emplace(std::move(candidate));
      return Result::kOk;
    }
  }
  return Result::kWrongPassword;
}

Result TransformStream(ByteSource& source, std::uint64_t length, ByteSink& sink,
                       StreamCipher& cipher, const ProgressFn& progress, StreamBlocks* blocks) {
  return Pipeline(source, length, sink, cipher, progress, {}, blocks);
}

}  // namespace zav::format
