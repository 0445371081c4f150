#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "cipher/keystream.h"
#include "cipher/worker_pool.h"
#include "platform/processors.h"
#include "testing/bytes.h"

namespace zav {
namespace {

// Advances the caller's stream by n bytes, so a second call continues where the first ended.
std::vector<std::uint8_t> Draw(Keystream& stream, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = stream.NextKeystreamByte();
  return bytes;
}

std::vector<std::uint8_t> StreamOf(std::int16_t seed, std::size_t n) {
  Keystream stream;
  stream.SeedKeystream(seed);
  return Draw(stream, n);
}

// Stored files depend on these bytes: the generator, the seeding, the mixing
// and KeyByte must never change.
TEST(Keystream, KnownStreams) {
  const std::vector<std::uint8_t> header = {130, 218, 179, 216, 63, 245, 168, 6};
  const std::vector<std::uint8_t> seed150 = {54, 63, 94, 202, 41, 229, 137, 5};
  EXPECT_BYTES_EQ(header, StreamOf(-33, 8));
  EXPECT_BYTES_EQ(seed150, StreamOf(-150, 8));
}

TEST(Keystream, SeedingResetsWhateverWasDrawnBefore) {
  Keystream stream;
  stream.SeedKeystream(-120);
  Draw(stream, 12345);
  stream.SeedKeystream(-150);
  EXPECT_BYTES_EQ(StreamOf(-150, 64), Draw(stream, 64));
  EXPECT_BYTES_NE(StreamOf(-150, 64), StreamOf(-151, 64));
}

TEST(KeyTextSeed, UsesOnlyTheFirstAndLastCharacters) {
  // Three texts share -151 because their end characters add up to 150: 48 + 102 for "0abf", 102 +
  // 48 for "f12340" and 49 + 101 for "1e". The single "a" counts twice: -1 - 194 = -195.
  const std::pair<const char*, std::int16_t> cases[] = {
      {"0000", -97}, {"ffff", -205}, {"0abf", -151}, {"f12340", -151},
      {"1e", -151},  {"a", -195},    {"9", -115},
  };
  for (const auto& [text, seed] : cases) EXPECT_EQ(seed, KeyTextSeed(text)) << text;
}

TEST(KeyByte, IsAPermutationOfTheBytes) {
  std::set<std::uint8_t> images;
  // A set drops duplicates, so 256 entries mean that no two indices share an image.
  for (std::int16_t n = 0; n < 256; ++n) images.insert(KeyByte(n));
  EXPECT_EQ(256u, images.size());
  EXPECT_EQ(0x17, KeyByte(0));  // A mod 256
  EXPECT_EQ(0x54, KeyByte(1));  // (M + A) mod 256
}

TEST(Generator, DrawsAre24BitValuesInTheUnitInterval) {
  Generator a;
  Generator b;
  // Both generators get the same seeding and stay in step, so the float draw of one can be
  // compared with the integer draw of the other.
  a.RandomMix(a.RandomDraw(-77));
  b.RandomMix(b.RandomDraw(-77));
  for (int i = 0; i < 10000; ++i) {
    const float r = a.RandomDraw();
    const std::uint32_t bits = b.NextBits();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ASSERT_EQ(static_cast<float>(bits), r * 0x1p24f);  // exact: 24 significant bits
    // Scaling by 256 and flooring gives the top 8 of the 24 bits, the index that the keystream
    // uses.
    ASSERT_EQ(std::floor(r * 256), static_cast<float>(bits >> 16));
  }
}

TEST(Generator, DiscardJumpsAsFarAsDrawing) {
  // 0 checks the identity map, 31 has all of its bits set, 32 has a single one, and 65537 sets
  // only the lowest and highest.
  for (std::uint64_t n : {0ull, 1ull, 31ull, 32ull, 1000ull, 65537ull}) {
    Generator walked;
    Generator jumped;
    walked.RandomDraw(-5);
    jumped.RandomDraw(-5);
    for (std::uint64_t i = 0; i < n; ++i) walked.NextBits();
    jumped.Discard(n);
    EXPECT_EQ(walked.state(), jumped.state()) << n;
  }
}

// Every fast path must give the bytes of the byte-by-byte definition, for any
// length and any position in the stream.
TEST(Keystream, FastPathsMatchTheBytewiseStream) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t size = trial < 100 ? static_cast<std::size_t>(trial) : random() % 9000;
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::uint64_t start = (std::uint64_t{random()} << 32) | random();

    std::vector<std::uint8_t> expected = data;
    std::uint64_t expectedState = start;
    detail::XorKeystreamBytewise(expectedState, expected.data(), expected.size());

