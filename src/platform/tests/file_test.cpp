#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_seam.h"
#include "platform/memory.h"
#include "platform/trace.h"
#include "testing/bytes.h"
#include "testing/file_size_limit.h"
#include "testing/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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

// Outputs whose temporary file has a name from the start, as on file
// systems without unnamed files (and everywhere but Linux).
class NamedTemporaries {
 public:
  NamedTemporaries() { fault::Refuse("create unnamed", std::errc::operation_not_supported); }
  ~NamedTemporaries() { fault::AllowAll(); }
  NamedTemporaries(const NamedTemporaries&) = delete;
  NamedTemporaries& operator=(const NamedTemporaries&) = delete;
};

TEST_F(FileTest, CommitReplacesTheTargetWhole) {
  const Path target = folder() / "target";
  Put(target, "an older and much longer content");
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error)) << error.message();
  ASSERT_TRUE(out.Write(View("new"), error));
  EXPECT_BYTES_EQ("an older and much longer content", Get(target));  // untouched until commit
  ASSERT_TRUE(out.Commit(true, error)) << error.message();
  EXPECT_BYTES_EQ("new", Get(target));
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
    EXPECT_EQ(out.temporary().empty() ? 1u : 2u, Entries());
  }  // destroyed without a commit
  EXPECT_BYTES_EQ("keep me", Get(target));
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
  EXPECT_BYTES_EQ("someone else's", Get(target));
  EXPECT_EQ(1u, Entries());

  AtomicOutput fresh;
  ASSERT_TRUE(fresh.Create(folder() / "new", error));
  ASSERT_TRUE(fresh.Commit(false, error)) << error.message();
  EXPECT_TRUE(Exists(folder() / "new"));
}

// The calls of a commit as the seam for tests tells them, in their order,
// with the random part of temporary names as "*": the bytes and the mode
// are flushed before the file has a name, the rename comes after that
// flush, and the name is on disk (the folder flushed, or the rename
// written through) before the commit returns.
class CallOrder : public trace::Recorder {
 public:
  std::vector<std::string> calls;
  void Record(const trace::Event& e) override {
    const auto shown = [](std::basic_string_view<Path::value_type> name) {
      std::string text = PathForDisplay(Path(name).filename());
      if (text.size() > 16 && text.starts_with(".") && text.ends_with(".tmp")) {
        text.replace(text.size() - 14, 10, "*");
      }
      return text;
    };
    switch (e.call) {
      case trace::Call::kCreate:
        calls.push_back("make " + shown(e.to));
        break;
      case trace::Call::kCreateUnnamed:
        calls.push_back("make without a name");
        break;
      case trace::Call::kWrite:
        calls.push_back("write " + std::to_string(e.bytes.size()) + " at " +
                        std::to_string(e.offset) +
                        ((e.flags & trace::kDirect) != 0 ? ", past the page cache" : ""));
        break;
      case trace::Call::kWriteBack:
        calls.push_back("write back");
        break;
      case trace::Call::kMode:
        calls.push_back("mode");
        break;
      case trace::Call::kOwner:
        calls.push_back("owner");
        break;
      case trace::Call::kFlush:
        calls.push_back("flush");
        break;
      case trace::Call::kClose:
        calls.push_back("close");
        break;
      case trace::Call::kLink:
        calls.push_back("link as " + shown(e.to));
        break;
      case trace::Call::kRename:
        calls.push_back("rename " + shown(e.name) + " to " + shown(e.to) +
                        ((e.flags & trace::kNoReplace) != 0 ? ", not replacing" : "") +
                        ((e.flags & trace::kWriteThrough) != 0 ? ", written through" : ""));
        break;
      case trace::Call::kUnlink:
        calls.push_back("remove " + shown(e.name));
        break;
      case trace::Call::kFlushFolder:
        calls.push_back("flush the folder");
        break;
    }
  }
};

