#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

#ifdef _WIN32
// Windows cannot hold a folder by handle for every step; instead the folder
// is held open without leave to rename it until the output is committed.
TEST_F(FileTest, FolderStaysPutWhileTheOutputIsWritten) {
  fs::create_directories(folder_ / "before");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(folder_ / "before" / "target", error));
  ASSERT_TRUE(out.Write(View("content"), error));
  EXPECT_FALSE(::MoveFileExW((folder_ / "before").c_str(), (folder_ / "after").c_str(), 0));
  ASSERT_TRUE(out.Commit(true, error)) << error.message();
  EXPECT_EQ("content", Get(folder_ / "before" / "target"));
  EXPECT_TRUE(::MoveFileExW((folder_ / "before").c_str(), (folder_ / "after").c_str(), 0));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder_ / "after"), {}));
}
#endif

#ifndef _WIN32
// Names of up to the longest a folder takes, also in Japanese (three bytes a
// character in UTF-8), though the temporary file's name adds 16 bytes.
// (On Windows such names pass the 260 characters a whole path may have.)
TEST_F(FileTest, LongestNamesCanBeWritten) {
  std::string japanese;
  for (int i = 0; i < 85; ++i) japanese += "\xE3\x81\x82";  // 255 bytes of "あ"
  for (const std::string& name : {std::string(255, 'n'), std::string(240, 'n'), japanese}) {
    const Path target = folder_ / PathFromArgument(name);
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error)) << name.size() << ": " << error.message();
    // Bytes here, UTF-16 units on Windows: the unit of the system's limit.
    EXPECT_LE(out.temporary().filename().native().size(), 255u);
    ASSERT_TRUE(out.Write(View("x"), error));
    ASSERT_TRUE(out.Commit(true, error)) << error.message();
    EXPECT_EQ("x", Get(target));
    fs::remove(target);
  }
  EXPECT_EQ(0u, EntryCount());
}

// The output stays with its folder: renamed while it is written, the folder
// receives the target, and a discarded output leaves nothing in it.
TEST_F(FileTest, FolderRenamedDuringTheWriteTakesTheOutputAlong) {
  for (const bool commit : {true, false}) {
    fs::create_directories(folder_ / "before");
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(folder_ / "before" / "target", error));
    ASSERT_TRUE(out.Write(View("content"), error));
    fs::rename(folder_ / "before", folder_ / "after");
    if (commit) {
      ASSERT_TRUE(out.Commit(true, error)) << error.message();
      EXPECT_EQ("content", Get(folder_ / "after" / "target"));
    } else {
      out.Discard();
    }
    EXPECT_EQ(commit ? 1 : 0, std::distance(fs::directory_iterator(folder_ / "after"), {}));
    EXPECT_FALSE(fs::exists(folder_ / "before"));
    fs::remove_all(folder_ / "after");
  }
}

// The temporary file is its owner's alone until its content is whole.
TEST_F(FileTest, TemporaryFileIsPrivateUntilTheCommit) {
  const mode_t savedMask = ::umask(0);
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(folder_ / "target", error, 0666));
  struct stat st {};
  ASSERT_EQ(0, ::stat(out.temporary().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  ASSERT_TRUE(out.Write(View("x"), error));
  ASSERT_TRUE(out.Commit(true, error));
  ::umask(savedMask);
  ASSERT_EQ(0, ::stat((folder_ / "target").c_str(), &st));
  EXPECT_EQ(0666u, st.st_mode & 07777);
}

// Each signal that ends a tool removes the temporary file of the output being
// written; the process still ends by that signal.
TEST_F(FileTest, SignalsRemoveTheTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t pid = ::fork();
    if (pid == 0) {
      // No core file from SIGQUIT's default action.
      rlimit none{};
      ::setrlimit(RLIMIT_CORE, &none);
      InstallInterruptCleanup();
      AtomicOutput out;
      std::error_code error;
      if (!out.Create(folder_ / "target", error) || !out.Write(View("partial"), error)) _exit(1);
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    EXPECT_EQ(1u, EntryCount());  // the temporary file
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(0u, EntryCount()) << signal;
  }
}

// Things that are not regular files, at the source and at the output.
TEST_F(FileTest, OnlyRegularFilesAreReadOrReplaced) {
  Put(folder_ / "file", "x");
  ASSERT_EQ(0, ::mkfifo((folder_ / "fifo").c_str(), 0600));
  fs::create_symlink(folder_ / "file", folder_ / "link");
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  fs::create_directories(folder_ / "folder");
  struct Case {
    const char* name;
    std::error_code asSource;  // nothing: it is read
    std::error_code asOutput;  // nothing: it may be written
  };
  const Case cases[] = {
      {"file", {}, {}},
      {"fifo", FileError::kNotRegular, FileError::kNotRegular},
      {"link", {}, FileError::kSymbolicLink},  // read through, never replaced
      {"dangling", {ENOENT, std::system_category()}, FileError::kSymbolicLink},
      {"folder", std::make_error_code(std::errc::is_a_directory),
       std::make_error_code(std::errc::is_a_directory)},
      {"missing", {ENOENT, std::system_category()}, {}},
  };
  for (const auto& c : cases) {
    InputFile in;
    std::error_code error;
    EXPECT_EQ(!c.asSource, in.Open(folder_ / c.name, error)) << c.name;
    EXPECT_EQ(c.asSource, error) << c.name << ": " << error.message();
    bool exists = false;
    error.clear();
    EXPECT_EQ(!c.asOutput, CheckOutput(folder_ / c.name, exists, error)) << c.name;
    EXPECT_EQ(c.asOutput, error) << c.name << ": " << error.message();
    AtomicOutput out;
    error.clear();
    EXPECT_EQ(!c.asOutput, out.Create(folder_ / c.name, error)) << c.name;
  }
  InputFile device;
  std::error_code error;
  EXPECT_FALSE(device.Open("/dev/null", error));
  EXPECT_EQ(std::error_code(FileError::kNotRegular), error);
  EXPECT_FALSE(device.Open("/proc/self/status", error));
  EXPECT_EQ(std::error_code(FileError::kUnknownLength), error);
  EXPECT_EQ(5u, EntryCount());
}

// A secret's first line, and no more: a pipe that delivers it in two writes
// and stays open is read to its line end without waiting for the rest.
TEST_F(FileTest, FirstLineOfAPipeWithoutWaitingForItsEnd) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(fds[0]);
    (void)!::write(fds[1], "sec", 3);
    ::usleep(100000);
    (void)!::write(fds[1], "ret\nrest", 8);
    ::sleep(10);  // keeps the pipe open
    _exit(0);
  }
  ::close(fds[1]);
  std::string line;
  bool othersCanRead = true;
  std::error_code error;
  EXPECT_TRUE(ReadFirstLine("/dev/fd/" + std::to_string(fds[0]), 1000, line, othersCanRead, error));
  EXPECT_EQ("secret", line);
  EXPECT_FALSE(othersCanRead);  // a pipe has no readers beside its ends
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ::close(fds[0]);
}
#endif

}  // namespace
}  // namespace zav::platform
