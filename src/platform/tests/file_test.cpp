#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

namespace zav::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zav-file-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static void Put(const Path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }
  static std::span<const std::uint8_t> View(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  Path folder_;
};

TEST_F(FileTest, CommitReplacesTheTargetWhole) {
  const Path target = folder_ / "target";
  Put(target, "an older and much longer content");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error)) << error.message();
  ASSERT_TRUE(out.Write(View("new"), error));
  EXPECT_EQ("an older and much longer content", Get(target));  // untouched until commit
  ASSERT_TRUE(out.Commit(true, error)) << error.message();
  EXPECT_EQ("new", Get(target));
  EXPECT_EQ(1u, EntryCount());
}

TEST_F(FileTest, DiscardLeavesNothingBehind) {
  const Path target = folder_ / "target";
  Put(target, "keep me");
  {
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error));
    ASSERT_TRUE(out.Write(View("partial"), error));
    EXPECT_EQ(2u, EntryCount());
  }  // destroyed without a commit
  EXPECT_EQ("keep me", Get(target));
  EXPECT_EQ(1u, EntryCount());
}

TEST_F(FileTest, CommitWithoutReplaceKeepsAnOutputThatAppeared) {
  const Path target = folder_ / "target";
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error));
  ASSERT_TRUE(out.Write(View("mine"), error));
  Put(target, "someone else's");
  EXPECT_FALSE(out.Commit(false, error));
  EXPECT_EQ(std::errc::file_exists, error);
  EXPECT_EQ("someone else's", Get(target));
  EXPECT_EQ(1u, EntryCount());

  AtomicOutput fresh;
  ASSERT_TRUE(fresh.Create(folder_ / "new", error));
  ASSERT_TRUE(fresh.Commit(false, error)) << error.message();
  EXPECT_TRUE(Exists(folder_ / "new"));
}

TEST_F(FileTest, CreateFailsInAMissingFolder) {
  AtomicOutput out;
  std::error_code error;
  EXPECT_FALSE(out.Create(folder_ / "missing" / "target", error));
  EXPECT_EQ(std::errc::no_such_file_or_directory, error);
}

TEST_F(FileTest, InputRefusesFoldersAndMissingFiles) {
  InputFile in;
  std::error_code error;
  EXPECT_FALSE(in.Open(folder_, error));
  EXPECT_EQ(std::errc::is_a_directory, error);
  EXPECT_FALSE(in.Open(folder_ / "missing", error));
  EXPECT_EQ(std::errc::no_such_file_or_directory, error);
}

TEST_F(FileTest, InputReadsToTheEnd) {
  Put(folder_ / "source", "0123456789");
  InputFile in;
  std::error_code error;
  ASSERT_TRUE(in.Open(folder_ / "source", error));
  EXPECT_EQ(10, in.size());
  std::uint8_t buffer[4];
  ASSERT_TRUE(in.ReadExactly(buffer, error));
  EXPECT_EQ('3', buffer[3]);
  EXPECT_EQ(4, in.Read(buffer, error));
  EXPECT_FALSE(in.ReadExactly(buffer, error));  // only two left
}

TEST_F(FileTest, SameFileFollowsNames) {
  Put(folder_ / "a", "x");
  Put(folder_ / "b", "x");
  EXPECT_TRUE(SameFile(folder_ / "a", folder_ / "." / "a"));
  EXPECT_FALSE(SameFile(folder_ / "a", folder_ / "b"));
  EXPECT_FALSE(SameFile(folder_ / "a", folder_ / "missing"));
}

// Names reach the platform as UTF-8 (program arguments) and must name the
// file whose name is those characters, on Windows too, where names are UTF-16.
TEST_F(FileTest, JapaneseNames) {
  const std::string name = "日本語の名前 ﾌｧｲﾙ.txt";
  const Path target = folder_ / PathFromArgument(name);
  EXPECT_EQ(folder_ / fs::path(u8"日本語の名前 ﾌｧｲﾙ.txt"), target);
  EXPECT_EQ(name, PathForDisplay(target.filename()));
#ifdef _WIN32
  EXPECT_EQ(L"日本語の名前 ﾌｧｲﾙ.txt", target.filename().native());
#endif

  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error)) << ErrorMessage(error);
  EXPECT_EQ(name, PathForDisplay(out.temporary().filename()).substr(1, name.size()));
  ASSERT_TRUE(out.Write(View("内容"), error));
  ASSERT_TRUE(out.Commit(false, error)) << ErrorMessage(error);
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(SameFile(target, folder_ / fs::path(u8"日本語の名前 ﾌｧｲﾙ.txt")));
  EXPECT_EQ("内容", Get(target));
  ASSERT_EQ(1u, EntryCount());
  EXPECT_EQ(target.filename(), fs::directory_iterator(folder_)->path().filename());

  InputFile in;
  ASSERT_TRUE(in.Open(target, error)) << ErrorMessage(error);
  EXPECT_EQ(6, in.size());
}