// A commit that leaves its folder to PendingFolders returns before that
// flush, which comes once for several commits.
TEST_F(FileTest, CommitCallsComeInTheirOrder) {
  struct Case {
    const char* what;
    bool named;      // the temporary file has a name from the start
    bool replacing;  // a file stands at the target
    bool replace;
    std::vector<std::string> calls;
    bool later = false;  // the folder flushed by PendingFolders, after two commits
  };
#ifdef _WIN32
  const Case cases[] = {
      {"new",
       true,
       false,
       false,
       {"make .target.*.tmp", "write 3 at 0", "write 4 at 3", "flush", "close",
        "rename .target.*.tmp to target, not replacing, written through"}},
      {"replacing",
       true,
       true,
       true,
       {"make .target.*.tmp", "write 3 at 0", "write 4 at 3", "flush", "close",
        "rename .target.*.tmp to target, written through"}},
      {"new, the folder later",
       true,
       false,
       false,
       {"make .target.*.tmp", "write 3 at 0", "write 4 at 3", "flush", "close",
        "rename .target.*.tmp to target, not replacing, written through", "the commit returns",
        "make .other.*.tmp", "write 5 at 0", "flush", "close",
        "rename .other.*.tmp to other, not replacing, written through", "the commit returns"},
       true},
  };
#else
  const Case cases[] = {
      {"new",
       false,
       false,
       false,
       {"make without a name", "write 3 at 0", "write 4 at 3", "mode", "flush", "link as target",
        "close", "flush the folder"}},
      {"named, new",
       true,
       false,
       false,
       {"make .target.*.tmp", "write 3 at 0", "write 4 at 3", "mode", "flush", "close",
        "rename .target.*.tmp to target, not replacing", "flush the folder"}},
      {"new, the folder later",
       false,
       false,
       false,
       {"make without a name", "write 3 at 0", "write 4 at 3", "mode", "flush", "link as target",
        "close", "the commit returns", "make without a name", "write 5 at 0", "mode", "flush",
        "link as other", "close", "the commit returns", "flush the folder"},
       true},
      {"named, replacing, the folder later",
       true,
       true,
       true,
       {"make .target.*.tmp", "write 3 at 0", "write 4 at 3", "owner", "mode", "flush", "close",
        "rename .target.*.tmp to target", "the commit returns", "make .other.*.tmp", "write 5 at 0",
        "mode", "flush", "close", "rename .other.*.tmp to other", "the commit returns",
        "flush the folder"},
       true},
      {"replacing",
       false,
       true,
       true,
       {"make without a name", "write 3 at 0", "write 4 at 3", "owner", "mode", "flush",
        "link as .target.*.tmp", "close", "rename .target.*.tmp to target", "flush the folder"}},
      {"named, replacing",
       true,
       true,
       true,
       {"make .target.*.tmp", "write 3 at 0", "write 4 at 3", "owner", "mode", "flush", "close",
        "rename .target.*.tmp to target", "flush the folder"}},
  };
#endif
  for (const Case& c : cases) {
    const Path target = folder() / "target";
    std::filesystem::remove(target);
    if (c.replacing) Put(target, "old");
    if (c.named) fault::Refuse("create unnamed", std::errc::operation_not_supported);
    std::filesystem::remove(folder() / "other");
    CallOrder order;
    trace::SetRecorder(&order);
    AtomicOutput out;
    std::error_code error;
    PendingFolders folders;
    PendingFolders* later = c.later ? &folders : nullptr;
    bool committed = out.Create(target, error) && out.Write(View("new"), error) &&
                     out.Write(View(" one"), error) && out.Commit(c.replace, error, later);
    if (c.later) {
      order.calls.push_back("the commit returns");
      committed = committed && out.Create(folder() / "other", error) &&
                  out.Write(View("other"), error) && out.Commit(c.replace, error, later);
      order.calls.push_back("the commit returns");
      committed = committed && folders.Flush(error);
    }
    trace::SetRecorder(nullptr);
    fault::AllowAll();
    ASSERT_TRUE(committed) << c.what << ": " << error.message();
    EXPECT_EQ(c.calls, order.calls) << c.what;
    EXPECT_BYTES_EQ("new one", Get(target)) << c.what;
    if (c.later) {
      EXPECT_BYTES_EQ("other", Get(folder() / "other")) << c.what;
    }
  }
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
    EXPECT_BYTES_EQ(std::string_view(content).substr(c.skipped, memory.size()), memory.bytes());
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
    EXPECT_BYTES_EQ(std::string_view(content).substr(0, c.size), memory.bytes());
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
    EXPECT_BYTES_EQ(content, written);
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
  EXPECT_BYTES_EQ("old", Get(folder() / "target"));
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

  const NamedTemporaries named;
  AtomicOutput out;
  std::error_code error;
  ASSERT_TRUE(out.Create(target, error)) << ErrorMessage(error);
  EXPECT_EQ(name, PathForDisplay(out.temporary().filename()).substr(1, name.size()));
  ASSERT_TRUE(out.Write(View("内容"), error));
  ASSERT_TRUE(out.Commit(false, error)) << ErrorMessage(error);
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(SameFile(target, folder() / fs::path(u8"日本語の名前 ﾌｧｲﾙ.txt")));
  EXPECT_BYTES_EQ("内容", Get(target));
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
  EXPECT_BYTES_EQ("keep me", Get(target));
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
  EXPECT_BYTES_EQ("content", Get(folder() / "before" / "target"));
  EXPECT_TRUE(::MoveFileExW((folder() / "before").c_str(), (folder() / "after").c_str(), 0));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder() / "after"), {}));
}
#endif

// Where a name sits deeper than Windows' 260 characters (MAX_PATH), the
// file is read, identified and replaced all the same. (The folders are
// made and removed in the long form, which std::filesystem does not list.)
TEST_F(FileTest, PathsLongerThan260Characters) {
#ifdef _WIN32
  const auto longForm = [](const Path& path) { return Path(LongPathForm(path)); };
#else
  const auto longForm = [](const Path& path) { return path; };
#endif
  std::vector<Path> folders{folder()};
  while (folders.back().native().size() < 300) {
    folders.push_back(folders.back() / std::string(40, static_cast<char>('a' + folders.size())));
    ASSERT_TRUE(fs::create_directory(longForm(folders.back())));
  }
  const Path target = folders.back() / "target.txt";
  Put(longForm(target), "old");
  for (const bool replace : {true, false}) {
    AtomicOutput out;
    std::error_code error;
    bool exists = false;
    ASSERT_TRUE(CheckOutput(target, exists, error)) << ErrorMessage(error);
    EXPECT_EQ(replace, exists);
    ASSERT_TRUE(out.Create(target, error)) << ErrorMessage(error);
    ASSERT_TRUE(out.Write(View("new"), error)) << ErrorMessage(error);
    const Path temporary = out.temporary();
    ASSERT_TRUE(out.Commit(replace, error)) << ErrorMessage(error);
    EXPECT_TRUE(temporary.empty() || !Exists(temporary));
    InputFile in;
    ASSERT_TRUE(in.Open(target, error)) << ErrorMessage(error);
    std::uint8_t content[4] = {};
    EXPECT_EQ(3, in.Read(content, error));
    EXPECT_BYTES_EQ("new", std::span(content).first(3));
    in.Close();
    EXPECT_TRUE(Identify(target).has_value());
    ASSERT_TRUE(fs::remove(longForm(target)));
    EXPECT_FALSE(Exists(target));
  }
  for (std::size_t i = folders.size() - 1; i > 0; --i) fs::remove(longForm(folders[i]));
  EXPECT_EQ(0u, Entries());
}

#ifdef _WIN32
// A job object's limits for each process and for the whole job count
// against what the machine has, each less what it has in use.
TEST(JobMemoryTest, LimitsLeaveWhatTheyDoNotUse) {
  constexpr std::uint64_t kMiB = 1 << 20, kMachine = 8192 * kMiB;
  struct Case {
    const char* what;
    detail::JobMemory job;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"no limits", {}, kMachine},
      {"a process limit", {512 * kMiB, 100 * kMiB, 0, 0}, 412 * kMiB},
      {"a job limit", {0, 100 * kMiB, 1024 * kMiB, 900 * kMiB}, 124 * kMiB},
      {"both, the job's tighter", {512 * kMiB, 100 * kMiB, 1024 * kMiB, 1000 * kMiB}, 24 * kMiB},
      {"used beyond the limit", {512 * kMiB, 600 * kMiB, 0, 0}, 0},
      {"a limit above the machine's", {16384 * kMiB, 0, 0, 0}, kMachine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, detail::AvailableWithinJob(kMachine, c.job)) << c.what;
  }
}

