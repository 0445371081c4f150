#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file.h"
#include "platform/memory.h"
#include "testing/file_size_limit.h"
#include "testing/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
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

// The headroom lies right before the bytes, and on POSIX systems the whole
// starts on a page, as the writes past the page cache need it.
TEST(FileBufferTest, HeadroomLiesRightBeforeTheBytes) {
  struct Case {
    std::size_t size, headroom;
  };
  for (const Case c : {Case{1, 0}, Case{5000, 36}, Case{(2 << 20) - 10, 36}}) {
    FileBuffer memory;
    ASSERT_TRUE(memory.Allocate(c.size, c.headroom));
    EXPECT_EQ(c.size, memory.size());
    EXPECT_EQ(c.size, memory.bytes().size());
    EXPECT_EQ(c.headroom, memory.headroom().size());
    EXPECT_EQ(c.headroom + c.size, memory.whole().size());
    EXPECT_EQ(memory.whole().data(), memory.headroom().data());
    EXPECT_EQ(memory.whole().data() + c.headroom, memory.bytes().data());
#ifndef _WIN32
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(memory.whole().data()) % 4096);
#endif
    // Every byte is there to be written.
    std::fill(memory.whole().begin(), memory.whole().end(), std::uint8_t{1});
  }
}

// A whole file's read, large enough to be spread over threads: every byte
// in its place wherever the read starts in the file and in memory, the
// position after it at the end, a file shorter than asked an error, and a
// failure of any one of its reads the read's failure.
TEST_F(FileTest, LargeReadsArriveExactly) {
  constexpr std::size_t kSize = kParallelReadMinimum + (3 << 20) + 4099;
  std::string content(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) {
    content[i] = static_cast<char>((i * 131) ^ (i >> 12) ^ (i >> 22));
  }
  const Path source = folder() / "large";
  Put(source, content);
  struct Case {
    std::size_t skipped;   // read before, from the file's start
    std::size_t headroom;  // where the bytes start in their buffer
  };
  for (const Case c : {Case{0, 0}, Case{36, 0}, Case{0, 36}, Case{4096, 100}}) {
    SCOPED_TRACE("skipped " + std::to_string(c.skipped) + ", headroom " +
                 std::to_string(c.headroom));
    InputFile in;
    std::error_code error;
    ASSERT_TRUE(in.Open(source, error)) << error.message();
    std::vector<std::uint8_t> skipped(c.skipped);
    ASSERT_TRUE(in.ReadExactly(skipped, error));
    FileBuffer memory;
    ASSERT_TRUE(memory.Allocate(kSize - c.skipped, c.headroom));
    std::fill(memory.bytes().begin(), memory.bytes().end(), std::uint8_t{0xA5});
    ASSERT_TRUE(in.ReadExactly(memory.bytes(), error)) << error.message();
    EXPECT_TRUE(std::memcmp(content.data() + c.skipped, memory.bytes().data(), memory.size()) == 0);
    std::uint8_t after[1];
    EXPECT_EQ(0, in.Read(after, error));
  }

  FileBuffer memory;
  ASSERT_TRUE(memory.Allocate(kSize + 1));
  InputFile in;
  std::error_code error;
  ASSERT_TRUE(in.Open(source, error));
  EXPECT_FALSE(in.ReadExactly(memory.bytes(), error));
  EXPECT_EQ(std::errc::io_error, error);

  const auto readWhole = [&](std::int64_t failAt) {
    InputFile file;
    std::error_code failure;
    EXPECT_TRUE(file.Open(source, failure));
    fault::FailCall(failAt);
    const bool read = file.ReadExactly(memory.bytes().first(kSize), failure);
    const std::int64_t calls = fault::CallsMade();
    const std::string failed(fault::FailedCall());
    fault::FailCall(0);
    return std::make_tuple(read, calls, failed, failure);
  };
  const auto [read, calls, none, noError] = readWhole(0);
  ASSERT_TRUE(read) << noError.message();
  ASSERT_GE(calls, 1);
  for (std::int64_t n = 1; n <= calls; ++n) {
    const auto [failedRead, failedCalls, failed, failure] = readWhole(n);
    EXPECT_FALSE(failedRead) << "read " << n;
    EXPECT_EQ("read", failed) << "read " << n;
    EXPECT_EQ(std::errc::io_error, failure) << "read " << n;
  }
}