TEST_F(FileTest, ErrorMessagesAreOneLine) {
  InputFile in;
  std::error_code error;
  ASSERT_FALSE(in.Open(folder_ / "missing", error));
  const std::string text = ErrorMessage(error);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;
  EXPECT_NE('.', text.back()) << text;
}

#ifdef _WIN32
// Under wine the host's file size limit, which the ctest entry
// platform_tests_write_limit sets, makes WriteFile fail partway as a full
// disk would.
TEST_F(FileTest, RefusedWriteIsReported) {
  const char* limit = std::getenv("ZAV_FILE_SIZE_LIMIT");
  if (limit == nullptr) GTEST_SKIP() << "needs ZAV_FILE_SIZE_LIMIT and that file size limit in force";
  const Path target = folder_ / "target";
  Put(target, "keep me");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error));
  const std::string big(std::stoul(limit) + 4096, 'x');
  EXPECT_FALSE(out.Write(View(big), error));
  EXPECT_TRUE(error);
  out.Discard();
  EXPECT_EQ("keep me", Get(target));
  EXPECT_EQ(1u, EntryCount());
}
#else
TEST_F(FileTest, ReplacedTargetKeepsItsPermissions) {
  const Path target = folder_ / "target";
  Put(target, "old");
  ::chmod(target.c_str(), 0640);
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error));
  ASSERT_TRUE(out.Commit(true, error));
  struct stat st {};
  ASSERT_EQ(0, ::stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// A write that the system refuses (here: over the file size limit, which
// holds for root too) must surface as an error and leave no trace.
TEST_F(FileTest, RefusedWriteIsReported) {
  const Path target = folder_ / "target";
  Put(target, "keep me");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error));
  const std::string big(10000, 'x');
  const bool wrote = out.Write(View(big), error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(std::errc::file_too_large, error);
  out.Discard();
  EXPECT_EQ("keep me", Get(target));
  EXPECT_EQ(1u, EntryCount());
}
#endif

// A whole file's worth in one write, after a header that leaves it off every
// page boundary (as the protected file's payload is), and small writes behind
// it: every byte arrives where it belongs.
TEST_F(FileTest, LargeWritesArriveWhole) {
  const Path target = folder_ / "large";
  const std::string header(36, 'h');
  std::string payload((9 << 20) + 7, '\0');  // past one 8 MiB write-back step
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>((i * 131) ^ (i >> 12));
  }
  constexpr std::size_t kSmall = 1 << 20;
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error)) << error.message();
  ASSERT_TRUE(out.Write(View(header), error));
  ASSERT_TRUE(out.Write(View(payload), error));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(out.Write(View(payload).first(kSmall), error));
  ASSERT_TRUE(out.Commit(true, error)) << error.message();
  const std::string content = Get(target);
  ASSERT_EQ(header.size() + payload.size() + 3 * kSmall, content.size());
  EXPECT_TRUE(content.compare(0, header.size(), header) == 0);
  EXPECT_TRUE(content.compare(header.size(), payload.size(), payload) == 0);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = header.size() + payload.size() + i * kSmall;
    EXPECT_TRUE(content.compare(at, kSmall, payload, 0, kSmall) == 0) << "small write " << i;
  }
}

// A file held whole in memory (block-aligned, as the runs hold it) goes
// past the page cache where the memory lies on the file's block boundaries:
// at the file's start, after a header of 36 bytes whose buffer leaves room
// for it, and, off those boundaries, through the page cache. Every byte
// arrives, the unaligned ends included.
TEST_F(FileTest, WholeFileWritesArriveWhole) {
  constexpr std::size_t kSize = (33 << 20) + 5;
  constexpr std::size_t kBufferSize = (kSize + 4096 + 4095) / 4096 * 4096;
  struct Case {
    std::size_t header;  // bytes written before, at the file's start
    std::size_t shift;   // where the payload starts in its aligned buffer
  };
  for (const Case c : {Case{0, 0}, Case{36, 36}, Case{36, 100}}) {
    const Path target = folder_ / ("whole-" + std::to_string(c.shift));
    std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
        static_cast<std::uint8_t*>(std::aligned_alloc(4096, kBufferSize)), &std::free);
    ASSERT_TRUE(memory);
    const std::span<std::uint8_t> payload(memory.get() + c.shift, kSize);
    for (std::size_t i = 0; i < kSize; ++i) {
      payload[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12));
    }
    const std::string header(c.header, 'h');
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error)) << error.message();
    if (!header.empty()) {
      ASSERT_TRUE(out.Write(View(header), error));
    }
    ASSERT_TRUE(out.Write(payload, error)) << error.message();
    ASSERT_TRUE(out.Commit(true, error)) << error.message();
    std::ifstream in(target, std::ios::binary);
    std::string content(c.header + kSize + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_EQ(static_cast<std::streamsize>(c.header + kSize), in.gcount()) << c.shift;
    EXPECT_TRUE(content.compare(0, c.header, header) == 0) << c.shift;
    EXPECT_TRUE(std::memcmp(content.data() + c.header, payload.data(), kSize) == 0) << c.shift;
  }
}

}  // namespace
}  // namespace zav::platform