// The same from the system: this process in a job that allows it 256 MiB.
// (Wine keeps no job limits, so there the test skips.)
TEST(JobMemoryTest, ThisProcessInAJob) {
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(nullptr, job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = 256 << 20;
  ASSERT_TRUE(
      ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  if (!::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
    GTEST_SKIP() << "this process cannot join a job here";
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
  if (!::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &kept, sizeof kept,
                                   nullptr) ||
      (kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0) {
    GTEST_SKIP() << "the system keeps no job limits (wine)";
  }
  EXPECT_LE(AvailableMemory(), std::uint64_t{256} << 20);
}

// Long paths in the form that passes MAX_PATH, the rest as they are.
TEST(LongPathTest, FormsThatPassMaxPath) {
  const std::wstring deep = L"C:\\" + std::wstring(150, L'd') + L"\\" + std::wstring(150, L'e');
  struct Case {
    std::wstring path, form;
  };
  const Case cases[] = {
      {L"C:\\short\\name.txt", L"C:\\short\\name.txt"},
      {deep, L"\\\\?\\" + deep},
      {L"C:/" + std::wstring(150, L'd') + L"/./x/../" + std::wstring(150, L'e'), L"\\\\?\\" + deep},
      {L"\\\\server\\share\\" + std::wstring(300, L'f'),
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'f')},
      {L"\\\\?\\" + deep, L"\\\\?\\" + deep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.form, LongPathForm(c.path)) << PathForDisplay(c.path);
  }
}

// Reparse points by their tags, as Windows reports them: links (also the
// Linux subsystem's) and linked folders are refused by zav-cli, links are
// replaced by the window, every other file tag is a file, and the
// subsystem's sockets and devices are no files.
TEST(ReparsePointTest, KindsByTag) {
  constexpr std::uint32_t kFile = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr std::uint32_t kFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    const char* what;
    std::uint32_t attributes, tag;
    OutputKind kind;
  };
  const Case cases[] = {
      {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, OutputKind::kFile},
      {"plain folder", FILE_ATTRIBUTE_DIRECTORY, 0, OutputKind::kFolder},
      {"symbolic link", kFile, 0xA000000C, OutputKind::kLink},
      {"Linux subsystem link", kFile, 0xA000001D, OutputKind::kLink},
      {"junction", kFolder, 0xA0000003, OutputKind::kLinkedFolder},
      {"link to a folder", kFolder, 0xA000000C, OutputKind::kLinkedFolder},
      {"cloud file on demand", kFile | FILE_ATTRIBUTE_OFFLINE, 0x9000001A, OutputKind::kFile},
      {"OneDrive file", kFile, 0x80000021, OutputKind::kFile},
      {"deduplicated file", kFile, 0x80000013, OutputKind::kFile},
      {"Unix socket", kFile, 0x80000023, OutputKind::kNotRegular},
      {"Linux subsystem FIFO", kFile, 0x80000024, OutputKind::kNotRegular},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind, ClassifyOutput(c.attributes, c.tag)) << c.what;
}

// The same through the whole output, with files and a folder that pretend to
// be reparse points (wine cannot make them): a cloud file is replaced, a
// link only where links are replaced, a junction never.
TEST_F(FileTest, ReparsePointsAtTheOutput) {
  struct Case {
    const char* name;
    std::uint32_t tag;
    bool folder;
    bool asCli, asWindow;  // whether it may be written
  };
  const Case cases[] = {
      {"cloud", 0x9000001A, false, true, true},
      {"link", 0xA000000C, false, false, true},
      {"junction", 0xA0000003, true, false, false},
  };
  for (const auto& c : cases) {
    const Path target = folder() / c.name;
    for (const LinkTarget links : {LinkTarget::kRefuse, LinkTarget::kReplace}) {
      const bool allowed = links == LinkTarget::kRefuse ? c.asCli : c.asWindow;
      const std::string what =
          std::string(c.name) + (links == LinkTarget::kRefuse ? ", zav-cli" : ", window");
      if (c.folder) {
        fs::create_directories(target);
      } else {
        Put(target, "old");
      }
      fault::PretendReparseTag(target, c.tag);
      bool exists = false;
      std::error_code error;
      if (links == LinkTarget::kRefuse) {
        EXPECT_EQ(allowed, CheckOutput(target, exists, error)) << what;
      }
      AtomicOutput out;
      const bool written = out.Create(target, error, 0666, links) &&
                           out.Write(View("new"), error) && out.Commit(true, error);
      fault::PretendReparseTag(target, 0);
      EXPECT_EQ(allowed, written) << what << ": " << ErrorMessage(error);
      if (!c.folder) {
        EXPECT_BYTES_EQ(allowed ? "new" : "old", Get(target)) << what;
      }
      EXPECT_EQ(1u, Entries()) << what;
      fs::remove_all(target);
    }
  }
}

// A replaced file hands its read-only, hidden and system attributes on to
// the new one, alike on Windows, whose rename refuses a read-only target,
// and under wine, whose rename drops the attribute: a read-only file is
// replaced and stays read-only, as a 0444 file on Linux. A failure on the
// way leaves the old file as it was, attributes included.
TEST_F(FileTest, ReplacedTargetKeepsItsAttributes) {
  constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY, kHidden = FILE_ATTRIBUTE_HIDDEN,
                  kSystem = FILE_ATTRIBUTE_SYSTEM, kKept = kReadOnly | kHidden | kSystem;
  const Path target = folder() / "target";
  const auto attributesOf = [&] { return ::GetFileAttributesW(target.c_str()) & kKept; };
  const auto remove = [&] {
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(target);
  };
  const auto put = [&](DWORD attributes) {
    remove();
    Put(target, "old");
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE));
  };
  const auto write = [&](LinkTarget links, bool replace, std::error_code& error) {
    AtomicOutput out;
    return out.Create(target, error, 0666, links) && out.Write(View("new"), error) &&
           out.Commit(replace, error);
  };
  // Wine keeps the hidden and system attributes in extended attributes,
  // which not every file system under it has.
  put(kKept);
  if (attributesOf() != kKept) GTEST_SKIP() << "the file system holds no hidden or system files";
  for (const DWORD attributes : {DWORD{0}, kReadOnly, kHidden, kSystem, kKept}) {
    for (const LinkTarget links : {LinkTarget::kRefuse, LinkTarget::kReplace}) {
      const std::string what = "attributes " + std::to_string(attributes) +
                               (links == LinkTarget::kRefuse ? ", zav-cli" : ", window");
      put(attributes);
      std::error_code error;
      EXPECT_TRUE(write(links, true, error)) << what << ": " << ErrorMessage(error);
      EXPECT_BYTES_EQ("new", Get(target)) << what;
      EXPECT_EQ(attributes, attributesOf()) << what;
      EXPECT_EQ(1u, Entries()) << what;
    }
  }
  remove();
  std::error_code error;
  ASSERT_TRUE(write(LinkTarget::kRefuse, false, error)) << ErrorMessage(error);
  EXPECT_EQ(0u, attributesOf()) << "a new file";

  // Without leave to replace, a read-only file that appeared is kept.
  {
    AtomicOutput out;
    ASSERT_TRUE(out.Create(target, error = {}) && out.Write(View("new"), error));
    put(kReadOnly);
    EXPECT_FALSE(out.Commit(false, error));
    EXPECT_EQ(std::errc::file_exists, error);
    EXPECT_BYTES_EQ("old", Get(target));
    EXPECT_EQ(kReadOnly, attributesOf());
    EXPECT_EQ(1u, Entries());
  }

  // Each call of the commit failing in turn.
  std::vector<std::string> failures;
  for (std::int64_t failAt = 1;; ++failAt) {
    put(kKept);
    AtomicOutput out;
    ASSERT_TRUE(out.Create(target, error = {}) && out.Write(View("new"), error));
    fault::FailCall(failAt);
    const bool committed = out.Commit(true, error);
    const std::string failed(fault::FailedCall());
    fault::FailCall(0);
    if (failed.empty()) {
      EXPECT_TRUE(committed) << ErrorMessage(error);
      break;
    }
    failures.push_back(failed);
    EXPECT_FALSE(committed) << failed;
    EXPECT_BYTES_EQ("old", Get(target)) << failed;
    EXPECT_EQ(kKept, attributesOf()) << failed;
    EXPECT_EQ(1u, Entries()) << failed;
  }
  // The new file's attributes and the old one's read-only among them.
  EXPECT_EQ(2, std::count(failures.begin(), failures.end(), "attributes"))
      << ::testing::PrintToString(failures);
  EXPECT_EQ(1, std::count(failures.begin(), failures.end(), "rename"))
      << ::testing::PrintToString(failures);
  EXPECT_BYTES_EQ("new", Get(target));
  EXPECT_EQ(kKept, attributesOf());
  remove();
}