// In pieces with the caller's `between` in the gaps: the same bytes, a
// failing piece fails the whole, and a read on several threads calls it
// while it waits (on this system's threads) as a read in pieces does.
TEST_F(FileTest, ReadsAndWritesInPiecesCallBetweenThem) {
  struct Case {
    std::size_t size;
    std::size_t headroom;
    int fewestCalls;
  };
  const Case cases[] = {
      {kPieceSize, 0, 0},  // one piece: nothing between
      {3 * kPieceSize + 5, 36, 3},
      {kParallelReadMinimum + kPieceSize + 4099, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>((i * 7) ^ (i >> 13));
    const Path source = folder() / "source";
    const Path target = folder() / "target";
    Put(source, content);
    FileBuffer memory;
    ASSERT_TRUE(memory.Allocate(c.size, c.headroom));
    InputFile in;
    std::error_code error;
    ASSERT_TRUE(in.Open(source, error));
    int calls = 0;
    ASSERT_TRUE(in.ReadExactly(memory.bytes(), error, [&] { ++calls; })) << error.message();
    EXPECT_TRUE(std::memcmp(content.data(), memory.bytes().data(), c.size) == 0);
    EXPECT_GE(calls, c.fewestCalls);
    if (c.size <= kPieceSize) {
      EXPECT_EQ(0, calls);
    }

    AtomicOutput out;
    ASSERT_TRUE(out.Create(target, error));
    calls = 0;
    ASSERT_TRUE(out.Write(memory.bytes(), error, [&] { ++calls; })) << error.message();
    ASSERT_TRUE(out.Commit(true, error)) << error.message();
    EXPECT_EQ(static_cast<int>((c.size - 1) / kPieceSize), calls);
    std::string written(c.size + 1, '\0');  // in one read: Get's characters one by one are slow
    std::ifstream(target, std::ios::binary)
        .read(written.data(), static_cast<std::streamsize>(written.size()));
    written.resize(c.size);
    EXPECT_EQ(c.size, fs::file_size(target));
    EXPECT_TRUE(written == content);
  }

  // A failure in a later piece fails the whole and writes nothing.
  FileBuffer memory;
  ASSERT_TRUE(memory.Allocate(3 * kPieceSize));
  std::fill(memory.bytes().begin(), memory.bytes().end(), std::uint8_t{7});
  Put(folder() / "target", "old");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(folder() / "target", error));
  int calls = 0;
  EXPECT_FALSE(out.Write(memory.bytes(), error, [&] {
    if (++calls == 2) fault::FailCall(1);
  }));
  fault::FailCall(0);
  out.Discard();
  EXPECT_EQ("old", Get(folder() / "target"));
  EXPECT_EQ(2u, Entries());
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

#ifdef _WIN32
// Windows cannot hold a folder by handle for every step; instead the folder
// is held open without leave to rename it until the output is committed.
TEST_F(FileTest, FolderStaysPutWhileTheOutputIsWritten) {
  fs::create_directories(folder() / "before");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(folder() / "before" / "target", error));
  ASSERT_TRUE(out.Write(View("content"), error));
  EXPECT_FALSE(::MoveFileExW((folder() / "before").c_str(), (folder() / "after").c_str(), 0));
  ASSERT_TRUE(out.Commit(true, error)) << error.message();
  EXPECT_EQ("content", Get(folder() / "before" / "target"));
  EXPECT_TRUE(::MoveFileExW((folder() / "before").c_str(), (folder() / "after").c_str(), 0));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder() / "after"), {}));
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
    const Path target = folder() / PathFromArgument(name);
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
  EXPECT_EQ(0u, Entries());
}

