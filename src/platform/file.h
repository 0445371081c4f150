#pragma once
// Files as the tools need them: a source read once from start to end, and an
// output that appears whole or not at all.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zav::platform {

using Path = std::filesystem::path;

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// Reasons of this layer's own for refusing a file, beside the system's. The
// tools word them for their users; the category's message only names them.
enum class FileError {
  kNotRegular = 1,  // a device, a FIFO, a socket: no file of bytes to protect or replace
  kSymbolicLink,    // an output that is a link: neither the link nor its target is replaced
  kUnknownLength,   // a system file that tells no length (/proc): not an empty file
};
const std::error_category& FileCategory();
inline std::error_code make_error_code(FileError e) {
  return {static_cast<int>(e), FileCategory()};
}

// Which file a name stands for, after links.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FileId&) const = default;
};
std::optional<FileId> Identify(const Path& path);

// Where a name puts a file, however it is spelt and however long the path
// to it: the file's identity where one stands there (after links), else
// its folder's identity and the name. Nothing when the folder is missing.
struct Place {
  FileId id;
  Path::string_type name;  // empty for a file that stands there
  auto operator<=>(const Place&) const = default;
};
std::optional<Place> PlaceOf(const Path& path);
// The same for many names: each folder that names put a file into is looked
// up once, its identity kept in `folders`.
using FolderIds = std::map<Path::string_type, std::optional<FileId>>;
std::optional<Place> PlaceOf(const Path& path, FolderIds& folders);

// Reads of a whole file into fresh memory from this size on are spread over
// several threads.
inline constexpr std::size_t kParallelReadMinimum = std::size_t{64} << 20;

// What a window does between the pieces of a long read or write, so that it
// answers meanwhile. Called after every piece of kPieceSize bytes but the
// last, and about once a millisecond while a read on several threads waits.
using Between = std::function<void()>;
inline constexpr std::size_t kPieceSize = std::size_t{4} << 20;

// A regular file opened for reading, without waiting for a writer or taking
// a terminal. Opening a folder fails with std::errc::is_a_directory, anything
// else that is not a regular file with FileError::kNotRegular.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const Path& path, std::error_code& error);
  // The length at the time of opening.
  std::int64_t size() const { return size_; }
  // The permission bits, which a new output made from this file takes.
  unsigned permissions() const { return permissions_; }
  // Up to buffer.size() bytes; 0 at the end of the file, -1 on failure.
  std::int64_t Read(std::span<std::uint8_t> buffer, std::error_code& error);
  // Exactly buffer.size() bytes, or false (a short file is std::errc::io_error).
  // From kParallelReadMinimum bytes on, POSIX systems read on a few threads.
  bool ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error);
  // The length now, which differs from size() when the file was written to
  // since it was opened; -1 on failure.
  std::int64_t CurrentSize(std::error_code& error);
  // The same, with `between` called between pieces (none: as above).
  bool ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error, const Between& between);
  void Close();

 private:
  NativeHandle handle_{};
  bool open_ = false;
  std::int64_t size_ = 0;
  unsigned permissions_ = 0666;
};

// Whether InputFile::Open would open the file now (it is not kept open).
bool CanOpen(const Path& path, std::error_code& error);

// Whether `target` may be written: nothing stands there and its folder exists,
// or a regular file stands there (`exists`). A symbolic link, a device or a
// folder there is refused.
// `folderChecked`: the target's folder passed a check just before, for
// another name in it.
bool CheckOutput(const Path& target, bool& exists, std::error_code& error,
                 bool folderChecked = false);

// Folders whose new names commits left to be flushed later, so that many
// outputs renamed in one folder take one flush of it (see
// AtomicOutput::Commit). Where renames are written through (Windows) there
// is nothing to flush.
class PendingFolders {
 public:
  PendingFolders() = default;
  ~PendingFolders();  // lets them go unflushed
  PendingFolders(const PendingFolders&) = delete;
  PendingFolders& operator=(const PendingFolders&) = delete;