// A power loss just before the rename over a read-only file leaves a
// read-only temporary file, which a later run removes as any other.
TEST_F(FileTest, ReadOnlyStaleTemporaryIsRemoved) {
  const Path stale = folder() / ".target.abcdefghij.tmp";
  Put(stale, "left");
  ASSERT_TRUE(::SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_READONLY));
  const Path targets[] = {folder() / "target"};
  EXPECT_EQ(1u, RemoveStaleTemporaries(targets));
  EXPECT_EQ(0u, Entries());
}
#endif

#ifndef _WIN32
// Names of up to the longest a folder takes, also in Japanese (three bytes a
// character in UTF-8), though the temporary file's name adds 16 bytes.
// (On Windows such names pass the 260 characters a whole path may have.)
TEST_F(FileTest, LongestNamesCanBeWritten) {
  std::string japanese;
  for (int i = 0; i < 85; ++i) japanese += "\xE3\x81\x82";  // 255 bytes of "あ"
  const NamedTemporaries named;
  for (const std::string& name : {std::string(255, 'n'), std::string(240, 'n'), japanese}) {
    const Path target = folder() / PathFromArgument(name);
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error)) << name.size() << ": " << error.message();
    // Bytes here, UTF-16 units on Windows: the unit of the system's limit.
    EXPECT_LE(out.temporary().filename().native().size(), 255u);
    ASSERT_TRUE(out.Write(View("x"), error));
    ASSERT_TRUE(out.Commit(true, error)) << error.message();
    EXPECT_BYTES_EQ("x", Get(target));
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
      EXPECT_BYTES_EQ("content", Get(folder() / "after" / "target"));
    } else {
      out.Discard();
    }
    EXPECT_EQ(commit ? 1 : 0, std::distance(fs::directory_iterator(folder() / "after"), {}));
    EXPECT_FALSE(fs::exists(folder() / "before"));
    fs::remove_all(folder() / "after");
  }
}

// Where the file system holds no modes or owners and refuses to set them
// (EPERM from a FUSE mount, ENOSYS from a FUSE FAT driver, EOPNOTSUPP), the
// output keeps what the file system gives, as cp's does; a failing disk is
// still a failure.
TEST_F(FileTest, ModesAndOwnersTheFileSystemRefusesAreLeftToIt) {
  struct Case {
    std::errc reason;
    bool written;
  };
  for (const Case c :
       {Case{std::errc::operation_not_permitted, true},
        Case{std::errc::function_not_supported, true},
        Case{std::errc::operation_not_supported, true}, Case{std::errc::io_error, false}}) {
    for (const bool replacing : {false, true}) {
      const std::string what =
          std::make_error_code(c.reason).message() + (replacing ? ", replacing" : ", new");
      const Path target = folder() / "target";
      fs::remove(target);
      if (replacing) Put(target, "old");
      ASSERT_TRUE(fault::Refuse("fchmod", c.reason));
      ASSERT_TRUE(fault::Refuse("fchown", c.reason));
      AtomicOutput out;
      std::error_code error;
      const bool committed =
          out.Create(target, error) && out.Write(View("new"), error) && out.Commit(true, error);
      fault::AllowAll();
      EXPECT_EQ(c.written, committed) << what << ": " << error.message();
      EXPECT_BYTES_EQ(c.written ? "new" : (replacing ? "old" : ""), Get(target)) << what;
      EXPECT_EQ(c.written || replacing ? 1u : 0u, Entries()) << what;
    }
  }
}