    using Path = void (*)(std::uint64_t&, std::uint8_t*, std::size_t);
    std::vector<Path> paths = {detail::XorKeystreamLanes};
    if (detail::HaveAvx2()) paths.push_back(detail::XorKeystreamAvx2);
    if (detail::HaveAvx512()) paths.push_back(detail::XorKeystreamAvx512);
    for (Path path : paths) {
      std::vector<std::uint8_t> actual = data;
      std::uint64_t state = start;
      path(state, actual.data(), actual.size());
      ASSERT_BYTES_EQ(expected, actual) << "size " << size;
      ASSERT_EQ(expectedState, state) << "size " << size;
    }
  }
}

// Every path, split over any number of threads, gives the bytes of the
// byte-by-byte definition and leaves the stream where they end: at sizes
// around the widest path's step, the parts' alignment, a pass's chunk, the
// least part worth a thread and the streaming writer's block.
TEST(Keystream, EveryPathAndSplitGivesTheBytewiseStream) {
  const std::size_t sizes[] = {0,      1,      63,     64,      65,      191,    192,
                               193,    9999,   10000,  10001,   131071,  131072, 131073,
                               524351, 524353, 786433, 1048575, 1048576, 1048577};
  const std::size_t threads[] = {1, 2, 3, 4, 7, 16};
  std::mt19937 random(26);
  for (const std::size_t size : sizes) {
    std::vector<std::uint8_t> plain(size);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    const auto seed = static_cast<std::int16_t>(-1 - static_cast<int>(random() % 32767));
    const std::uint64_t skip = random() % 100000;
    Keystream start;
    start.SeedKeystream(seed);
    start.Discard(skip);

    Keystream reference = start;
    std::vector<std::uint8_t> expected = plain;
    for (auto& b : expected) b ^= reference.NextKeystreamByte();
    const std::vector<std::uint8_t> after = Draw(reference, 8);

    for (const KeystreamPath path : {KeystreamPath::kBytewise, KeystreamPath::kLanes,
                                     KeystreamPath::kAvx2, KeystreamPath::kAvx512}) {
      if (!detail::Supports(path)) continue;
      for (const std::size_t count : threads) {
        const detail::ForcedDispatch forced(path, count);
        Keystream stream = start;
        std::vector<std::uint8_t> actual = plain;
        stream.XorKeystream(actual);
        const auto where = [&] {
          return testing::Message() << path << ", " << count << " threads, " << size << " bytes";
        };
        ASSERT_BYTES_EQ(expected, actual) << where();
        ASSERT_BYTES_EQ(after, Draw(stream, 8)) << where();
      }
    }
  }
}

// Without a forced dispatch a large transform takes the machine's own choice
// of path and threads; a forced one ends with the choice as it was.
TEST(Keystream, TheMachinesDispatchGivesTheSameBytes) {
  const detail::Dispatch before = detail::CurrentDispatch();
  {
    const detail::ForcedDispatch outer(KeystreamPath::kLanes, 3);
    {
      const detail::ForcedDispatch inner(KeystreamPath::kBytewise, 2);
      EXPECT_EQ(KeystreamPath::kBytewise, detail::CurrentDispatch().path);
    }
    EXPECT_EQ(KeystreamPath::kLanes, detail::CurrentDispatch().path);
    EXPECT_EQ(3u, detail::CurrentDispatch().threads);
  }
  EXPECT_EQ(before.path, detail::CurrentDispatch().path);
  EXPECT_EQ(before.forced, detail::CurrentDispatch().forced);
  EXPECT_TRUE(detail::Supports(before.path));

  std::vector<std::uint8_t> data(3 * (1 << 20) + 12345, 0);
  Keystream stream;
  stream.SeedKeystream(-150);
  stream.XorKeystream(data);
  EXPECT_BYTES_EQ(StreamOf(-150, data.size()), data);
}

// A process that may run on one processor only (a container's share, or
// taskset) transforms on its own thread. cipher_test_one_processor runs this
// so, with ZAV_TEST_ONE_PROCESSOR set; elsewhere there are more and it skips.
TEST(Keystream, OneProcessorStartsNoThread) {
  const bool onOne = std::getenv("ZAV_TEST_ONE_PROCESSOR") != nullptr;
  const std::size_t processors = platform::ProcessorCount();
  if (processors != 1) {
    if (onOne) FAIL() << "the process may run on " << processors << " processors";
    GTEST_SKIP() << processors << " processors";
  }
  EXPECT_EQ(1u, detail::CurrentDispatch().threads);
  EXPECT_EQ(0u, SharedTransformSize());
  std::vector<std::uint8_t> data(std::size_t{16} << 20, 0);
  Keystream stream;
  stream.SeedKeystream(-150);
  stream.XorKeystream(data);
  EXPECT_BYTES_EQ(StreamOf(-150, data.size()), data);
  if (onOne) {
    EXPECT_EQ(0u, detail::WorkerPool::Shared().workers());
  }
}