  // Flushes each folder held, once; false when one could not be flushed,
  // with the first reason. None is held afterwards.
  bool Flush(std::error_code& error);
  bool empty() const { return folders_.empty(); }

 private:
  friend class AtomicOutput;
  // Takes the handle; one of a folder already held is closed.
  void Hold(NativeHandle folder);
  struct Held {
    FileId id;
    NativeHandle handle;
  };
  std::vector<Held> folders_;
};

// The most outputs whose temporary files an interrupt removes at once (see
// InstallInterruptCleanup); the names of any more are left to a later run.
inline constexpr std::size_t kMostPendingOutputs = 256;
// How many outputs may be open at once, at most `most`, within the
// process's limit on open files (each holds a few).
std::size_t OutputsOpenAtOnce(std::size_t most);

// A symbolic link at an output: refused (zav-cli), or replaced by the new
// file itself, whose name it takes, the file it pointed to untouched (the
// window, whose runs delete the old target and write a new one).
enum class LinkTarget { kRefuse, kReplace };

// Writes a temporary file beside the target and, on Commit, flushes it to
// disk and renames it over the target in one step. Until then the target is
// untouched; a discarded or destroyed output removes its temporary file. On
// Linux the temporary file has no name until the commit (O_TMPFILE, where
// the file system has it), so that not even a kill leaves it behind. The
// folder is held open, so that a folder renamed meanwhile takes the output
// along and keeps no temporary file.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput() { Discard(); }
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // A new target gets `newPermissions` within the umask; a replaced one keeps
  // its own permissions and, as far as allowed, its owner and group (on
  // Windows its read-only, hidden and system attributes: a read-only file is
  // replaced and stays read-only). A temporary file without a name has its
  // permissions from the start; one with a name is readable by its owner
  // alone until its content is whole, and where the file system then
  // refuses the mode (but gives a file the one it is made with), its content
  // is copied into a file made with it. The target must pass CheckOutput,
  // or be a link that `links` replaces.
  bool Create(const Path& target, std::error_code& error, unsigned newPermissions = 0666,
              LinkTarget links = LinkTarget::kRefuse);
  // The length the output is to have, told before it is written: a long
  // output goes past the page cache where the file system takes it, each
  // write that starts on a 4 KiB boundary of the file from memory on one
  // (as format's streams give their blocks), so that a stream of any length
  // costs about what the disk takes. Without it, or for a short output, its
  // writes go through the page cache as the next ones describe.
  void ExpectLength(std::uint64_t length) { expected_ = length; }
  bool Write(std::span<const std::uint8_t> bytes, std::error_code& error);
  // The same in pieces, with `between` called between them (none: as above).
  // Where the system allows it, what a piece wrote is on its way to the disk
  // before the next one goes, so that the commit has little left to wait for.
  bool Write(std::span<const std::uint8_t> bytes, std::error_code& error, const Between& between);
  // The content and the permission bits on disk (the copy of a file whose
  // mode is refused included, see Create): the first step of Commit, which
  // outputs written one after the other can take each on a thread of its
  // own, all at once. Nothing may be written after it; on a failure the
  // output is left to Discard (or to a Commit, which fails).
  bool Flush(std::error_code& error);
  // With replace false, an output that has appeared meanwhile is kept and
  // the commit fails with std::errc::file_exists. A folder that fails to be
  // flushed after the rename fails the commit too, with the new file in
  // place; one that cannot be opened for reading (d-wx) is not flushed.
  // With `folders`, the folder is flushed only by folders->Flush(), once for
  // every commit left to it there: until then a power loss may lose the new
  // name (the output is old, or missing where it was new).
  bool Commit(bool replace, std::error_code& error, PendingFolders* folders = nullptr);
  void Discard();

  // The temporary file's name; empty while it has none.
  const Path& temporary() const { return temporary_; }

 private:
  bool WritePiece(std::span<const std::uint8_t> bytes, std::error_code& error, bool direct,
                  bool bounded);