// The same on a real file system that refuses modes and owners (a FUSE
// mount that the ctest entry platform_test_refused_modes makes, named in
// ZAV_REFUSED_MODES_FOLDER): new and replaced outputs are written, the
// temporary file is as private as the file system lets it be, and a new
// output gets the mode that cp gives its copy of the same source there.
TEST_F(FileTest, WritesOnAFileSystemThatRefusesModes) {
  const char* mount = std::getenv("ZAV_REFUSED_MODES_FOLDER");
  if (mount == nullptr)
    GTEST_SKIP() << "no mount that refuses modes (see platform_test_refused_modes)";
  const Path target = Path(mount) / "target";
  for (const bool replacing : {false, true}) {
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error, 0640)) << error.message();
    ASSERT_TRUE(out.Write(View(replacing ? "replaced" : "new"), error)) << error.message();
    ASSERT_TRUE(out.Commit(true, error))
        << (replacing ? "replacing: " : "new: ") << error.message();
    EXPECT_BYTES_EQ(replacing ? "replaced" : "new", Get(target));
  }
  EXPECT_EQ(1, std::distance(fs::directory_iterator(mount), {}));
  fs::remove(target);

  const mode_t savedMask = ::umask(022);
  for (const unsigned mode : {0644u, 0640u, 0604u, 0600u, 0755u, 0666u}) {
    const Path source = folder() / "source", copy = Path(mount) / "copy";
    Put(source, "plain");
    ASSERT_EQ(0, ::chmod(source.c_str(), mode));
    fs::remove(copy);
    ASSERT_EQ(0, std::system(("cp '" + source.native() + "' '" + copy.native() + "'").c_str()));
    struct stat copied {};
    ASSERT_EQ(0, ::stat(copy.c_str(), &copied));
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error, mode) && out.Write(View("protected"), error) &&
                out.Commit(true, error))
        << error.message();
    struct stat written {};
    ASSERT_EQ(0, ::stat(target.c_str(), &written));
    EXPECT_EQ(copied.st_mode & 07777, written.st_mode & 07777) << std::oct << mode;
    // Replaced, it keeps what it has.
    ASSERT_TRUE(out.Create(target, error, 0600) && out.Write(View("again"), error) &&
                out.Commit(true, error))
        << error.message();
    struct stat replaced {};
    ASSERT_EQ(0, ::stat(target.c_str(), &replaced));
    EXPECT_EQ(written.st_mode & 07777, replaced.st_mode & 07777) << std::oct << mode;
    EXPECT_BYTES_EQ("again", Get(target));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(mount), {})) << std::oct << mode;
    fs::remove(target);
    fs::remove(copy);
  }
  ::umask(savedMask);
}

// The mode of the file that `out` writes, named or not: an unnamed one is
// found among the process's descriptors, as /proc names it.
mode_t TemporaryMode(const AtomicOutput& out, const Path& folder) {
  struct stat st {};
  if (!out.temporary().empty()) return ::stat(out.temporary().c_str(), &st) == 0 ? st.st_mode : 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string file = fs::read_symlink(fd.path(), ignored).native();
    if (file.rfind(folder.native() + "/", 0) == 0 && file.ends_with(" (deleted)") &&
        ::stat(fd.path().c_str(), &st) == 0) {
      return st.st_mode;
    }
  }
  return 0;
}

// A temporary file that others could open, one with a name, is its owner's
// alone until its content is whole; one without a name has the output's
// mode from the start. The output gets its mode also where the file system
// refuses a mode once the file is made (and takes the one it is made
// with): the whole content then goes into a file made with that mode.
// Flushed apart from its commit, on a thread of its own as zav-cli flushes
// many outputs, the output has its final mode from that flush on.
TEST_F(FileTest, TemporaryFileIsPrivateUntilTheCommit) {
  const mode_t savedMask = ::umask(0);
  const Path target = folder() / "target";
  for (const bool named : {false, true}) {
    for (const bool refused : {false, true}) {
      for (const auto& [replacing, apart] : {std::pair{false, false}, std::pair{true, false},
                                             std::pair{false, true}, std::pair{true, true}}) {
        const std::string what =
            std::string(named ? "named" : "unnamed") + (refused ? ", modes refused" : "") +
            (replacing ? ", replacing" : ", new") + (apart ? ", flushed apart" : "");
        fs::remove(target);
        if (replacing) {
          Put(target, "old");
          ASSERT_EQ(0, ::chmod(target.c_str(), 0604));
        }
        const unsigned final = replacing ? 0604 : 0646;
        std::optional<NamedTemporaries> unnamedRefused;
        if (named) unnamedRefused.emplace();
        if (refused) fault::Refuse("fchmod", std::errc::operation_not_permitted);
        AtomicOutput out;
        std::error_code error;
        ASSERT_TRUE(out.Create(target, error, 0646)) << what;
        EXPECT_EQ(named, !out.temporary().empty()) << what;
        ASSERT_TRUE(out.Write(View(std::string(100000, 'x')), error)) << what;
        EXPECT_EQ(named ? 0600u : final, TemporaryMode(out, folder()) & 07777) << what;
        if (apart) {
          bool flushed = false;
          std::thread([&] { flushed = out.Flush(error); }).join();
          EXPECT_TRUE(flushed) << what << ": " << error.message();
          EXPECT_EQ(final, TemporaryMode(out, folder()) & 07777) << what;
          PendingFolders folders;
          EXPECT_TRUE(out.Commit(true, error, &folders) && folders.Flush(error))
              << what << ": " << error.message();
        } else {
          EXPECT_TRUE(out.Commit(true, error)) << what << ": " << error.message();
        }
        fault::AllowAll();
        struct stat st {};
        ASSERT_EQ(0, ::stat(target.c_str(), &st)) << what;
        EXPECT_EQ(final, st.st_mode & 07777) << what;
        EXPECT_BYTES_EQ(std::string(100000, 'x'), Get(target)) << what;
        EXPECT_EQ(1u, Entries()) << what;
      }
    }
  }
  ::umask(savedMask);
}

