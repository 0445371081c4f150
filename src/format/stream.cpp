/*
 * Moves a payload from source to sink through the cipher in blocks of 1 MiB, so memory stays
 * bounded. Writing sends header and check block ahead of the payload; reading consumes them in
 * OpenProtected, then passes the same source and cipher to TransformStream. Both directions end in
 * Pipeline, where four blocks circulate between a reader thread and the caller, and one mutex
 * guards the queues and flags they share.
 */
#include "format/stream.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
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

// Reading and transforming run on a thread of their own while this one
// writes, so that the source and the disk are busy at the same time. The
// prefix (header and check block) goes out with the first block, which keeps
// every later write aligned to the block size.
Result Pipeline(ByteSource& source, std::uint64_t length, ByteSink& sink, StreamCipher& cipher,
                const ProgressFn& progress, std::span<const std::uint8_t> prefix) {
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
      // Nonzero in the first round at most: when writing, that block holds 36 prefix bytes and up
      // to 1048540 of payload.
      const std::size_t head = std::exchange(prefixLeft, 0);
      std::copy(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(head),
                block->bytes.begin());
      std::int64_t got = 0;
      const bool ok = ReadExactly(source, std::span(block->bytes).subspan(head), got);
      if (ok && got > 0) {
        // Blocks are transformed in reading order on this one thread, because the keystream runs
        // on from block to block.
        cipher.Transform(std::span(block->bytes).subspan(head, static_cast<std::size_t>(got)));
      }
      block->size = head + static_cast<std::size_t>(got);
      block->payload = static_cast<std::size_t>(got);
      std::lock_guard lock(mutex);
      // A failed read drops its whole block, even if part arrived. The break releases this lock
      // before the one after the loop is taken.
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

  Result result = Result::kOk;
  std::uint64_t done = 0;
  for (;;) {
    Block* block = nullptr;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return readerDone || !filled.empty(); });
      // Blocks still queued are written before the reader's end or failure counts, so kReadFailed
      // can follow successful writes.
      if (filled.empty()) {
        if (readFailed) result = Result::kReadFailed;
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
      // Without this the reader could fill the remaining blocks and wait for a free one forever,
      // and the join would never return.
      if (!wrote) stop = true;
      changed.notify_all();
    }
    if (!wrote) {
      result = Result::kWriteFailed;
      break;
    }
    if (progress) progress(done);
  }
  reader.join();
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

Result WriteProtected(ByteSource& source, std::uint64_t length, ByteSink& sink,
                      const std::string& keyText, const ProgressFn& progress) {
  if (length == 0) return Result::kEmpty;
  StreamCipher cipher(keyText);
  // The check block takes the start of the keystream, so it must be made before any payload is
  // transformed.
  const std::vector<std::uint8_t> prefix = MakePrefix(cipher.MakeCheckBlock());
  return Pipeline(source, length, sink, cipher, progress, prefix);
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
                       StreamCipher& cipher, const ProgressFn& progress) {
  return Pipeline(source, length, sink, cipher, progress, {});
}

}  // namespace zav::format
