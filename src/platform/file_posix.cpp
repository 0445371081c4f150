#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "platform/direct_write.h"
#include "platform/file.h"

namespace zav::platform {
namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

std::int64_t ReadSome(int fd, std::span<std::uint8_t> buffer, std::error_code& error) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = LastError();
      return -1;
    }
  }
}

// Makes a rename or a new file durable: the folder's entry must reach the disk too.
void SyncFolder(const Path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string RandomSuffix() {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (std::uint64_t r = random(), i = 0; i < 10; ++i, r /= 36) suffix.push_back(kDigits[r % 36]);
  return suffix;
}

bool RenameNoReplace(const Path& from, const Path& to, std::error_code& error) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    error = LastError();
    return false;
  }
#endif
  // A hard link fails if the name is taken; file systems without links get
  // the best check there is.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) {
    error = LastError();
    return false;
  }
  if (Exists(to)) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = LastError();
    return false;
  }
  return true;
}

// The temporary file of the output being written, for the interrupt handler.
// Signal handlers may only read plain memory, so the name sits in a fixed buffer.
char g_pendingTemporary[4096];
std::atomic<bool> g_pendingSet{false};

void SetPending(const Path& temporary) {
  g_pendingSet = false;
  const std::string& name = temporary.native();
  if (name.size() >= sizeof g_pendingTemporary) return;
  std::memcpy(g_pendingTemporary, name.c_str(), name.size() + 1);
  g_pendingSet = true;
}

void ClearPending() { g_pendingSet = false; }

extern "C" void RemovePendingAndReraise(int signal) {
  if (g_pendingSet) ::unlink(g_pendingTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void InstallInterruptCleanup() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {}, old {};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep what nohup and friends asked for
    action.sa_handler = RemovePendingAndReraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const Path& path, std::error_code& error) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = LastError();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = LastError();
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
    ::close(fd);
    return false;
  }
  handle_ = fd;
  open_ = true;
  size_ = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

std::int64_t InputFile::Read(std::span<std::uint8_t> buffer, std::error_code& error) {
  return ReadSome(handle_, buffer, error);
}

bool InputFile::ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error) {
  while (!buffer.empty()) {
    const std::int64_t n = ReadSome(handle_, buffer, error);
    if (n < 0) return false;
    if (n == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

void InputFile::Close() {
  if (open_) ::close(handle_);
  open_ = false;
}

bool AtomicOutput::Create(const Path& target, std::error_code& error) {
  Discard();
  target_ = target;
  const Path folder = target.parent_path();
  // An existing target keeps its permissions; a new one gets the usual ones.
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".";
    name += target.filename().native();
    name += '.';
    name += RandomSuffix();
    name += ".tmp";
    temporary_ = folder / name;
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (replacing) ::fchmod(fd, existing.st_mode & 07777);
      handle_ = fd;
      open_ = true;
      written_ = flushed_ = 0;
      SetPending(temporary_);
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = LastError();
  temporary_.clear();
  return false;
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes, std::error_code& error) {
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
  // A whole file held in memory goes past the page cache where it can.
  if (!detail::WriteDirect(handle_, written_, bytes, error)) return false;
  flushed_ = std::max(flushed_, written_ / kWritebackAlign * kWritebackAlign);
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle_, bytes.data(), std::min(bytes.size(), kPiece));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
    // Only whole stretches go: a later write into a page or folio under
    // write-back has to wait for it.
    const std::uint64_t whole = written_ / kWritebackAlign * kWritebackAlign;
    if (whole - flushed_ >= kWritebackStep) {
#ifdef SYNC_FILE_RANGE_WRITE
      ::sync_file_range(handle_, static_cast<off_t>(flushed_), static_cast<off_t>(whole - flushed_),
                        SYNC_FILE_RANGE_WRITE);
#endif
      flushed_ = whole;
    }
  }
  return true;
}

bool AtomicOutput::Commit(bool replace, std::error_code& error) {
  if (!open_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (::fsync(handle_) != 0 || ::close(handle_) != 0) {
    error = LastError();
    open_ = false;
    Discard();
    return false;
  }
  open_ = false;
  const bool renamed = replace ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                               : RenameNoReplace(temporary_, target_, error);
  if (!renamed) {
    if (replace) error = LastError();
    Discard();
    return false;
  }
  ClearPending();
  temporary_.clear();
  SyncFolder(target_.parent_path());
  return true;
}

void AtomicOutput::Discard() {
  if (open_) ::close(handle_);
  open_ = false;
  if (!temporary_.empty()) {
    ClearPending();
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
}

std::string ErrorMessage(const std::error_code& error) { return error.message(); }

Path PathFromArgument(const std::string& argument) { return Path(argument); }
std::string PathForDisplay(const Path& path) { return path.native(); }

bool Exists(const Path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const Path& a, const Path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace zav::platform
