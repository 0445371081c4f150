/*
 * Runs the streaming writer and reader against golden files and generated bytes held in memory.
 * MemorySource deals its bytes out in pieces of a chosen size and MemorySink records what arrives,
 * so a test can set how reads are split, where either side fails, and inspect the size and
 * alignment of the writes. Reading takes two calls in order: OpenProtected consumes the prefix and
 * leaves the cipher at the first payload byte, then TransformStream continues with the same source
 * and cipher. Payload sizes are picked around kBlockSize to reach both the single-block path and
 * the threaded one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "digest/codepage.h"
#include "digest/key_rules.h"
#include "digest/md5.h"
#include "format/stream.h"
#include "testing/bytes.h"
#include "testing/golden.h"

namespace zav::format {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(ZAV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Hands out at most `piece` bytes per read and can fail after `failAfter`.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(Bytes data, std::size_t piece = 1 << 20, std::size_t failAfter = SIZE_MAX)
      : data_(std::move(data)), piece_(piece), failAfter_(failAfter) {}
  std::int64_t Read(std::span<std::uint8_t> buffer) override {
    // Tested before the copy, so the read that reaches failAfter_ still succeeds and the next one
    // fails: with pieces of 1 MiB and failAfter 2 MiB, two reads deliver and the third returns -1.
    if (at_ >= failAfter_) return -1;
    // Once the data is used up this is 0, which the stream code takes as the end.
    const std::size_t n = std::min({buffer.size(), piece_, data_.size() - at_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  Bytes data_;
  // at_ grows only by what Read handed out, so it stays at or below data_.size() and the
  // subtraction in Read cannot wrap.
  std::size_t piece_, failAfter_, at_ = 0;
};

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    // A write that would pass the limit is refused whole and leaves data as it was; one that lands
    // exactly on the limit is accepted.
    if (data.size() + bytes.size() > failAfter_) return false;
    data.insert(data.end(), bytes.begin(), bytes.end());
    writes.push_back(bytes.size());
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % kBlockAlignment != 0) ++unaligned;
    return true;
  }
  Bytes data;
  std::vector<std::size_t> writes;  // their sizes
  std::size_t unaligned = 0;        // writes from memory off the block alignment

 private:
  std::size_t failAfter_;
};

const std::string kChunkKey = KeyText(u"chunk");

TEST(Stream, WritesTheGoldenBytesWhateverThePieces) {
  const Bytes plain = ReadData("chunks.txt");
  for (std::size_t piece : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    MemorySource source(plain, piece);
    MemorySink sink;
    EXPECT_EQ(Result::kOk, WriteProtected(source, plain.size(), sink, kChunkKey));
    EXPECT_BYTES_EQ(ReadData("chunks.txt.zav"), sink.data) << piece;
  }
}

// Every golden file with every password that opens it, the key text chosen
// among the password's by the check block.
TEST(Stream, ReadsTheGoldenBytes) {
  for (const test::GoldenFile& golden : test::GoldenFiles()) {
    for (const std::string& opener : golden.Openers()) {
      const Bytes file = ReadData(golden.name + ".txt.zav");
      // With pieces of 5 the 36-byte prefix takes eight reads, seven of 5 bytes and one of 1, and
      // the source must then stand exactly at the payload.
      MemorySource source(file, 5);
      std::optional<StreamCipher> cipher;
      const auto length = static_cast<std::int64_t>(file.size());
      const std::vector<std::string> keys = keys::RestoringKeyTexts(Utf8ToUtf16(opener));
      ASSERT_EQ(Result::kOk, OpenProtected(source, length, keys, cipher)) << opener;
      MemorySink sink;
      EXPECT_EQ(
          Result::kOk,
          TransformStream(source, static_cast<std::uint64_t>(PayloadLength(length)), sink, *cipher))
          << opener;
      EXPECT_BYTES_EQ(ReadData(golden.name + ".txt"), sink.data) << opener;
    }
  }
}

TEST(Stream, TheFirstKeyTextTheCheckBlockAcceptsOpens) {
  const Bytes file = ReadData("ascii.txt.zav");
  const std::string right = KeyText(u"correct horse"), wrong = KeyText(u"Correct horse");
  struct Case {
    std::vector<std::string> keys;
    Result expected;
  };
  // A rejected key text before the right one must not end the search, and an empty list fails
  // although the prefix itself is in order.
  const Case cases[] = {
      {{wrong, right}, Result::kOk},
      {{right, wrong}, Result::kOk},
      {{wrong}, Result::kWrongPassword},
      {{}, Result::kWrongPassword},
  };
  for (const Case& c : cases) {
    MemorySource source(file);
    std::optional<StreamCipher> cipher;
    EXPECT_EQ(c.expected,
              OpenProtected(source, static_cast<std::int64_t>(file.size()), c.keys, cipher));
    EXPECT_EQ(c.expected == Result::kOk, cipher.has_value());
    if (!cipher) continue;
    MemorySink sink;
    TransformStream(source, file.size() - 36, sink, *cipher);
    EXPECT_BYTES_EQ(ReadData("ascii.txt"), sink.data);
  }
}

TEST(Stream, ReaderChecksInOrder) {
  const Bytes good = ReadData("ascii.txt.zav");
  Bytes version2 = good;
  version2[0] = 2;
  Bytes alteredLength = good;
  // The high byte of the length field: 0x00A2 becomes 0x01A2, so even the right password is
  // reported as wrong.
  alteredLength[3] = 1;
  struct Case {
    const char* what;
    Bytes file;
    std::u16string password;
    Result expected;
  };
  const Case cases[] = {
      {"empty", {}, u"correct horse", Result::kEmpty},
      {"one byte", {0x01}, u"correct horse", Result::kTooShort},
      {"36 bytes", Bytes(good.begin(), good.begin() + 36), u"correct horse", Result::kTooShort},
      {"version 2", version2, u"correct horse", Result::kUnsupportedVersion},
      {"short version 2", {0x02, 0x00, 0x00}, u"x", Result::kUnsupportedVersion},
      {"length field", alteredLength, u"correct horse", Result::kWrongPassword},
      {"password", good, u"Correct horse", Result::kWrongPassword},
      {"good", good, u"correct horse", Result::kOk},
  };
  for (const auto& c : cases) {
    MemorySource source(c.file);
    const std::string key = KeyText(c.password);
    StreamCipher cipher(key);
    const auto length = static_cast<std::int64_t>(c.file.size());
    EXPECT_EQ(c.expected, OpenProtected(source, length, cipher)) << c.what;
  }
}

// In one block, on the calling thread, and in several.
TEST(Stream, ReportsFailuresOfSourceAndSink) {
  // 3 MiB fits in one block with its prefix; three blocks of payload plus 36 bytes take the
  // threaded path and four writes.
  for (const std::size_t size : {std::size_t{3} << 20, 3 * kBlockSize}) {
    const Bytes plain(size, 0x42);
    {
      // Fails within the first block for both sizes. The payload count falls short as well, but a
      // failed read takes precedence over kLengthChanged.
      MemorySource source(plain, 1 << 20, 2 << 20);
      MemorySink sink;
      EXPECT_EQ(Result::kReadFailed, WriteProtected(source, plain.size(), sink, kChunkKey)) << size;
    }
    // The first three limits refuse the first write; kBlockSize + 1 lets one whole block through
    // and refuses the second, while the reader and transformer may still be at work and have to be
    // stopped.
    for (std::size_t failAfter :
         {std::size_t{0}, std::size_t{10}, std::size_t{36} + (1 << 20), kBlockSize + 1}) {
      // Such a sink might take the whole stream, as kBlockSize + 1 does with 3 MiB, and there
      // would be no failure to report.
      if (failAfter >= size) continue;
      MemorySource source(plain);
      MemorySink sink(failAfter);
      EXPECT_EQ(Result::kWriteFailed, WriteProtected(source, plain.size(), sink, kChunkKey))
          << size << " bytes, " << failAfter;
    }
  }
}

// Bytes of which no block repeats another.
Bytes Varied(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12));
  return bytes;
}

// Around the block's size and past several: the sink gets whole blocks from
// aligned memory but for the last, the bytes are those of one transform of
// the whole payload, and they come back; the memory serves stream after stream.
TEST(Stream, StreamsReachTheSinkInWholeAlignedBlocks) {
  StreamBlocks blocks;
  // With the 36-byte prefix, kBlockSize - 36 fills one block exactly, and kBlockSize - 35 spills a
  // single byte into a second write.
  for (const std::size_t length :
       {std::size_t{1}, kBlockSize - 36, kBlockSize - 35, kBlockSize, 2 * kBlockSize + 4099}) {
    SCOPED_TRACE(length);
    const Bytes plain = Varied(length);
    StreamCipher reference(kChunkKey);
    Bytes expected = MakePrefix(reference.MakeCheckBlock());
    const std::size_t prefix = expected.size();
    expected.insert(expected.end(), plain.begin(), plain.end());
    reference.Transform(std::span(expected).subspan(prefix));

    // Pieces that do not divide a block make the last read of a full block a shortened one.
    MemorySource source(plain, (1 << 20) + 3);
    MemorySink sink;
    ASSERT_EQ(Result::kOk, WriteProtected(source, length, sink, kChunkKey, {}, &blocks));
    EXPECT_TRUE(sink.data == expected);
    const std::size_t whole = (prefix + length) / kBlockSize;
    // Rounded up to count a partial last block: a total of kBlockSize + 1 gives one whole block
    // and two writes.
    const std::size_t writes = (prefix + length + kBlockSize - 1) / kBlockSize;
    ASSERT_EQ(writes, sink.writes.size());
    for (std::size_t i = 0; i < whole; ++i) EXPECT_EQ(kBlockSize, sink.writes[i]) << "write " << i;
    EXPECT_EQ(0u, sink.unaligned);

    MemorySource stored(sink.data, 4097);
    StreamCipher cipher(kChunkKey);
    ASSERT_EQ(Result::kOk,
              OpenProtected(stored, static_cast<std::int64_t>(sink.data.size()), cipher));
    MemorySink restored;
    ASSERT_EQ(Result::kOk, TransformStream(stored, length, restored, cipher, {}, &blocks));
    EXPECT_TRUE(restored.data == plain);
    // No prefix goes out on this side, so the payload alone sets the count: kBlockSize - 35 bytes
    // took two writes to protect and take one to restore.
    EXPECT_EQ((length + kBlockSize - 1) / kBlockSize, restored.writes.size());
    EXPECT_EQ(0u, restored.unaligned);
  }
}

TEST(Stream, NoticesASourceThatChangedLength) {
  const Bytes plain(1000, 1);
  MemorySource source(plain);
  MemorySink sink;
  EXPECT_EQ(Result::kLengthChanged, WriteProtected(source, 999, sink, kChunkKey));
  MemorySource shorter(plain);
  EXPECT_EQ(Result::kLengthChanged, WriteProtected(shorter, 1001, sink, kChunkKey));
  const Bytes longer(kBlockSize + 5, 1);
  // Both told lengths need more than one block, where the total is compared only after the writes,
  // so the sink has already received data when kLengthChanged comes back.
  for (const std::size_t told : {longer.size() - 1, longer.size() + 1}) {
    MemorySource grown(longer);
    EXPECT_EQ(Result::kLengthChanged, WriteProtected(grown, told, sink, kChunkKey)) << told;
  }
  MemorySource empty(Bytes{});
  EXPECT_EQ(Result::kEmpty, WriteProtected(empty, 0, sink, kChunkKey));
}

}  // namespace
}  // namespace zav::format