// Where the mode must come with the making of the file, each call failing
// in turn: the commit keeps the old target or puts the new content in its
// place, in its mode or (the copy failing) readable by its owner alone, and
// leaves no temporary file either way.
TEST_F(FileTest, FailuresWhileTheContentTakesItsModeLeaveNoTemporary) {
  const mode_t savedMask = ::umask(0);
  const Path target = folder() / "target";
  const std::string content(200000, 'n');
  std::vector<std::string> failed;
  for (std::int64_t failAt = 1;; ++failAt) {
    Put(target, "old");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
    const NamedTemporaries named;
    fault::Refuse("fchmod", std::errc::operation_not_permitted);
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(target, error) && out.Write(View(content), error));
    fault::FailCall(failAt);
    const bool committed = out.Commit(true, error);
    const std::string call(fault::FailedCall());
    const std::int64_t calls = fault::CallsMade();
    fault::FailCall(0);
    fault::AllowAll();
    struct stat st {};
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    if (call.empty()) {  // the refused call's turn, or past the last
      EXPECT_TRUE(committed) << error.message();
      EXPECT_EQ(0644u, st.st_mode & 07777);
      EXPECT_BYTES_EQ(content, Get(target)) << "at call " << failAt;
      EXPECT_EQ(1u, Entries());
      if (failAt > calls) break;
      continue;
    }
    failed.push_back(call);
    // A folder that fails to be flushed fails the commit after the rename.
    const bool renamed = committed || call.ends_with("folder") || call.ends_with("to flush");
    EXPECT_BYTES_EQ(renamed ? content : "old", Get(target))
        << call << (committed ? ": committed" : ": failed");
    EXPECT_TRUE(!committed || (st.st_mode & 07777) == 0644 || (st.st_mode & 07777) == 0600)
        << call << ": " << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(1u, Entries()) << call;
  }
  // The copy's own calls were among them.
  EXPECT_LE(2, std::count(failed.begin(), failed.end(), "fsync")) << testing::PrintToString(failed);
  EXPECT_LE(1, std::count(failed.begin(), failed.end(), "write")) << testing::PrintToString(failed);
  ::umask(savedMask);
}

// Each signal that ends a tool removes the temporary file of the output being
// written, and the process still ends by that signal. A kill cannot be
// handled: the file has no name then, and goes with the process.
TEST_F(FileTest, SignalsAndKillsLeaveNoTemporaryFile) {
  struct Case {
    int signal;
    bool named;
  };
  for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGHUP, true},
                       Case{SIGQUIT, true}, Case{SIGKILL, false}, Case{SIGTERM, false}}) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t pid = ::fork();
    if (pid == 0) {
      // No core file from SIGQUIT's default action.
      rlimit none{};
      ::setrlimit(RLIMIT_CORE, &none);
      InstallInterruptCleanup();
      if (c.named) fault::Refuse("create unnamed", std::errc::operation_not_supported);
      AtomicOutput out;
      std::error_code error;
      if (!out.Create(folder() / "target", error) || !out.Write(View("partial"), error)) _exit(1);
      (void)!::write(ready[1], out.temporary().empty() ? "u" : "n", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char kind = 0;
    ASSERT_EQ(1, ::read(ready[0], &kind, 1));
    ::close(ready[0]);
    EXPECT_EQ(kind == 'n' ? 1u : 0u, Entries()) << c.signal;  // the temporary file, if named
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal;
    EXPECT_EQ(0u, Entries()) << c.signal;
  }
}

// After the rename the folder's entry is flushed; a folder its user may not
// read cannot be, and that is no failure, but a flush that fails is.
TEST_F(FileTest, FolderFlushAfterTheRename) {
  struct Case {
    const char* call;
    std::errc reason;
    bool committed;
  };
  for (const Case c : {Case{"open folder to flush", std::errc::permission_denied, true},
                       Case{"open folder to flush", std::errc::io_error, false},
                       Case{"fsync folder", std::errc::io_error, false}}) {
    ASSERT_TRUE(fault::Refuse(c.call, c.reason));
    AtomicOutput out;
    std::error_code error;
    const bool committed = out.Create(folder() / "target", error) &&
                           out.Write(View("new"), error) && out.Commit(true, error);
    fault::AllowAll();
    EXPECT_EQ(c.committed, committed) << c.call << ": " << error.message();
    EXPECT_BYTES_EQ("new", Get(folder() / "target")) << c.call;  // in place either way
    EXPECT_EQ(1u, Entries());
  }
}

// What a power loss between the naming of a temporary file and the rename
// leaves, a hidden temporary file of the target's name, goes when a later
// run onto that target asks; a temporary file that a writer holds stays,
// and so does every other name, however like one it looks.
TEST_F(FileTest, StaleTemporariesOfATargetAreRemoved) {
  const Path target = folder() / "report.pdf";
  const std::string longName(250, 'x');  // its temporary files take its first 239 characters
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".report.pdf.k3j4h5g6f7.tmp", true},
      {".report.pdf.0123456789.tmp", true},
      {"." + longName.substr(0, 239) + ".abcdefghij.tmp", true},
      {".report.pdf.K3J4H5G6F7.tmp", false},   // not the letters of one
      {".report.pdf.k3j4h5g6f.tmp", false},    // one too few
      {".report.pdf.k3j4h5g6f7a.tmp", false},  // one too many
      {".report.pdf.k3j4h5g6f7.tmp.bak", false},
      {"report.pdf.k3j4h5g6f7.tmp", false},  // not hidden
      {".report.pd.k3j4h5g6f7.tmp", false},  // another target's
      {".report.pdf.x.k3j4h5g6f7.tmp", false},
      {"." + longName.substr(0, 238) + ".abcdefghij.tmp", false},
      {".report.pdf.hardlinked.tmp", false},  // renamed below: a file of two names
  };
  for (const Case& c : cases) Put(folder() / PathFromArgument(c.name), "left");
  std::filesystem::create_hard_link(folder() / ".report.pdf.hardlinked.tmp", folder() / "keep");
  std::filesystem::rename(folder() / ".report.pdf.hardlinked.tmp",
                          folder() / ".report.pdf.aaaaaaaaaa.tmp");
  std::filesystem::create_directory(folder() / ".report.pdf.bbbbbbbbbb.tmp");
  // A run writing the same target meanwhile holds its temporary file.
  const NamedTemporaries named;
  AtomicOutput writing;
  std::error_code error;
  ASSERT_TRUE(writing.Create(target, error) && writing.Write(View("mine"), error))
      << error.message();
  ASSERT_FALSE(writing.temporary().empty());

  const Path targets[] = {target, folder() / PathFromArgument(longName)};
  EXPECT_EQ(3u, RemoveStaleTemporaries(targets));
  for (const Case& c : cases) {
    if (c.name.ends_with("hardlinked.tmp")) continue;
    EXPECT_NE(c.removed, Exists(folder() / PathFromArgument(c.name))) << c.name;
  }
  EXPECT_TRUE(Exists(folder() / ".report.pdf.aaaaaaaaaa.tmp"));
  EXPECT_TRUE(Exists(folder() / ".report.pdf.bbbbbbbbbb.tmp"));
  EXPECT_TRUE(Exists(writing.temporary()));
  ASSERT_TRUE(writing.Commit(true, error)) << error.message();
  EXPECT_BYTES_EQ("mine", Get(target));
  // What the writer left once it is done is its output alone.
  EXPECT_EQ(0u, RemoveStaleTemporaries(targets));
}

