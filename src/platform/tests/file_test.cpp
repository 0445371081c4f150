#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"

#ifndef _WIN32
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

#ifndef _WIN32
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

}  // namespace
}  // namespace zav::platform
