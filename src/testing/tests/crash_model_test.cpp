// The crash exploration itself: its persistence rules on calls written by
// hand, and that it finds the faults it is there for in a real commit whose
// recorded calls are changed as a careless edit of the writing code would
// change them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testing/crash_check.h"
#include "testing/scratch_folder.h"

namespace zav::test::crash {
namespace {

using platform::trace::Call;

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
Name N(const char* name) {
  // By way of Path, because a Name is made of the platform's own characters, which are wide on
  // Windows.
  return Path(name).native();
}

// The name and the file are separate changes: a flush of the file leaves the name in `sets`
// pending until the folder is flushed. The default mode 0600 shows up as "/384", its decimal
// value, in the lines that After makes.
Op Make(const char* name, int file, unsigned mode = 0600) {
  Op op;
  op.call = Call::kCreate;
  op.file = file;
  op.to = N(name);
  op.mode = mode;
  op.sets = {{N(name), file}};
  return op;
}
Op Write(int file, std::uint64_t offset, const Bytes& bytes) {
  Op op;
  op.call = Call::kWrite;
  op.file = file;
  op.offset = offset;
  op.bytes = std::make_shared<const Bytes>(bytes);
  return op;
}
Op Flush(int file) {
  Op op;
  op.call = Call::kFlush;
  op.file = file;
  return op;
}
// Pending like a write until the next Flush of the same file; a flush made before it does not
// cover it.
Op SetMode(int file, unsigned mode) {
  Op op;
  op.call = Call::kMode;
  op.file = file;
  op.mode = mode;
  return op;
}
Op FlushFolder() {
  Op op;
  op.call = Call::kFlushFolder;
  return op;
}
// Both names change in one call, so a crash keeps the two changes together or loses them together.
// `file` must be the number that `from` names at that point; nothing here looks it up.
Op Rename(const char* from, const char* to, int file, unsigned flags = 0) {
  Op op;
  op.call = Call::kRename;
  op.file = file;
  op.name = N(from);
  op.to = N(to);
  op.flags = flags;
  op.sets = {{N(to), file}, {N(from), -1}};
  return op;
}

Image Folder(const std::vector<std::pair<const char*, std::string>>& files) {
  Image image;
  // Numbered from 100 to stay clear of the small numbers that the cases give to files they make.
  // The first file listed is 100, the next 101, which is how a case's Rename refers to them.
  int number = 100;
  for (const auto& [name, text] : files) {
    image.names[N(name)] = number;
    image.files[number++] = std::make_shared<const File>(File{B(text), 0644});
  }
  return image;
}

// A file as the cases show it: its text, or for the long one its stretches
// of the bytes written ("new"), of zeros and of anything else.
std::string Shown(const File& file, const Bytes& written) {
  if (file.bytes.size() < 20) return std::string(file.bytes.begin(), file.bytes.end());
  std::string shown;
  std::size_t start = 0;
  // A byte equal to the one written counts as "new" even if it is zero, so the written bytes must
  // hold no zeros for the stretches to be told apart.
  const auto kindAt = [&](std::size_t i) {
    if (i < written.size() && file.bytes[i] == written[i]) return "new";
    return file.bytes[i] == 0 ? "zeros" : "other";
  };
  // Runs one past the last byte so that the last stretch is closed as well; the size test comes
  // first and keeps kindAt from reading there. Ends are exclusive: "zeros 0-4096, new 4096-8193"
  // covers 8193 bytes.
  for (std::size_t i = 1; i <= file.bytes.size(); ++i) {
    if (i == file.bytes.size() || std::string(kindAt(i)) != kindAt(start)) {
      shown += std::string(shown.empty() ? "" : ", ") + kindAt(start) + " " +
               std::to_string(start) + "-" + std::to_string(i);
      start = i;
    }
  }
  return shown;
}

// What a crash after `point` of the calls may leave, each folder as one line.
std::set<std::string> After(std::size_t point, const Image& before, const std::vector<Op>& ops,
                            const Bytes& written) {
  std::set<std::string> folders;
  // The clamp lets a case pass SIZE_MAX for a crash after its last call. Every name is judged, so
  // that differences in the bytes of any named file are explored.
  Explore(
      before, ops, Limits{.only = std::min(point, ops.size())}, [](const Name&) { return true; },
      [&](const State& state) {
        std::string line;
        for (const auto& [name, number] : state.image.names) {
          const File& file = *state.image.files.at(number);
          if (!line.empty()) line += ' ';
          line += Show(name);
          line += '=';
          line += Shown(file, written);
          // Only a mode other than 0644 is shown, in decimal, which keeps the lines of most cases
          // short.
          if (file.mode != 0644) line += '/' + std::to_string(file.mode);
        }
        // "empty" is a folder without names; a file without bytes still shows as its name and "=".
        folders.insert(line.empty() ? "empty" : line);
      });
  return folders;
}

TEST(CrashRulesTest, WhatACrashLeaves) {
  // Two 4 KiB blocks and one byte, so the write can be torn at 4096 and at 8192, and the last
  // stretch is a single byte.
  Bytes long8193 = Filler(8193, 7);
  for (std::uint8_t& byte : long8193) byte |= 1;  // no zeros of its own
  constexpr std::size_t kEnd = SIZE_MAX;
  struct Case {
    const char* what;
    Image before;
    std::vector<Op> ops;
    std::size_t point;  // the crash after this many calls
    std::set<std::string> left;
  };
  // The first case has eight outcomes: no name; the name with the write lost, whole or as zeros;
  // and, at each of two boundaries, only the first or only the last part kept. The last case stops
  // after 3 calls, before the flush: the old folder, or either name of the new file with its three
  // bytes whole, lost or zero, makes 1 + 3 + 3 = 7. Those three bytes reach no boundary, so they
  // are not torn.
  const Case cases[] = {
      {"a write not flushed: lost, kept, torn at a 4 KiB boundary or its length as zeros",
       {},
       {Make("x", 0, 0644), Write(0, 0, long8193)},
       kEnd,
       {"empty", "'x'=", "'x'=new 0-8193", "'x'=zeros 0-8193", "'x'=new 0-4096",
        "'x'=zeros 0-4096, new 4096-8193", "'x'=new 0-8192", "'x'=zeros 0-8192, new 8192-8193"}},
      {"a flushed write is whole, its name still not on disk",
       {},
       {Make("x", 0, 0644), Write(0, 0, long8193), Flush(0)},
       kEnd,
       {"empty", "'x'=new 0-8193"}},
      {"the folder flushed: its names are there",
       {},
       {Make("x", 0, 0644), Write(0, 0, B("abc")), Flush(0), FlushFolder()},
       kEnd,
       {"'x'=abc"}},
      {"a mode set after the flush may be lost",
       {},
       {Make("x", 0), Write(0, 0, B("abc")), Flush(0), SetMode(0, 0644), FlushFolder()},
       kEnd,
       {"'x'=abc", "'x'=abc/384"}},
      {"a rename is whole or not at all",
       Folder({{"a", "A"}, {"b", "B"}}),
       {Rename("a", "b", 100)},
       kEnd,
       {"'a'=A 'b'=B", "'b'=A"}},
      {"a rename written through is on disk when it returns",
       Folder({{"t", "old"}}),
       {Make(".t.tmp", 0, 0644), Write(0, 0, B("new")), Flush(0),
        Rename(".t.tmp", "t", 0, platform::trace::kWriteThrough)},
       kEnd,
       {"'t'=new"}},
      {"a rename before the flush of its file may name bytes not on disk",
       Folder({{"t", "old"}}),
       {Make(".t.tmp", 0, 0644), Write(0, 0, B("new")), Rename(".t.tmp", "t", 0), Flush(0)},
       3,
       {"'t'=old", "'.t.tmp'=new 't'=old", "'.t.tmp'= 't'=old", "'.t.tmp'=\\x00\\x00\\x00 't'=old",
        "'t'=new", "'t'=", "'t'=\\x00\\x00\\x00"}},
  };
  for (const Case& c : cases) {
    const std::set<std::string> left = After(c.point, c.before, c.ops, long8193);
    // Zeros of a short file, shown as text.
    std::set<std::string> shown;
    for (std::string line : left) {
      // Ends because the replacement text holds no zero byte itself.
      for (std::size_t at; (at = line.find('\0')) != std::string::npos;)
        line.replace(at, 1, "\\x00");
      shown.insert(line);
    }
    EXPECT_EQ(c.left, shown) << c.what;
  }
}

// A copy of "in" to "out" through the file layer: the writing code that
// the runs and zav-cli share, in a run of its own.
std::string Copy(const Path& folder) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(folder / "in", error)) return "cannot read: " + error.message();
  Bytes bytes(static_cast<std::size_t>(in.size()));
  if (!in.ReadExactly(bytes, error)) return "cannot read: " + error.message();
  in.Close();
  const Path target = folder / "out";
  platform::RemoveStaleTemporaries({&target, 1});
  platform::AtomicOutput out;
  // Each step runs only if the one before it succeeded, so `error` is that of the step that
  // failed. The permissions are asked for after `in` is closed.
  if (!out.Create(target, error, in.permissions()) || !out.Write(bytes, error) ||
      !out.Commit(true, error)) {
    return "cannot write: " + error.message();
  }
  return {};
}

