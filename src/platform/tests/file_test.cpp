#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testing/file_size_limit.h"
#include "testing/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zav::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileTest : public test::ScratchFolder {
 protected:
  static std::span<const std::uint8_t> View(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
};

TEST_F(FileTest, CommitReplacesTheTargetWhole) {
  const Path target = folder() / "target";
  Put(target, "an older and much longer content");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error)) << error.message();
  ASSERT_TRUE(out.Write(View("new"), error));
  EXPECT_EQ("an older and much longer content", Get(target));  // untouched until commit
  ASSERT_TRUE(out.Commit(true, error)) << error.message();
  EXPECT_EQ("new", Get(target));
  EXPECT_EQ(1u, Entries());
}

TEST_F(FileTest, DiscardLeavesNothingBehind) {
  const Path target = folder() / "target";
  Put(target, "keep me");
  {
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error));
    ASSERT_TRUE(out.Write(View("partial"), error));
    EXPECT_EQ(2u, Entries());
  }  // destroyed without a commit
  EXPECT_EQ("keep me", Get(target));
  EXPECT_EQ(1u, Entries());
}

TEST_F(FileTest, CommitWithoutReplaceKeepsAnOutputThatAppeared) {
  const Path target = folder() / "target";
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error));
  ASSERT_TRUE(out.Write(View("mine"), error));
  Put(target, "someone else's");
  EXPECT_FALSE(out.Commit(false, error));
  EXPECT_EQ(std::errc::file_exists, error);
  EXPECT_EQ("someone else's", Get(target));
  EXPECT_EQ(1u, Entries());

  AtomicOutput fresh;
  ASSERT_TRUE(fresh.Create(folder() / "new", error));
  ASSERT_TRUE(fresh.Commit(false, error)) << error.message();
  EXPECT_TRUE(Exists(folder() / "new"));
}

TEST_F(FileTest, CreateFailsInAMissingFolder) {
  AtomicOutput out;
  std::error_code error;
  EXPECT_FALSE(out.Create(folder() / "missing" / "target", error));
  EXPECT_EQ(std::errc::no_such_file_or_directory, error);
}

TEST_F(FileTest, InputRefusesFoldersAndMissingFiles) {
  InputFile in;
  std::error_code error;
  EXPECT_FALSE(in.Open(folder(), error));
  EXPECT_EQ(std::errc::is_a_directory, error);
  EXPECT_FALSE(in.Open(folder() / "missing", error));
  EXPECT_EQ(std::errc::no_such_file_or_directory, error);
}

TEST_F(FileTest, InputReadsToTheEnd) {
  Put(folder() / "source", "0123456789");
  InputFile in;
  std::error_code error;
  ASSERT_TRUE(in.Open(folder() / "source", error));
  EXPECT_EQ(10, in.size());
  std::uint8_t buffer[4];
  ASSERT_TRUE(in.ReadExactly(buffer, error));
  EXPECT_EQ('3', buffer[3]);
  EXPECT_EQ(4, in.Read(buffer, error));
  EXPECT_FALSE(in.ReadExactly(buffer, error));  // only two left
}

TEST_F(FileTest, SameFileFollowsNames) {
  Put(folder() / "a", "x");
  Put(folder() / "b", "x");
  EXPECT_TRUE(SameFile(folder() / "a", folder() / "." / "a"));
  EXPECT_FALSE(SameFile(folder() / "a", folder() / "b"));
  EXPECT_FALSE(SameFile(folder() / "a", folder() / "missing"));
}

// Names reach the platform as UTF-8 (program arguments) and must name the
// file whose name is those characters, on Windows too, where names are UTF-16.
TEST_F(FileTest, JapaneseNames) {
  const std::string name = "日本語の名前 ﾌｧｲﾙ.txt";
  const Path target = folder() / PathFromArgument(name);
  EXPECT_EQ(folder() / fs::path(u8"日本語の名前 ﾌｧｲﾙ.txt"), target);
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
  EXPECT_TRUE(SameFile(target, folder() / fs::path(u8"日本語の名前 ﾌｧｲﾙ.txt")));
  EXPECT_EQ("内容", Get(target));
  ASSERT_EQ(1u, Entries());
  EXPECT_EQ(target.filename(), fs::directory_iterator(folder())->path().filename());

  InputFile in;
  ASSERT_TRUE(in.Open(target, error)) << ErrorMessage(error);
  EXPECT_EQ(6, in.size());
}

TEST_F(FileTest, ErrorMessagesAreOneLine) {
  InputFile in;
  std::error_code error;
  ASSERT_FALSE(in.Open(folder() / "missing", error));
  const std::string text = ErrorMessage(error);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;
  EXPECT_NE('.', text.back()) << text;
}

// A write that the system refuses must surface as an error and leave no trace.
TEST_F(FileTest, RefusedWriteIsReported) {
  const Path target = folder() / "target";
  Put(target, "keep me");
  test::FileSizeLimit limit(4096);
  if (!limit.bytes()) GTEST_SKIP() << "no file size limit in force";
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error));
  const std::string big(*limit.bytes() + 4096, 'x');
  const bool wrote = out.Write(View(big), error);
  limit.Lift();
  EXPECT_FALSE(wrote);
  EXPECT_TRUE(error);
#ifndef _WIN32
  EXPECT_EQ(std::errc::file_too_large, error);
#endif
  out.Discard();
  EXPECT_EQ("keep me", Get(target));
  EXPECT_EQ(1u, Entries());
}

#ifndef _WIN32
TEST_F(FileTest, ReplacedTargetKeepsItsPermissions) {
  const Path target = folder() / "target";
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
#endif

}  // namespace
}  // namespace zav::platform