// Things that are not regular files, at the source and at the output.
TEST_F(FileTest, OnlyRegularFilesAreReadOrReplaced) {
  Put(folder() / "file", "x");
  ASSERT_EQ(0, ::mkfifo((folder() / "fifo").c_str(), 0600));
  fs::create_symlink(folder() / "file", folder() / "link");
  fs::create_symlink(folder() / "nowhere", folder() / "dangling");
  fs::create_directories(folder() / "folder");
  const std::error_code link = FileError::kSymbolicLink;
  struct Case {
    const char* name;
    std::error_code asSource;  // nothing: it is read
    std::error_code asOutput;  // nothing: it may be written
    bool linkReplaced;         // may be written where links are replaced
  };
  const Case cases[] = {
      {"file", {}, {}, true},
      {"fifo", FileError::kNotRegular, FileError::kNotRegular, false},
      {"link", {}, link, true},  // read through, replaced only where asked
      {"dangling", {ENOENT, std::system_category()}, link, true},
      {"folder", std::make_error_code(std::errc::is_a_directory),
       std::make_error_code(std::errc::is_a_directory), false},
      {"missing", {ENOENT, std::system_category()}, {}, true},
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
    AtomicOutput replacing;
    EXPECT_EQ(c.linkReplaced,
              replacing.Create(folder() / c.name, error, 0666, LinkTarget::kReplace))
        << c.name;
  }
  InputFile device;
  std::error_code error;
  EXPECT_FALSE(device.Open("/dev/null", error));
  EXPECT_EQ(std::error_code(FileError::kNotRegular), error);
  EXPECT_FALSE(device.Open("/proc/self/status", error));
  EXPECT_EQ(std::error_code(FileError::kUnknownLength), error);
  EXPECT_EQ(5u, Entries());
}

// Where links are replaced, the link's name gets the new file, and the file
// it pointed to stays as it was; a link that points nowhere is replaced too.
TEST_F(FileTest, LinkReplacedByTheNewFile) {
  Put(folder() / "pointed-to", "keep me");
  fs::create_symlink(folder() / "pointed-to", folder() / "link");
  fs::create_symlink(folder() / "nowhere", folder() / "dangling");
  for (const char* name : {"link", "dangling"}) {
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(folder() / name, error, 0600, LinkTarget::kReplace)) << error.message();
    ASSERT_TRUE(out.Write(View(name), error));
    ASSERT_TRUE(out.Commit(true, error)) << name << ": " << error.message();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder() / name))) << name;
    EXPECT_BYTES_EQ(name, Get(folder() / name));
  }
  EXPECT_BYTES_EQ("keep me", Get(folder() / "pointed-to"));
  EXPECT_FALSE(fs::exists(folder() / "nowhere"));
  EXPECT_EQ(3u, Entries());
}