#ifndef _WIN32
  bool Committed(std::error_code& error, PendingFolders* folders);
  void TakeFinalMode();
#endif

  Path target_;
  Path temporary_;
  // What Discard removes, kept so that removing it needs no memory: the
  // temporary file's name in the folder (the whole path on Windows).
  Path::string_type removable_;
  NativeHandle handle_{};
  bool open_ = false;
  bool durable_ = false;  // flushed since the last write
  int pending_ = -1;      // the interrupt's slot for the temporary file's name
  LinkTarget links_ = LinkTarget::kRefuse;
  std::uint64_t expected_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;  // handed to the disk so far
#ifndef _WIN32
  int folder_ = -1;
  int held_ = -1;  // keeps the temporary file's lock from its close to the rename
  bool unnamed_ = false;
  bool replacing_ = false;
  unsigned mode_ = 0600;
  unsigned owner_ = 0, group_ = 0;
#else
  NativeHandle folder_ = nullptr;
#endif
};

// Removes what power losses left of earlier outputs to these targets: the
// hidden temporary files of their names ("." NAME "." 10 letters or digits
// ".tmp") that a crash between a temporary file's naming and its rename
// leaves, where no writer holds them now. Tells how many; each folder is
// listed once, and one that cannot be listed is left as it is. Memory that
// runs out throws std::bad_alloc, as the library's calls do.
std::size_t RemoveStaleTemporaries(std::span<const Path> targets);

// Signals for a tool that writes files, set up once at start-up: an interrupt,
// a hang-up, a termination or quit request removes the temporary files of the
// outputs being written before the process ends; a closed pipe and the file
// size limit become write errors instead of ending the process.
void InstallInterruptCleanup();

// A path from a program argument (UTF-8 on Windows, the system's bytes
// elsewhere) and back to text for messages.
Path PathFromArgument(const std::string& argument);
std::string PathForDisplay(const Path& path);

// The reason for a failure as one line of UTF-8 text, for messages. (On
// Windows, std::error_code::message() is in the ANSI code page.)
std::string ErrorMessage(const std::error_code& error);

// True when something (file, folder, link) stands at the path.
bool Exists(const Path& path);
// True when both name the same file (after links); false when either is missing.
bool SameFile(const Path& a, const Path& b);

// The first line of a file holding a secret, without its line end, reading
// no further than that line (a pipe's writer need not close it) and no more
// than `limit` bytes. FIFOs and standard input's /dev names are read too.
// `othersCanRead` tells whether users beside the owner may read the file.
bool ReadFirstLine(const Path& path, std::size_t limit, std::string& line, bool& othersCanRead,
                   std::error_code& error);

// A seam for tests: the calls of this layer that touch files (open, read,
// write, flush, rename, close...) are counted, and the nth one from now can
// be made to fail as a failing disk would, or every call of one name as a
// file system that does not allow it.
namespace fault {
// n >= 1 fails the nth call from now; 0 fails none. Resets the counts.
void FailCall(std::int64_t n);
std::int64_t CallsMade();
// The calls of one name since the counts were reset, with the hints that
// cannot fail among them ("write back").
std::int64_t CallsNamed(std::string_view call);
// The name of the call that was made to fail, empty while none was.
std::string_view FailedCall();
// Every call of that name fails with `reason` until AllowAll(); false when
// there is no room for another refusal (a few at once).
bool Refuse(std::string_view call, std::errc reason);
void AllowAll();
#ifdef _WIN32
// The file or folder at `path` answers as a reparse point with this tag
// (0: as it is), since not every system that runs the tests can make them.
void PretendReparseTag(const Path& path, std::uint32_t tag);
#endif
}  // namespace fault

}  // namespace zav::platform

template <>
struct std::is_error_code_enum<zav::platform::FileError> : std::true_type {};