// Two threads that transform at once: one gets the pool, the other does its
// parts alone; both get their bytes.
TEST(Keystream, TransformsOnTwoThreadsAtOnce) {
  const detail::ForcedDispatch forced(KeystreamPath::kLanes, 4);
  const std::vector<std::uint8_t> expected = StreamOf(-97, 1 << 20);
  std::vector<std::vector<std::uint8_t>> results(2);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result] {
      for (int round = 0; round < 20; ++round) {
        result.assign(1 << 20, 0);
        Keystream stream;
        stream.SeedKeystream(-97);
        stream.XorKeystream(result);
        if (result != StreamOf(-97, result.size())) return;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_BYTES_EQ(expected, result);
}

// Waits, up to a deadline, until `count` threads have arrived; false when
// they did not.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  bool Arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_, arrived_ = 0;
};

TEST(WorkerPool, RunsEveryPartOnceEachOnAThreadOfItsOwn) {
  detail::WorkerPool pool;
  for (const std::size_t parts : {1u, 2u, 4u}) {
    Meeting all(static_cast<int>(parts));
    std::mutex mutex;
    std::map<std::size_t, int> runs;
    std::set<std::thread::id> threads;
    bool met = true;
    auto part = [&](std::size_t i) {
      const bool arrived = all.Arrive();  // only if every part runs at once
      const std::lock_guard lock(mutex);
      ++runs[i];
      threads.insert(std::this_thread::get_id());
      met = met && arrived;
    };
    pool.Run(parts, part);
    EXPECT_TRUE(met) << parts << " parts did not run at the same time";
    EXPECT_EQ(parts, runs.size());
    for (const auto& [i, count] : runs) EXPECT_EQ(1, count) << "part " << i;
    EXPECT_EQ(parts, threads.size());
    EXPECT_EQ(parts - 1, pool.workers());  // threads kept from one job to the next
  }
}

TEST(WorkerPool, ABusyPoolLeavesTheJobToItsCaller) {
  detail::WorkerPool pool;
  Meeting started(2), release(2);
  auto blocking = [&](std::size_t i) {
    if (i == 0) started.Arrive(), release.Arrive();
  };
  std::thread first([&] { pool.Run(2, blocking); });
  ASSERT_TRUE(started.Arrive());  // the first job holds the pool
  std::set<std::thread::id> threads;
  std::size_t parts = 0;
  auto second = [&](std::size_t) {
    threads.insert(std::this_thread::get_id());
    ++parts;
  };
  pool.Run(3, second);
  release.Arrive();
  first.join();
  EXPECT_EQ(3u, parts);
  EXPECT_EQ(std::set{std::this_thread::get_id()}, threads);
}

TEST(Keystream, XorKeystreamContinuesTheStream) {
  Keystream bulk;
  bulk.SeedKeystream(-150);
  std::vector<std::uint8_t> data(1000, 0);
  bulk.XorKeystream(std::span(data).first(3));
  bulk.XorKeystream(std::span(data).subspan(3, 500));
  bulk.Discard(100);
  bulk.XorKeystream(std::span(data).subspan(503));
  std::vector<std::uint8_t> expected = StreamOf(-150, 1100);
  expected.erase(expected.begin() + 503, expected.begin() + 603);
  EXPECT_BYTES_EQ(expected, data);
}

TEST(CheckLength, EncodesTheSameForEveryFile) {
  const std::int16_t length = 32;
  const std::int16_t stored = EncodeCheckLength(length);
  EXPECT_EQ(0xA2, stored);  // 32 XOR 130, the first byte of the header stream
  EXPECT_EQ(0, stored >> 8);
  EXPECT_EQ(stored, EncodeCheckLength(length));
}

TEST(CheckLength, VerifiesOnlyTheEncodedValue) {
  const std::int16_t length = 32;
  const std::int16_t good = EncodeCheckLength(length);
  EXPECT_EQ(LengthCheck::kMatch, VerifyCheckLength(length, good));
  // The counter is an int because a 16-bit one could never reach 32768 and end the loop; all 65536
  // stored values are tried.
  for (int stored = -32768; stored < 32768; ++stored) {
    if (stored == good) continue;
    ASSERT_EQ(LengthCheck::kMismatch, VerifyCheckLength(length, static_cast<std::int16_t>(stored)))
        << stored;
  }
}

}  // namespace
}  // namespace zav