class CrashMutationTest : public ScratchFolder {};

// The exploration fails a commit whose calls a careless change of the
// writing code put out of order or left out; the calls as they are pass.
TEST_F(CrashMutationTest, OrdersThatLoseDataAreFound) {
  struct Mutation {
    const char* what;
    std::function<void(std::vector<Op>&)> change;
    const char* found;  // in the failure; nullptr: none
  };
  // The mutations use the result without comparing it with end(), so the recorded run must hold a
  // call of each kind they look for.
  const auto first = [](std::vector<Op>& ops, Call call) {
    return std::find_if(ops.begin(), ops.end(), [&](const Op& op) { return op.call == call; });
  };
  const Mutation mutations[] = {
      {"as recorded", [](std::vector<Op>&) {}, nullptr},
#ifdef _WIN32
      {"the rename not written through",
       [&](std::vector<Op>& ops) {
         // Without the flag the rename is a pending change of names, and nothing later puts it on
         // the disk, so a crash after the run is done can bring the old "out" back.
         first(ops, Call::kRename)->flags &= ~platform::trace::kWriteThrough;
       },
       "does not hold the new content once the run has said it is done"},
#else
      {"without the folder's flush",
       [&](std::vector<Op>& ops) { ops.erase(first(ops, Call::kFlushFolder)); },
       "does not hold the new content once the run has said it is done"},
#endif
      {"the rename before the file's flush",
       [&](std::vector<Op>& ops) {
         // Copied before the erase, which invalidates iterators into the vector; the rename is
         // looked up afresh for the same reason. A crash between the two calls can then leave
         // "out" naming a file whose bytes were lost or torn.
         const Op flush = *first(ops, Call::kFlush);
         ops.erase(first(ops, Call::kFlush));
         ops.insert(first(ops, Call::kRename) + 1, flush);
       },
       "holds neither its old content"},
  };
  for (const bool named : {false, true}) {
    // The second round refuses the unnamed creation, so that the same orders are also tried with a
    // temporary file that has a name.
    if (named) platform::fault::Refuse("create unnamed", std::errc::operation_not_supported);
    Exploration exploration;
    exploration.outputs = {{N("in"), N("out")}};
    exploration.prepare = [](const Path& at) {
      // 12293 bytes, with 4 KiB boundaries at 4096, 8192 and 12288 for a write to be torn at. The
      // old "out" differs in length, so it cannot be taken for the new one.
      PutFile(at / "in", Filler(3 * 4096 + 5, 1));
      PutFile(at / "out", Filler(100, 2));
    };
    exploration.run = [](const Path& at, bool) { return Copy(at); };
    const Recorded recorded = Record(folder(), exploration);
    // Calls that could not be placed would be absent from what Check explores. The message is
    // built only on failure, so front() is not reached with an empty list.
    ASSERT_TRUE(recorded.problems.empty()) << recorded.problems.front();
    for (const Mutation& mutation : mutations) {
      exploration.title = std::string(mutation.what) + (named ? ", named temporary file" : "");
      // A copy, so that each mutation starts from the calls as recorded.
      Recorded changed = recorded;
      mutation.change(changed.ops);
      const Report report = Check(folder(), exploration, changed);
      // The old and the new folder alone would make two; more shows that states in between were
      // explored, without which a pass would prove little.
      EXPECT_GT(report.counts.distinct, 2u) << exploration.title;
      if (mutation.found == nullptr) {
        ExpectNoFailures(report);
        continue;
      }
      // One failure with the expected text is enough; a mutation may cause others besides.
      const auto found =
          std::find_if(report.failures.begin(), report.failures.end(),
                       [&](const std::string& f) { return f.find(mutation.found) != f.npos; });
      ASSERT_NE(report.failures.end(), found) << exploration.title << ": not found";
      std::printf("[ found    ] %s\n", found->c_str());
    }
    platform::fault::AllowAll();
  }
}

}  // namespace
}  // namespace zav::test::crash
