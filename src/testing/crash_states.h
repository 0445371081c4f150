#pragma once
// What a crash at any instant of a run can leave of a folder: the calls of
// the file layer recorded in order (platform::trace), and every state of
// the folder that a power loss after any of them could leave under the
// persistence rules below, each "rebooted": files without a name are gone.
//
// The rules promise no more than POSIX and the common Linux file systems
// do, with Windows' documented guarantees where those calls are used:
// - a flush of a file (fsync, FlushFileBuffers) puts every earlier change
//   of its bytes and permission bits on the disk;
// - a flush of the folder puts every earlier change of its names there; a
//   rename with write-through (MOVEFILE_WRITE_THROUGH) is there once it
//   returns;
// - nothing else is a promise: a write-back hint and a write past the page
//   cache leave the bytes where any write leaves them. Every change since
//   the last flush that covers it is kept or lost on its own, names apart
//   from bytes; a write may also be torn at any 4 KiB boundary of the file
//   (its first part kept, or only its last part) or leave its new length
//   with zeros; a rename is whole or not at all, and so is each name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/trace.h"

namespace zav::test::crash {

using Bytes = std::vector<std::uint8_t>;
using Name = std::filesystem::path::string_type;
using Path = std::filesystem::path;

// A name as messages show it.
std::string Show(const Name& name);

// A file's content and permission bits (0 on Windows).
struct File {
  Bytes bytes;
  unsigned mode = 0;
  bool operator==(const File&) const = default;
};

// A folder: its names, each naming a file by number (several names may
// name one file), and those files.
struct Image {
  std::map<Name, int> names;
  std::map<int, std::shared_ptr<const File>> files;

  // The file a name names, or nullptr.
  const File* At(const Name& name) const;
};

// A file's bytes, read at once.
Bytes ReadBytes(const Path& path);
// The folder as it stands: its regular files (anything else is named with
// file number -1), files of one identity under one number.
Image ReadFolder(const Path& folder);
// Makes the folder hold the image (hard links for names of one file).
void WriteFolder(const Image& image, const Path& folder);
// Whether two images hold the same names of the same files; otherwise the
// first difference.
bool SameImage(const Image& a, const Image& b, std::string& difference);

// One recorded call, with what it did to the names resolved when it was
// made: `sets` gives each name it changed the file it names after it (-1:
// none).
struct Op {
  platform::trace::Call call{};
  bool mark = false;  // not a call: the run told the user that it is done
  int file = -1;      // the file it makes, changes, flushes or links
  Name name, to;
  std::uint64_t offset = 0;
  std::shared_ptr<const Bytes> bytes;  // a write's
  unsigned mode = 0;
  unsigned flags = 0;
  std::vector<std::pair<Name, int>> sets;

  bool ChangesNames() const { return !sets.empty(); }
  std::string Describe() const;
};

// Records the calls that change one folder, from its state when made on.
class Log : public platform::trace::Recorder {
 public:
  explicit Log(const Path& folder);
  void Record(const platform::trace::Event& event) override;
  // The run has told the user that its outputs are done.
  void Mark();

  const Image& before() const { return before_; }
  const std::vector<Op>& ops() const { return ops_; }
  // Calls it could not place: on files or in folders it does not know.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  int NumberOf(const platform::FileId& id, const char* what);
  bool InFolder(const platform::trace::Event& event, Name& name, Name& to);

  Path folder_;
  platform::FileId folderId_;
  Image before_;
  std::map<platform::FileId, int> numbers_;
  std::map<Name, int> live_;
  int next_ = 0;
  std::vector<Op> ops_;
  std::vector<std::string> problems_;
  std::mutex lock_;
};

// Records into `log` while it lives.
class Recording {
 public:
  explicit Recording(Log& log) { platform::trace::SetRecorder(&log); }
  ~Recording() { platform::trace::SetRecorder(nullptr); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

// The folder after all of `ops`, as a run that nothing stopped leaves it.
Image Replay(const Image& before, const std::vector<Op>& ops);

// One state a crash can leave.
struct State {
  std::size_t point = 0;  // the crash came after this many calls
  std::string how;        // the calls kept and lost since their flushes
  bool reported = false;  // after the run said that it was done
  Image image;
};

struct Limits {
  // Each file reachable by a judged name whose changes since its last flush
  // have more combinations than this is sampled: each change lost, torn at
  // its first, middle and last boundary or left as zeros, the others kept;
  // all kept; all lost; and, `thorough`, more boundaries and random mixes.
  std::size_t combinations = 256;
  bool thorough = false;
  // Only the crash after this many calls, if any.
  std::optional<std::size_t> only;
};

struct Counts {
  std::size_t points = 0;    // the instants a crash can come at
  std::size_t states = 0;    // the states enumerated
  std::size_t distinct = 0;  // of them, different folders
};

// Calls `visit` with each different state that a crash after 0 to all of
// `ops` can leave. The bytes of a file matter only where a name that
// `judged` accepts reaches it: of a file that only other names reach, one
// version stands for all.
Counts Explore(const Image& before, const std::vector<Op>& ops, const Limits& limits,
               const std::function<bool(const Name&)>& judged,
               const std::function<void(const State&)>& visit);

}  // namespace zav::test::crash