// The output stays with its folder: renamed while it is written, the folder
// receives the target, and a discarded output leaves nothing in it.
TEST_F(FileTest, FolderRenamedDuringTheWriteTakesTheOutputAlong) {
  for (const bool commit : {true, false}) {
    fs::create_directories(folder() / "before");
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(folder() / "before" / "target", error));
    ASSERT_TRUE(out.Write(View("content"), error));
    fs::rename(folder() / "before", folder() / "after");
    if (commit) {
      ASSERT_TRUE(out.Commit(true, error)) << error.message();
      EXPECT_EQ("content", Get(folder() / "after" / "target"));
    } else {
      out.Discard();
    }
    EXPECT_EQ(commit ? 1 : 0, std::distance(fs::directory_iterator(folder() / "after"), {}));
    EXPECT_FALSE(fs::exists(folder() / "before"));
    fs::remove_all(folder() / "after");
  }
}

// The temporary file is its owner's alone until its content is whole.
TEST_F(FileTest, TemporaryFileIsPrivateUntilTheCommit) {
  const mode_t savedMask = ::umask(0);
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(folder() / "target", error, 0666));
  struct stat st {};
  ASSERT_EQ(0, ::stat(out.temporary().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  ASSERT_TRUE(out.Write(View("x"), error));
  ASSERT_TRUE(out.Commit(true, error));
  ::umask(savedMask);
  ASSERT_EQ(0, ::stat((folder() / "target").c_str(), &st));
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
      if (!out.Create(folder() / "target", error) || !out.Write(View("partial"), error)) _exit(1);
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    EXPECT_EQ(1u, Entries());  // the temporary file
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(0u, Entries()) << signal;
  }
}

// Things that are not regular files, at the source and at the output.
TEST_F(FileTest, OnlyRegularFilesAreReadOrReplaced) {
  Put(folder() / "file", "x");
  ASSERT_EQ(0, ::mkfifo((folder() / "fifo").c_str(), 0600));
  fs::create_symlink(folder() / "file", folder() / "link");
  fs::create_symlink(folder() / "nowhere", folder() / "dangling");
  fs::create_directories(folder() / "folder");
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
    EXPECT_EQ(!c.asSource, in.Open(folder() / c.name, error)) << c.name;
    EXPECT_EQ(c.asSource, error) << c.name << ": " << error.message();
    bool exists = false;
    error.clear();
    EXPECT_EQ(!c.asOutput, CheckOutput(folder() / c.name, exists, error)) << c.name;
    EXPECT_EQ(c.asOutput, error) << c.name << ": " << error.message();
    AtomicOutput out;
    error.clear();
    EXPECT_EQ(!c.asOutput, out.Create(folder() / c.name, error)) << c.name;
  }
  InputFile device;
  std::error_code error;
  EXPECT_FALSE(device.Open("/dev/null", error));
  EXPECT_EQ(std::error_code(FileError::kNotRegular), error);
  EXPECT_FALSE(device.Open("/proc/self/status", error));
  EXPECT_EQ(std::error_code(FileError::kUnknownLength), error);
  EXPECT_EQ(5u, Entries());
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

// A whole file's worth in one write, after a header that leaves it off every
// page boundary (as the protected file's payload is), and small writes behind
// it: every byte arrives where it belongs.
TEST_F(FileTest, LargeWritesArriveWhole) {
  const Path target = folder() / "large";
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
    const Path target = folder() / ("whole-" + std::to_string(c.shift));
    FileBuffer memory;  // page-aligned, as the runs hold a whole file
    ASSERT_TRUE(memory.Allocate(kBufferSize));
    const std::span<std::uint8_t> payload(memory.bytes().data() + c.shift, kSize);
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
