#pragma once
// A seam for tests: every call of the file layer that changes what a disk
// holds, told as it returns, in order, with its arguments, so that a test
// can rebuild what a crash at any instant would leave. While no recorder is
// set, a call costs one pointer check more.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file.h"

namespace zav::platform::trace {

enum class Call : std::uint8_t {
  kCreate,         // a file made with the name `to` in `folder`
  kCreateUnnamed,  // a file made in `folder` with no name yet (Linux's O_TMPFILE)
  kWrite,          // `bytes` at `offset`
  kWriteBack,      // write-back started for `length` bytes at `offset`: a hint, no promise
  kMode,           // the permission bits become `mode`
  kOwner,          // the owner and group become `owner` and `group`
  kFlush,          // the file's bytes and attributes to disk (fsync, FlushFileBuffers)
  kClose,          // the handle of `file` is closed
  kLink,           // the file `file` (or the one named `name`) gets the name `to`
  kRename,         // the name `name` becomes `to`, replacing what stood there
  kUnlink,         // the name `name` goes
  kFlushFolder,    // the names of `folder` to disk (fsync of the folder)
};

// Bits of Event::flags.
inline constexpr unsigned kDirect = 1;        // a write past the page cache
inline constexpr unsigned kNoReplace = 2;     // a rename that fails where `to` stands
inline constexpr unsigned kWriteThrough = 4;  // a rename that is on disk when it returns

// Names are relative to `folder` where it is known, else whole paths
// (Windows, whose calls take paths). The spans live only for the call.
struct Event {
  Call call{};
  FileId file{};    // made, written, flushed, closed or linked; empty for a call on names
  FileId folder{};  // whose names change or are flushed
  std::basic_string_view<Path::value_type> name{}, to{};
  std::uint64_t offset = 0, length = 0;
  std::span<const std::uint8_t> bytes{};
  unsigned mode = 0;  // kMode; for kCreate and kCreateUnnamed the mode the file got
  unsigned owner = 0, group = 0;
  unsigned flags = 0;
};

class Recorder {
 public:
  virtual ~Recorder() = default;
  // Called on the thread that made the call, perhaps on several at once.
  virtual void Record(const Event& event) = 0;
};

// Every call from now on goes to `recorder`; nullptr stops the recording.
// Set it while no file is being written.
void SetRecorder(Recorder* recorder);

}  // namespace zav::platform::trace
