#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/direct_write.h"
#include "platform/file.h"
#include "platform/file_seam.h"

namespace zav::platform {
namespace {

std::error_code LastError() {
  return {errno, std::system_category()};
}

// A failure the seam asks for looks like a failing disk, or like the file
// system's refusal a test asked for.
bool Fail(const char* call) {
  std::errc reason{};
  if (!InjectFailure(call, reason)) return false;
  errno = static_cast<int>(reason);
  return true;
}

int OpenAt(const char* call, int folder, const char* name, int flags, mode_t mode = 0) {
  if (Fail(call)) return -1;
  for (;;) {
    const int fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// How a file system answers an owner or a mode it cannot hold; an owner
// that a user namespace cannot map is EINVAL.
bool Refusal(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EINVAL;
}

bool Chown(int fd, uid_t owner, gid_t group) {
  if (Fail("fchown") || ::fchown(fd, owner, group) != 0) return false;
  Trace({.call = trace::Call::kOwner, .owner = owner, .group = group}, fd);
  return true;
}

int Fstat(int fd, struct stat& st) {
  return Fail("fstat") ? -1 : ::fstat(fd, &st);
}

// Linux closes the descriptor whatever close() reports, so a failed close
// still closes it.
int Close(const char* call, int fd) {
  const int result = ::close(fd);
  return Fail(call) ? -1 : result;
}

std::int64_t ReadSome(int fd, std::span<std::uint8_t> buffer, std::error_code& error) {
  for (;;) {
    const ssize_t n = Fail("read") ? -1 : ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = LastError();
      return -1;
    }
  }
}

// Up to buffer.size() bytes from `offset` on, as ReadSome reads them.
std::int64_t ReadSomeAt(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset,
                        std::error_code& error) {
  for (;;) {
    const ssize_t n =
        Fail("read") ? -1 : ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = LastError();
      return -1;
    }
  }
}

// Exactly buffer.size() bytes from `offset` on, as ReadExactly reads them.
bool ReadAt(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset, std::error_code& error) {
  return ReadFully(buffer, error, [&](std::span<std::uint8_t> rest) {
    const std::int64_t n = ReadSomeAt(fd, rest, offset, error);
    if (n > 0) offset += static_cast<std::uint64_t>(n);
    return n;
  });
}

// A whole file read into fresh memory: the kernel zeroes each page at its
// first touch, and on virtual machines that hand freed memory back to their
// host that touch costs as much as the copy itself. Both are spread over a
// few threads, each reading its own range, so that the read takes about the
// time of one copy out of the page cache. The position ends after the bytes,
// as after read(). Given `between`, every range has a thread of its own and
// this thread calls it about once a millisecond until they are done.
bool ReadInParallel(int fd, std::span<std::uint8_t> buffer, std::error_code& error,
                    const Between* between = nullptr) {
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) {
    error = LastError();
    return false;
  }
  constexpr std::size_t kMostThreads = 8;
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
  const std::size_t step = (buffer.size() + count - 1) / count;
  const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
  struct Range {
    std::span<std::uint8_t> bytes;
    std::error_code error;
    bool read = false;
  };
  std::vector<Range> ranges;
  ranges.reserve(count);
  for (std::size_t at = 0; at < buffer.size();) {
    // Each range ends on a huge page's boundary, so that no two threads
    // wait for the same page.
    const std::size_t end = std::min(
        buffer.size(), (address + at + step + kHugePage - 1) / kHugePage * kHugePage - address);
    ranges.push_back({buffer.subspan(at, end - at), {}, false});
    at = end;
  }
  std::atomic<std::size_t> reading{0};
  const auto readRange = [&](Range& r) {
    const auto offset = static_cast<std::uint64_t>(start) +
                        static_cast<std::uint64_t>(r.bytes.data() - buffer.data());
    r.read = ReadAt(fd, r.bytes, offset, r.error);
    --reading;
  };
  // The first range on this thread, unless it has to answer meanwhile; one
  // that gets no thread of its own too.
  std::vector<std::thread> threads;
  threads.reserve(ranges.size());
  for (std::size_t i = between != nullptr ? 0 : 1; i < ranges.size(); ++i) {
    ++reading;
    try {
      threads.emplace_back(readRange, std::ref(ranges[i]));
    } catch (const std::system_error&) {
      readRange(ranges[i]);
    }
  }
  if (between != nullptr) {
    while (reading > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      (*between)();
    }
  } else {
    ++reading;
    readRange(ranges[0]);
  }
  for (std::thread& thread : threads) thread.join();
  for (const Range& r : ranges) {
    if (!r.read) {
      error = r.error;
      return false;
    }
  }
  if (::lseek(fd, start + static_cast<off_t>(buffer.size()), SEEK_SET) < 0) {
    error = LastError();
    return false;
  }
  return true;
}

std::string RandomSuffix() {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  // Names are drawn by the writing thread and, for a copy of the final mode
  // (TakeFinalMode), by the threads that flush outputs.
  static std::mutex lock;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint64_t r = 0;
  {
    const std::lock_guard guard(lock);
    r = random();
  }
  std::string suffix;
  for (std::uint64_t i = 0; i < kSuffixLength; ++i, r /= 36) {
    suffix.push_back(kDigits[r % 36]);
  }
  return suffix;
}

// The longest name the folder takes.
std::size_t LongestName(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The base cut (at a character's start) so that the whole temporary name
// fits a folder's longest name.
std::string_view TemporaryBase(std::string_view base, std::size_t longest) {
  constexpr std::size_t kAdded = kTemporaryNameAdds;
  std::size_t keep = std::min(base.size(), longest > kAdded ? longest - kAdded : 0);
  while (keep > 0 && keep < base.size() &&
         (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return base.substr(0, keep);
}

// "." + base + "." + 10 random characters + ".tmp".
std::string TemporaryName(const std::string& base, int folder) {
  std::string name = ".";
  name += TemporaryBase(base, LongestName(folder));
  name += '.';
  name += RandomSuffix();
  name += ".tmp";
  return name;
}

bool RenameNoReplace(int folder, const char* from, const char* to, std::error_code& error) {
  if (Fail("rename")) {
    error = LastError();
    return false;
  }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
    Trace({.call = trace::Call::kRename, .name = from, .to = to, .flags = trace::kNoReplace},
          kNoHandle, folder);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    error = LastError();
    return false;
  }
#endif
  // A hard link fails if the name is taken; file systems without links get
  // the best check there is.
  if (::linkat(folder, from, folder, to, 0) == 0) {
    Trace({.call = trace::Call::kLink, .name = from, .to = to}, kNoHandle, folder);
    if (::unlinkat(folder, from, 0) == 0) {
      Trace({.call = trace::Call::kUnlink, .name = from}, kNoHandle, folder);
    }
    return true;
  }
  if (errno == EEXIST) {
    error = LastError();
    return false;
  }
  struct stat st {};
  if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  if (::renameat(folder, from, folder, to) != 0) {
    error = LastError();
    return false;
  }
  Trace({.call = trace::Call::kRename, .name = from, .to = to}, kNoHandle, folder);
  return true;
}

// What stands at `name` in `folder` (not following a link) as a reason to
// refuse writing there, or nothing. `exists`: a regular file is replaced; a
// link that may be replaced is not one, and the new file is made as if
// nothing stood there.
std::error_code RefusedOutput(int folder, const char* name, LinkTarget links, bool& exists,
                              struct stat& st) {
  exists = false;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : LastError();
  }
  if (S_ISLNK(st.st_mode)) {
    return links == LinkTarget::kReplace ? std::error_code() : FileError::kSymbolicLink;
  }
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return FileError::kNotRegular;
  exists = true;
  return {};
}

std::string FolderOf(const Path& target) {
  const Path folder = target.parent_path();
  return folder.empty() ? "." : folder.native();
}

// The folder's handle needs no read permission where the system has O_PATH,
// so that outputs can be written into a write-only folder (d-wx).
#ifdef O_PATH
constexpr int kFolderHandle = O_PATH | O_DIRECTORY;
#else
constexpr int kFolderHandle = O_RDONLY | O_DIRECTORY;
#endif

// A file without a name until the commit links it in, so that a kill or a
// power loss before then leaves nothing behind. Linking it needs /proc's
// name of the descriptor (or, without /proc, a privilege).
int OpenUnnamed(int folder, mode_t mode) {
#ifdef O_TMPFILE
  static const bool canLink = ::access("/proc/self/fd", F_OK) == 0 || ::geteuid() == 0;
  if (!canLink) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return OpenAt("create unnamed", folder, ".", O_WRONLY | O_TMPFILE, mode);
#else
  static_cast<void>(folder);
  static_cast<void>(mode);
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// File systems and kernels without unnamed files answer so.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL;
}

bool LinkUnnamed(int fd, int folder, const char* name) {
  if (Fail("link")) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  bool linked = ::linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
  if (!linked && errno == ENOENT) linked = ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0;
#endif
  if (linked) Trace({.call = trace::Call::kLink, .to = name}, fd, folder);
  return linked;
}

// A writer holds a lock on its temporary file from its making until the
// rename, so that a later run removes only what no writer holds: what a
// crash left behind (RemoveStaleTemporaries). Where the file system has no
// locks, nothing is held, and nothing is removed there either.
enum class Hold { kHeld, kTaken, kNoLocks };
Hold HoldTemporary(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Hold::kHeld;
  return errno == EWOULDBLOCK ? Hold::kTaken : Hold::kNoLocks;
}

// The permission bits of an open file; none where they cannot be read.
unsigned PermissionBits(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_mode & 0777 : 0;
}

// Whether `name` in `folder` is still the open file `fd`.
bool StillNamed(int folder, const char* name, int fd) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The temporary files of the outputs being written, for the signal handler,
// which may only read plain memory: for each, the folder's descriptor and
// the name in fixed room. A slot's folder is set after its name and cleared
// before the slot is used again.
struct PendingSlot {
  std::atomic<int> folder{-1};
  char name[NAME_MAX + 1];
};
PendingSlot g_pending[kMostPendingOutputs];

// The slot that now holds the name, or -1 when none is free (or the name
// does not fit): an interrupt then leaves that file to a later run.
int SetPending(int folder, const std::string& name) {
  if (name.size() >= sizeof g_pending[0].name) return -1;
  for (int slot = 0; slot < static_cast<int>(kMostPendingOutputs); ++slot) {
    PendingSlot& pending = g_pending[slot];
    int free = -1;
    if (pending.folder.load(std::memory_order_relaxed) != -1 ||
        !pending.folder.compare_exchange_strong(free, -2, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(pending.name, name.c_str(), name.size() + 1);
    pending.folder.store(folder, std::memory_order_release);
    return slot;
  }
  return -1;
}

void ClearPending(int& slot) {
  if (slot >= 0) g_pending[slot].folder.store(-1, std::memory_order_release);
  slot = -1;
}

extern "C" void RemovePendingAndReraise(int signal) {
  for (PendingSlot& pending : g_pending) {
    const int folder = pending.folder.load(std::memory_order_acquire);
    if (folder >= 0) ::unlinkat(folder, pending.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Puts the names of a folder (held by a handle without read access) on
// disk. A folder its user may not read (d-wx) cannot be flushed by that user,
// and some file systems cannot flush a folder (EINVAL) and need not: neither
// is a failure.
bool FlushFolder(int folder, std::error_code& error) {
  bool synced = true;
  const int reading = OpenAt("open folder to flush", folder, ".", O_RDONLY | O_DIRECTORY);
  if (reading < 0) {
    synced = errno == EACCES || errno == EPERM;
  } else {
    const bool flushed = !Fail("fsync folder") && ::fsync(reading) == 0;
    synced = flushed || errno == EINVAL;
    if (flushed) Trace({.call = trace::Call::kFlushFolder}, kNoHandle, reading);
    const int reason = errno;
    ::close(reading);
    errno = reason;
  }
  if (!synced) error = LastError();
  return synced;
}

}  // namespace

bool Describe(NativeHandle handle, FileId& id, unsigned& mode) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return false;
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  mode = st.st_mode & 07777;
  return true;
}

void InstallInterruptCleanup() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {
    }, old{};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep what nohup and friends asked for
    action.sa_handler = RemovePendingAndReraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  // A write past the file size limit then fails with EFBIG, and one to a
  // closed pipe with EPIPE, through the usual reports and clean-up.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

std::optional<FileId> Identify(const Path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

InputFile::~InputFile() {
  Close();
}

namespace {

// A regular file opened for reading, without waiting for a writer or taking
// a terminal (still without blocking); -1 otherwise, with the reason.
int OpenRegular(const Path& path, std::error_code& error, struct stat& st) {
  // Without blocking, so that a FIFO with no writer cannot hold the tool, and
  // without making a terminal the process's own.
  const int fd = OpenAt("open", AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = LastError();
    return -1;
  }
  const auto refuse = [&](std::error_code reason) {
    error = reason;
    ::close(fd);
    return -1;
  };
  if (Fstat(fd, st) != 0) return refuse(LastError());
  if (S_ISDIR(st.st_mode)) return refuse(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return refuse(FileError::kNotRegular);
  if (st.st_size == 0) {
    // Files of /proc and /sys report 0 and yet have content.
    char probe = 0;
    if (::pread(fd, &probe, 1, 0) > 0) return refuse(FileError::kUnknownLength);
  }
  return fd;
}

}  // namespace

bool CanOpen(const Path& path, std::error_code& error) {
  struct stat st {};
  const int fd = OpenRegular(path, error, st);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

bool InputFile::Open(const Path& path, std::error_code& error) {
  Close();
  struct stat st {};
  const int fd = OpenRegular(path, error, st);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  open_ = true;
  size_ = static_cast<std::int64_t>(st.st_size);
  permissions_ = st.st_mode & 0777;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

std::int64_t InputFile::Read(std::span<std::uint8_t> buffer, std::error_code& error) {
  return ReadSome(handle_, buffer, error);
}

bool InputFile::ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error) {
  if (buffer.size() >= kParallelReadMinimum) return ReadInParallel(handle_, buffer, error);
  return ReadFully(buffer, error,
                   [&](std::span<std::uint8_t> rest) { return ReadSome(handle_, rest, error); });
}

std::int64_t InputFile::CurrentSize(std::error_code& error) {
  struct stat st {};
  if (Fstat(handle_, st) != 0) {
    error = LastError();
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool InputFile::ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error,
                            const Between& between) {
  if (!between) return ReadExactly(buffer, error);
  if (buffer.size() >= kParallelReadMinimum) {
    return ReadInParallel(handle_, buffer, error, &between);
  }
  while (buffer.size() > kPieceSize) {
    if (!ReadExactly(buffer.first(kPieceSize), error)) return false;
    buffer = buffer.subspan(kPieceSize);
    between();
  }
  return ReadExactly(buffer, error);
}

void InputFile::Close() {
  if (open_) ::close(handle_);
  open_ = false;
}

bool CheckOutput(const Path& target, bool& exists, std::error_code& error, bool folderChecked) {
  exists = false;
  struct stat st {};
  if (!folderChecked) {
    const std::string folderName = FolderOf(target);
    if (::stat(folderName.c_str(), &st) != 0) {
      error = LastError();
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
  }
  if (::fstatat(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    error = LastError();
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    error = FileError::kSymbolicLink;
  } else if (S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    error = FileError::kNotRegular;
  } else {
    exists = true;
    return true;
  }
  return false;
}

bool AtomicOutput::Create(const Path& target, std::error_code& error, unsigned newPermissions,
                          LinkTarget links) {
  Discard();
  target_ = target;
  links_ = links;
  // One handle of the folder for every step, so that a folder renamed or
  // replaced meanwhile cannot send the steps to different places.
  folder_ = OpenAt("open folder", AT_FDCWD, FolderOf(target).c_str(), kFolderHandle);
  if (folder_ < 0) {
    error = LastError();
    return false;
  }
  const std::string name = target.filename().native();
  struct stat existing {};
  if (const std::error_code refused =
          RefusedOutput(folder_, name.c_str(), links_, replacing_, existing)) {
    error = refused;
    Discard();
    return false;
  }
  if (replacing_) {
    mode_ = existing.st_mode & 07777;
    owner_ = existing.st_uid;
    group_ = existing.st_gid;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = newPermissions & 0777 & ~mask;
  }
  written_ = flushed_ = 0;
  // A file without a name has its final permissions from the start (the
  // bits beyond them, set-user-ID and the like, come with the owner at the
  // commit), so that a file system that refuses a mode after the making
  // still gives it. A named one is readable by its owner alone while it
  // fills: others may see a name, never the content before it is whole.
  if (const int fd = OpenUnnamed(folder_, mode_ & 0777); fd >= 0 || !NoUnnamedFiles(errno)) {
    if (fd < 0) {
      error = LastError();
      Discard();
      return false;
    }
    handle_ = fd;
    open_ = unnamed_ = true;
    HoldTemporary(fd);  // a file without a name is nobody else's
    Trace({.call = trace::Call::kCreateUnnamed}, fd, folder_);
    return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Named before the file is made: only a file there is left to remove
    // when memory runs out.
    removable_ = TemporaryName(name, folder_);
    Path named = target.parent_path() / removable_;
    // Known to the interrupt before it exists, so that none comes between.
    pending_ = SetPending(folder_, removable_);
    // Readable too, for TakeFinalMode to map.
    const int fd = OpenAt("create", folder_, removable_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      Trace({.call = trace::Call::kCreate, .to = removable_}, fd, folder_);
      // A run cleaning up may have taken the new file for a leftover before
      // the lock: it removes that one, and this output takes another name.
      if (const Hold hold = HoldTemporary(fd);
          hold == Hold::kTaken ||
          (hold == Hold::kHeld && !StillNamed(folder_, removable_.c_str(), fd))) {
        ClearPending(pending_);
        ::close(fd);
        removable_.clear();
        continue;
      }
      temporary_ = std::move(named);
      handle_ = fd;
      open_ = true;
      return true;
    }
    const int reason = errno;
    ClearPending(pending_);
    removable_.clear();
    if (reason != EEXIST) break;
  }
  error = LastError();
  Discard();
  return false;
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes, std::error_code& error) {
  return WritePiece(bytes, error, true, false);
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes, std::error_code& error,
                         const Between& between) {
  if (!between) return Write(bytes, error);
  // Pieces of a whole that may go past the page cache do so each, however
  // small the piece; the others wait for their write-back to start.
  const bool direct = bytes.size() >= detail::kDirectWriteMinimum;
  while (bytes.size() > kPieceSize) {
    if (!WritePiece(bytes.first(kPieceSize), error, direct, true)) return false;
    bytes = bytes.subspan(kPieceSize);
    between();
  }
  return WritePiece(bytes, error, direct, true);
}

// `direct`: whether this whole is large enough to go past the page cache.
// `bounded`: the write-back of what went before is waited for, so that no
// more than a few pieces wait for the commit's flush.
bool AtomicOutput::WritePiece(std::span<const std::uint8_t> bytes, std::error_code& error,
                              bool direct, bool bounded) {
  durable_ = false;
  // The bytes are handed to the disk step by step, one large write as well as
  // a stream of small ones, so that copying and writing back overlap and the
  // flush at the commit has little left to wait for; left to that flush,
  // hundreds of MiB of dirty pages run into the kernel's throttling of
  // writers and take several times as long.
  constexpr std::size_t kWritebackStep = 8 << 20;
  constexpr std::uint64_t kWritebackAlign = 2 << 20;  // the largest folio of the page cache
  // A single write of hundreds of MiB is several times slower on some
  // kernels than the same bytes in pieces of a few MiB.
  constexpr std::size_t kPiece = 16 << 20;
  // A whole file held in memory goes past the page cache where it can; what
  // went that way needs no write-back.
  // So does every block of a long stream.
  const bool stream = expected_ >= detail::kDirectStreamMinimum;
  const std::uint64_t before = written_;
  if (direct && !detail::WriteDirect(handle_, written_, bytes, error,
                                     bounded || stream ? 0 : detail::kDirectWriteMinimum)) {
    return false;
  }
  if (written_ != before)
    flushed_ = std::max(flushed_, written_ / kWritebackAlign * kWritebackAlign);
  while (!bytes.empty()) {
    const ssize_t n =
        Fail("write") ? -1 : ::write(handle_, bytes.data(), std::min(bytes.size(), kPiece));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    Trace({.call = trace::Call::kWrite,
           .offset = written_,
           .bytes = bytes.first(static_cast<std::size_t>(n))},
          handle_);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
    // Only whole stretches go: a later write into a page or folio under
    // write-back has to wait for it.
    const std::uint64_t whole = written_ / kWritebackAlign * kWritebackAlign;
    if (whole - flushed_ >= kWritebackStep) {
#ifdef SYNC_FILE_RANGE_WRITE
      if (bounded && flushed_ > 0) {
        ::sync_file_range(handle_, 0, static_cast<off_t>(flushed_), SYNC_FILE_RANGE_WAIT_BEFORE);
      }
      NoteCall("write back");
      ::sync_file_range(handle_, static_cast<off_t>(flushed_), static_cast<off_t>(whole - flushed_),
                        SYNC_FILE_RANGE_WRITE);
      Trace({.call = trace::Call::kWriteBack, .offset = flushed_, .length = whole - flushed_},
            handle_);
#endif
      flushed_ = whole;
    }
  }
  return true;
}

// On a file system that sets a file's mode only at its making (bindfs
// --chmod-deny or --chmod-ignore, where cp's copies get theirs so), the
// complete content goes into a file made with the final mode, which takes
// the private one's place. Where that cannot be done (no room for the copy,
// a file system whose modes are its own), the private file stays, as the
// safer of the two.
void AtomicOutput::TakeFinalMode() {
  const unsigned wanted = mode_ & 0777;
  const unsigned has = PermissionBits(handle_);
  if (has == wanted) return;
  std::string name = TemporaryName(target_.filename().native(), folder_);
  // Known to the interrupt before it exists, as the private file is.
  int copyPending = SetPending(folder_, name);
  const int copy = OpenAt("create", folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, wanted);
  if (copy < 0) {
    ClearPending(copyPending);
    return;
  }
  Trace({.call = trace::Call::kCreate, .to = name}, copy, folder_);
  // As in Create: a run cleaning up may take the new file for a leftover.
  if (const Hold hold = HoldTemporary(copy);
      hold == Hold::kTaken || (hold == Hold::kHeld && !StillNamed(folder_, name.c_str(), copy))) {
    ClearPending(copyPending);
    ::close(copy);
    return;
  }
  // The owner as far as allowed, as for the private file.
  if (replacing_ && !Chown(copy, owner_, group_)) Chown(copy, static_cast<uid_t>(-1), group_);
  bool copied = PermissionBits(copy) != has &&  // else the file system's modes are its own
                written_ <= std::numeric_limits<std::size_t>::max();
  // Straight from the private file's pages, in the pieces a write takes at
  // its best (see WritePiece).
  constexpr std::size_t kPiece = 16 << 20;
  void* const mapped = copied && written_ > 0 ? ::mmap(nullptr, static_cast<std::size_t>(written_),
                                                       PROT_READ, MAP_SHARED, handle_, 0)
                                              : MAP_FAILED;
  copied = copied && (written_ == 0 || mapped != MAP_FAILED);
  std::span<const std::uint8_t> rest;
  if (mapped != MAP_FAILED) {
    rest = {static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(written_)};
  }
  for (std::uint64_t at = 0; copied && !rest.empty();) {
    const ssize_t put =
        Fail("write") ? -1 : ::write(copy, rest.data(), std::min(rest.size(), kPiece));
    if (put < 0 && errno == EINTR) continue;
    copied = put > 0;
    if (!copied) break;
    const auto n = static_cast<std::size_t>(put);
    Trace({.call = trace::Call::kWrite, .offset = at, .bytes = rest.first(n)}, copy);
    rest = rest.subspan(n);
    at += n;
  }
  if (mapped != MAP_FAILED) ::munmap(mapped, static_cast<std::size_t>(written_));
  copied = copied && !Fail("fsync") && ::fsync(copy) == 0;
  if (copied) Trace({.call = trace::Call::kFlush}, copy);
  // One of the two goes: the private file once the copy is whole on disk.
  const bool replaced = copied && ::unlinkat(folder_, removable_.c_str(), 0) == 0;
  const int closed = replaced ? handle_ : copy;
  const std::string& gone = replaced ? removable_ : name;
  if (replaced || ::unlinkat(folder_, name.c_str(), 0) == 0) {
    Trace({.call = trace::Call::kUnlink, .name = gone}, kNoHandle, folder_);
  }
  Trace({.call = trace::Call::kClose}, closed);
  ::close(closed);
  if (replaced) {
    handle_ = copy;
    removable_ = std::move(name);
    temporary_ = target_.parent_path() / removable_;
    ClearPending(pending_);
    pending_ = std::exchange(copyPending, -1);
  }
  ClearPending(copyPending);
}

bool AtomicOutput::Flush(std::error_code& error) {
  if (!open_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (durable_) return true;
  const auto fail = [&] {
    error = LastError();
    return false;
  };
  // The owner first: changing it clears the set-user-ID bits that the mode
  // then puts back. Who may not give the file away keeps it, and the group
  // where allowed. A file system that holds no owners or modes (FAT, many
  // FUSE drivers) refuses them: the file keeps what it gives, as cp's does.
  if (replacing_ && !Chown(handle_, owner_, group_) &&
      (!Refusal(errno) || !Chown(handle_, static_cast<uid_t>(-1), group_)) && !Refusal(errno)) {
    return fail();
  }
  // Some take the mode without effect (bindfs --chmod-ignore): the bits
  // read back tell.
  bool moded = false;
  if (Fail("fchmod") || ::fchmod(handle_, mode_) != 0) {
    if (!Refusal(errno)) return fail();
  } else {
    moded = PermissionBits(handle_) == (mode_ & 0777);
  }
  if (moded) Trace({.call = trace::Call::kMode, .mode = mode_}, handle_);
  if (Fail("fsync") || ::fsync(handle_) != 0) return fail();
  Trace({.call = trace::Call::kFlush}, handle_);
  if (!moded && !unnamed_) TakeFinalMode();
  durable_ = true;
  return true;
}

bool AtomicOutput::Commit(bool replace, std::error_code& error, PendingFolders* folders) {
  if (!Flush(error)) {
    Discard();
    return false;
  }
  const auto fail = [&] {
    error = LastError();
    Discard();
    return false;
  };
  const std::string name = target_.filename().native();
  // Whatever appeared at the target meanwhile, a link or a device is not replaced.
  bool exists = false;
  const auto refused = [&] {
    struct stat st {};
    const std::error_code reason = RefusedOutput(folder_, name.c_str(), links_, exists, st);
    if (reason) {
      error = reason;
      Discard();
    }
    return static_cast<bool>(reason);
  };
  if (unnamed_) {
    // A new name needs no temporary one: the whole file is linked in under
    // the target's, which fails where anything stands there by now (what
    // may be replaced then is, by a rename as below).
    if (refused()) return false;
    if (!exists) {
      if (LinkUnnamed(handle_, folder_, name.c_str())) {
        open_ = false;
        Trace({.call = trace::Call::kClose}, handle_);
        if (Close("close", handle_) != 0) return fail();
        return Committed(error, folders);
      }
      if (errno != EEXIST || !replace) return fail();
    }
    // The rename needs a name: the complete file gets one for that instant.
    for (int attempt = 0; removable_.empty(); ++attempt) {
      std::string temporary = TemporaryName(name, folder_);
      Path named = target_.parent_path() / temporary;
      pending_ = SetPending(folder_, temporary);
      if (LinkUnnamed(handle_, folder_, temporary.c_str())) {
        removable_ = std::move(temporary);
        temporary_ = std::move(named);
      } else {
        ClearPending(pending_);
        if (errno != EEXIST || attempt == 100) return fail();
      }
    }
  }
  open_ = false;
  // A second handle keeps the lock, and so the name, held until the rename.
  held_ = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
  Trace({.call = trace::Call::kClose}, handle_);
  if (Close("close", handle_) != 0) return fail();

  const std::string& temporary = removable_;
  if (refused()) return false;
  if (replace) {
    if (Fail("rename") || ::renameat(folder_, temporary.c_str(), folder_, name.c_str()) != 0) {
      return fail();
    }
    Trace({.call = trace::Call::kRename, .name = temporary, .to = name}, kNoHandle, folder_);
  } else if (!RenameNoReplace(folder_, temporary.c_str(), name.c_str(), error)) {
    Discard();
    return false;
  }
  ClearPending(pending_);
  temporary_.clear();
  removable_.clear();
  return Committed(error, folders);
}

// The new name lasts only once the folder's entry is on disk too: now, or
// when `folders` flushes it with the names of other commits.
bool AtomicOutput::Committed(std::error_code& error, PendingFolders* folders) {
  if (folders != nullptr) {
    folders->Hold(std::exchange(folder_, -1));
    Discard();
    return true;
  }
  const bool synced = FlushFolder(folder_, error);
  Discard();
  return synced;
}

void AtomicOutput::Discard() {
  if (open_) ::close(handle_);  // an unnamed file goes with its last descriptor
  open_ = unnamed_ = durable_ = false;
  expected_ = 0;
  if (!removable_.empty()) {
    // Removed before the interrupt forgets it.
    if (::unlinkat(folder_, removable_.c_str(), 0) == 0) {
      Trace({.call = trace::Call::kUnlink, .name = removable_}, kNoHandle, folder_);
    }
  }
  ClearPending(pending_);
  temporary_.clear();
  removable_.clear();
  if (held_ >= 0) ::close(held_);
  held_ = -1;
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

std::size_t OutputsOpenAtOnce(std::size_t most) {
  // Room for the standard streams, a source, a folder being listed and
  // whatever the libraries hold; each output holds its file and its folder,
  // and a third handle while it commits.
  constexpr rlim_t kSpare = 32;
  constexpr rlim_t kEach = 3;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
  const rlim_t room = limit.rlim_cur > kSpare + kEach ? (limit.rlim_cur - kSpare) / kEach : 1;
  return static_cast<std::size_t>(std::min<rlim_t>(room, most));
}

PendingFolders::~PendingFolders() {
  for (const Held& folder : folders_) ::close(folder.handle);
}

void PendingFolders::Hold(NativeHandle folder) {
  FileId id;
  unsigned mode = 0;
  const bool known = Describe(folder, id, mode);
  if (known && std::any_of(folders_.begin(), folders_.end(),
                           [&](const Held& held) { return held.id == id; })) {
    ::close(folder);
    return;
  }
  // One that does not tell who it is counts as a folder of its own.
  folders_.push_back({known ? id : FileId{}, folder});
}

bool PendingFolders::Flush(std::error_code& error) {
  bool flushed = true;
  for (const Held& folder : folders_) {
    std::error_code reason;
    if (!FlushFolder(folder.handle, reason) && std::exchange(flushed, false)) error = reason;
    ::close(folder.handle);
  }
  folders_.clear();
  return flushed;
}

namespace {

// Removes `name` in the folder when it is a regular file of one name that
// no writer holds (see HoldTemporary).
bool RemoveUnheld(int folder, const char* name) {
  int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st {};
  const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                       HoldTemporary(fd) == Hold::kHeld && StillNamed(folder, name, fd) &&
                       ::unlinkat(folder, name, 0) == 0;
  if (removed) Trace({.call = trace::Call::kUnlink, .name = name}, kNoHandle, folder);
  ::close(fd);
  return removed;
}

}  // namespace

std::size_t RemoveStaleTemporaries(std::span<const Path> targets) {
  std::size_t removed = 0;
  // Folder by folder, each listed once, with the bases its targets' temporary files take.
  std::vector<std::pair<std::string, std::string>> wanted;  // folder, base
  wanted.reserve(targets.size());
  for (const Path& target : targets) wanted.emplace_back(FolderOf(target), target.filename());
  std::sort(wanted.begin(), wanted.end());
  for (auto first = wanted.begin(); first != wanted.end();) {
    const auto last =
        std::find_if(first, wanted.end(), [&](const auto& w) { return w.first != first->first; });
    const int folder = ::open(first->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(folder >= 0 ? ::fdopendir(folder) : nullptr,
                                                      ::closedir);
    if (listing == nullptr && folder >= 0) ::close(folder);
    if (listing != nullptr) {
      std::vector<std::string_view> bases;
      const std::size_t longest = LongestName(folder);
      for (auto w = first; w != last; ++w) bases.push_back(TemporaryBase(w->second, longest));
      std::sort(bases.begin(), bases.end());
      std::vector<std::string> stale;
      while (const dirent* entry = ::readdir(listing.get())) {
        const auto base = BaseOfTemporary(std::string_view(entry->d_name));
        if (base && std::binary_search(bases.begin(), bases.end(), *base)) {
          stale.emplace_back(entry->d_name);
        }
      }
      for (const std::string& name : stale) removed += RemoveUnheld(folder, name.c_str());
    }
    first = last;
  }
  return removed;
}

std::string ErrorMessage(const std::error_code& error) {
  return error.message();
}

Path PathFromArgument(const std::string& argument) {
  return Path(argument);
}
std::string PathForDisplay(const Path& path) {
  return path.native();
}

bool Exists(const Path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const Path& a, const Path& b) {
  const auto ia = Identify(a), ib = Identify(b);
  return ia && ib && *ia == *ib;
}

bool ReadFirstLine(const Path& path, std::size_t limit, std::string& line, bool& othersCanRead,
                   std::error_code& error) {
  line.clear();
  othersCanRead = false;
  // Blocking: a FIFO here is meant to be written to (a shell's <(...)).
  const int fd = OpenAt("open", AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    error = LastError();
    return false;
  }
  struct stat st {};
  if (Fstat(fd, st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory) : LastError();
    ::close(fd);
    return false;
  }
  othersCanRead = S_ISREG(st.st_mode) && (st.st_mode & 044) != 0;
  char buffer[512];
  bool ok = true;
  while (line.size() < limit && line.find('\n') == std::string::npos) {
    const auto want = std::min(sizeof buffer, limit - line.size());
    const std::int64_t n =
        ReadSome(fd, std::span(reinterpret_cast<std::uint8_t*>(buffer), want), error);
    if (n < 0) ok = false;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The rest of what was read may hold the secret's neighbours; none of it stays.
  std::fill(std::begin(buffer), std::end(buffer), '\0');
  if (const auto end = line.find('\n'); end != std::string::npos) {
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(end), line.end(), '\0');
    line.resize(end);
  }
  return ok;
}

}  // namespace zav::platform