// The memory that can be held counts the limit of the process's control
// group: what it leaves beside the group's use, its reclaimable page cache
// counted as free, for each group up the hierarchy (v2) or as the
// hierarchy tells (v1); within what the machine has.
TEST_F(FileTest, AvailableMemoryWithinTheControlGroup) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string unlimited = "9223372036854771712";
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    Files files;
    std::uint64_t expected;
  };
  const std::string meminfo = "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n";  // 8 GiB free
  const Case cases[] = {
      {"no control group", {{"proc/meminfo", meminfo}}, 8192 * kMiB},
      {"v2, no limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/user.slice/app\n"},
        {"sys/fs/cgroup/user.slice/app/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/app/memory.current", "104857600\n"}},
       8192 * kMiB},
      {"v2 limit, page cache counted as free",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/user.slice/app\n"},
        {"sys/fs/cgroup/user.slice/app/memory.max", std::to_string(1024 * kMiB)},
        {"sys/fs/cgroup/user.slice/app/memory.current", std::to_string(600 * kMiB)},
        {"sys/fs/cgroup/user.slice/app/memory.stat",
         "anon 1\ninactive_file " + std::to_string(100 * kMiB) + "\nactive_file " +
             std::to_string(50 * kMiB) + "\n"}},
       574 * kMiB},
      {"v2 limit of a group above",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/user.slice/app\n"},
        {"sys/fs/cgroup/user.slice/memory.max", std::to_string(700 * kMiB)},
        {"sys/fs/cgroup/user.slice/memory.current", std::to_string(650 * kMiB)},
        {"sys/fs/cgroup/user.slice/app/memory.max", "max"},
        {"sys/fs/cgroup/user.slice/app/memory.current", std::to_string(600 * kMiB)}},
       50 * kMiB},
      {"v2 in a container, its group at the root",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/system.slice/docker-1234.scope\n"},
        {"sys/fs/cgroup/memory.max", std::to_string(512 * kMiB)},
        {"sys/fs/cgroup/memory.current", std::to_string(100 * kMiB)}},
       412 * kMiB},
      {"v2 use above its limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/app\n"},
        {"sys/fs/cgroup/app/memory.max", std::to_string(100 * kMiB)},
        {"sys/fs/cgroup/app/memory.current", std::to_string(120 * kMiB)},
        {"sys/fs/cgroup/app/memory.stat", "inactive_file " + std::to_string(30 * kMiB)}},
       30 * kMiB},
      {"v1 limit, inactive page cache counted as free",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "5:devices:/a\n4:memory:/process_api/x\n0::/\n"},
        {"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", std::to_string(2048 * kMiB)},
        {"sys/fs/cgroup/memory/process_api/x/memory.usage_in_bytes", std::to_string(1536 * kMiB)},
        {"sys/fs/cgroup/memory/process_api/x/memory.stat",
         "cache 1\nhierarchical_memory_limit " + unlimited + "\ntotal_inactive_file " +
             std::to_string(256 * kMiB) + "\n"}},
       768 * kMiB},
      {"v1 limit of the hierarchy above",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "4:cpu,memory:/x\n"},
        {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", std::to_string(900 * kMiB)},
        {"sys/fs/cgroup/memory/x/memory.stat",
         "hierarchical_memory_limit " + std::to_string(1024 * kMiB) + "\n"}},
       124 * kMiB},
      {"v1 without a limit",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "4:memory:/x\n"},
        {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", std::to_string(900 * kMiB)}},
       8192 * kMiB},
      {"nothing told", {}, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    const Path root = folder() / "root";
    fs::remove_all(root);
    for (const auto& [name, content] : c.files) {
      fs::create_directories((root / name).parent_path());
      Put(root / name, content);
    }
    fault::ReadSystemFilesFrom(root.native());
    const std::uint64_t available = AvailableMemory();
    fault::ReadSystemFilesFrom("");
    EXPECT_EQ(c.expected, available) << c.what;
  }
  EXPECT_GT(AvailableMemory(), 0u);  // the system's own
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
  EXPECT_BYTES_EQ(header, std::string_view(content).substr(0, header.size()));
  EXPECT_BYTES_EQ(payload, std::string_view(content).substr(header.size(), payload.size()));
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = header.size() + payload.size() + i * kSmall;
    EXPECT_BYTES_EQ(std::string_view(payload).substr(0, kSmall),
                    std::string_view(content).substr(at, kSmall))
        << "small write " << i;
  }
}

#ifdef __linux__
// A stream of small writes hands its bytes to the disk every 8 MiB, so that
// the flush at the commit has little left to wait for.
TEST_F(FileTest, StreamedWritesStartWriteBackEvery8MiB) {
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{64} << 10, std::size_t{4099}}) {
    const std::string bytes(piece, 'w');
    AtomicOutput out;
    std::error_code error;
    ASSERT_TRUE(out.Create(folder() / "streamed", error)) << error.message();
    fault::FailCall(0);
    for (std::size_t written = 0; written < (64u << 20) + piece; written += piece) {
      ASSERT_TRUE(out.Write(View(bytes), error)) << error.message();
    }
    EXPECT_EQ(8, fault::CallsNamed("write back")) << piece << "-byte writes";
    ASSERT_TRUE(out.Commit(true, error)) << error.message();
  }
}
#endif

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
    EXPECT_BYTES_EQ(header, std::string_view(content).substr(0, c.header)) << c.shift;
    EXPECT_BYTES_EQ(payload, std::string_view(content).substr(c.header, kSize)) << c.shift;
  }
}

#ifdef __linux__
// An output told that it will be long goes past the page cache where the
// file system takes that, each block of a stream (aligned in memory and in
// the file) but the tail of the last, which is not a whole 4 KiB; one that
// is short, or not told, goes through the page cache, with its write-back
// started every 8 MiB. Every byte arrives.
TEST_F(FileTest, LongStreamsGoPastThePageCacheBlockByBlock) {
  const Path probe = folder() / "probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
  if (fd < 0) GTEST_SKIP() << "the file system takes no direct writes";
  ::close(fd);
  std::filesystem::remove(probe);
  constexpr std::size_t kBlock = std::size_t{4} << 20;
  constexpr std::size_t kLong = 2 * kBlock + 5;
  constexpr std::size_t kShort = (std::size_t{8} << 20) - 1;
  const auto at = [](std::size_t offset) { return " at " + std::to_string(offset); };
  struct Case {
    const char* what;
    std::size_t size;
    bool told;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"long, told",
       kLong,
       true,
       {"write 4194304" + at(0) + ", past the page cache",
        "write 4194304" + at(kBlock) + ", past the page cache", "write 5" + at(2 * kBlock)}},
      {"long, not told",
       kLong,
       false,
       {"write 4194304" + at(0), "write 4194304" + at(kBlock), "write back",
        "write 5" + at(2 * kBlock)}},
      {"short, told",
       kShort,
       true,
       {"write 4194304" + at(0), "write " + std::to_string(kShort - kBlock) + at(kBlock)}},
  };
  for (const Case& c : cases) {
    FileBuffer memory;
    ASSERT_TRUE(memory.Allocate(c.size));
    const std::span<std::uint8_t> bytes = memory.bytes();
    for (std::size_t i = 0; i < c.size; ++i) {
      bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12));
    }
    const Path target = folder() / "streamed";
    CallOrder order;
    trace::SetRecorder(&order);
    AtomicOutput out;
    std::error_code error;
    bool written = out.Create(target, error);
    if (c.told) out.ExpectLength(c.size);
    for (std::size_t offset = 0; written && offset < c.size; offset += kBlock) {
      written = out.Write(bytes.subspan(offset, std::min(kBlock, c.size - offset)), error);
    }
    written = written && out.Commit(true, error);
    trace::SetRecorder(nullptr);
    ASSERT_TRUE(written) << c.what << ": " << error.message();
    std::vector<std::string> writes;
    std::copy_if(order.calls.begin(), order.calls.end(), std::back_inserter(writes),
                 [](const std::string& call) { return call.starts_with("write "); });
    EXPECT_EQ(c.writes, writes) << c.what;
    std::ifstream in(target, std::ios::binary);
    std::string content(c.size + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    EXPECT_BYTES_EQ(content, bytes.first(c.size)) << c.what;
  }
}
#endif

}  // namespace
}  // namespace zav::platform
