#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "platform/file.h"
#include "platform/file_seam.h"
#include "platform/win_text.h"

namespace zav::platform {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

std::error_code ErrorOf(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}
std::error_code LastError() {
  return ErrorOf(::GetLastError());
}

HANDLE AsHandle(NativeHandle handle) {
  return static_cast<HANDLE>(handle);
}

// A failure the seam asks for looks like a failing disk.
bool Fail(const char* call) {
  if (!InjectFailure(call)) return false;
  ::SetLastError(ERROR_IO_DEVICE);
  return true;
}

std::int64_t ReadSome(HANDLE handle, std::span<std::uint8_t> buffer, std::error_code& error) {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  if (!Fail("read") && ::ReadFile(handle, buffer.data(), want, &got, nullptr)) return got;
  const DWORD code = ::GetLastError();
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
  error = ErrorOf(code);
  return -1;
}

std::wstring RandomSuffix() {
  static std::mt19937_64 random{std::random_device{}() ^
                                static_cast<std::uint64_t>(::GetCurrentProcessId())};
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring suffix;
  for (std::uint64_t r = random(), i = 0; i < 10; ++i, r /= 36) suffix.push_back(kDigits[r % 36]);
  return suffix;
}

// The temporary file of the output being written, for the console control
// handler, which runs on a thread of its own while the main thread may be
// writing: the name sits in a fixed buffer.
wchar_t g_pendingTemporary[32768];
std::atomic<bool> g_pendingSet{false};

void SetPending(const Path& temporary) {
  g_pendingSet = false;
  const std::wstring& name = temporary.native();
  if (name.size() >= std::size(g_pendingTemporary)) return;
  std::memcpy(g_pendingTemporary, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  g_pendingSet = true;
}

void ClearPending() {
  g_pendingSet = false;
}

// The temporary file is open with FILE_SHARE_DELETE, so deleting it here
// succeeds while it is being written; it goes when the process ends and its
// handle closes. FALSE passes the event on, in the end to the system's
// handler, which ends the process.
BOOL WINAPI RemovePendingOnInterrupt(DWORD) {
  if (g_pendingSet) ::DeleteFileW(g_pendingTemporary);
  return FALSE;
}

bool IdentifyFile(const Path& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights are needed to read a file's identity; the flag lets
  // folders be opened too.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return ok;
}

}  // namespace

// Windows has no signals for a closed pipe or a size limit: those are write errors already.
void InstallInterruptCleanup() {
  ::SetConsoleCtrlHandler(RemovePendingOnInterrupt, TRUE);
}

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const Path& path, std::error_code& error) {
  Close();
  // Others may go on reading, writing, renaming or deleting the file, as
  // elsewhere; a change of length is noticed by the reader.
  const HANDLE handle =
      Fail("open")
          ? INVALID_HANDLE_VALUE
          : ::CreateFileW(
                path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    // A folder cannot be opened this way at all; say why.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = std::make_error_code(std::errc::is_a_directory);
    }
    return false;
  }
  // Devices, consoles and pipes are no files of bytes with a length.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    error = FileError::kNotRegular;
    ::CloseHandle(handle);
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    error = LastError();
    ::CloseHandle(handle);
    return false;
  }
  handle_ = handle;
  open_ = true;
  size_ = size.QuadPart;
  return true;
}

std::int64_t InputFile::Read(std::span<std::uint8_t> buffer, std::error_code& error) {
  return ReadSome(AsHandle(handle_), buffer, error);
}

bool InputFile::ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error) {
  while (!buffer.empty()) {
    const std::int64_t n = ReadSome(AsHandle(handle_), buffer, error);
    if (n < 0) return false;
    if (n == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool InputFile::ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error,
                            const Between& between) {
  if (!between) return ReadExactly(buffer, error);
  while (buffer.size() > kPieceSize) {
    if (!ReadExactly(buffer.first(kPieceSize), error)) return false;
    buffer = buffer.subspan(kPieceSize);
    between();
  }
  return ReadExactly(buffer, error);
}

void InputFile::Close() {
  if (open_) ::CloseHandle(AsHandle(handle_));
  open_ = false;
}

bool AtomicOutput::Create(const Path& target, std::error_code& error, unsigned) {
  // A new file takes the permissions its folder hands down, as on Windows
  // every new file does.
  Discard();
  target_ = target;
  const Path folder = target.parent_path();
  bool exists = false;
  if (!CheckOutput(target, exists, error)) return false;
  // The folder is held open without leave to delete or rename it, so that it
  // stays where the temporary file and the target are until the commit.
  folder_ = ::CreateFileW(folder.empty() ? L"." : folder.c_str(), FILE_LIST_DIRECTORY,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder_ == INVALID_HANDLE_VALUE) folder_ = nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The whole name within the 255 characters a name may have.
    std::wstring base = target.filename().native().substr(0, 255 - 16);
    if (!base.empty() && base.size() < target.filename().native().size() && base.back() >= 0xD800 &&
        base.back() <= 0xDBFF) {
      base.pop_back();  // not half a surrogate pair
    }
    std::wstring name = L".";
    name += base;
    name += L'.';
    name += RandomSuffix();
    name += L".tmp";
    temporary_ = folder / name;
    // FILE_SHARE_DELETE lets the interrupt handler delete it while it is open.
    const HANDLE handle =
        Fail("create")
            ? INVALID_HANDLE_VALUE
            : ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      open_ = true;
      written_ = flushed_ = 0;
      SetPending(temporary_);
      return true;
    }
    const DWORD code = ::GetLastError();
    error = ErrorOf(code);
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  temporary_.clear();
  Discard();
  return false;
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes, std::error_code& error) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    if (Fail("write") || !::WriteFile(AsHandle(handle_), bytes.data(), want, &put, nullptr)) {
      error = LastError();
      return false;
    }
    if (put == 0) {  // nothing taken and no reason given: do not spin
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    bytes = bytes.subspan(put);
    written_ += put;
  }
  return true;
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes, std::error_code& error,
                         const Between& between) {
  if (!between) return Write(bytes, error);
  while (bytes.size() > kPieceSize) {
    if (!WritePiece(bytes.first(kPieceSize), error, false, true)) return false;
    bytes = bytes.subspan(kPieceSize);
    between();
  }
  return WritePiece(bytes, error, false, true);
}

// The system's cache writes back on its own; nothing to steer here.
bool AtomicOutput::WritePiece(std::span<const std::uint8_t> bytes, std::error_code& error, bool,
                              bool) {
  return Write(bytes, error);
}

bool AtomicOutput::Commit(bool replace, std::error_code& error) {
  if (!open_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  const HANDLE handle = AsHandle(handle_);
  open_ = false;
  bool ok = !Fail("fsync") && ::FlushFileBuffers(handle) != 0;
  if (!ok) error = LastError();
  if ((!::CloseHandle(handle) || Fail("close")) && ok) {
    error = LastError();
    ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail
  // (ERROR_ALREADY_EXISTS, that is std::errc::file_exists) and stays as it is.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // Whatever appeared at the target meanwhile, a link or a device is not replaced.
  bool exists = false;
  if (!CheckOutput(target_, exists, error)) {
    Discard();
    return false;
  }
  if (Fail("rename") || !::MoveFileExW(temporary_.c_str(), target_.c_str(), flags)) {
    error = LastError();
    Discard();
    return false;
  }
  ClearPending();
  temporary_.clear();
  Discard();
  return true;
}

void AtomicOutput::Discard() {
  if (open_) ::CloseHandle(AsHandle(handle_));
  open_ = false;
  if (!temporary_.empty()) {
    ClearPending();
    ::DeleteFileW(temporary_.c_str());
  }
  temporary_.clear();
  if (folder_ != nullptr) ::CloseHandle(AsHandle(folder_));
  folder_ = nullptr;
}

std::optional<FileId> Identify(const Path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IdentifyFile(path, info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool CheckOutput(const Path& target, bool& exists, std::error_code& error) {
  exists = false;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      error = ErrorOf(code);
      return false;
    }
    const Path folder = target.parent_path();
    const DWORD folderAttributes = ::GetFileAttributesW(folder.empty() ? L"." : folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES) {
      error = LastError();
      return false;
    }
    if ((folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error = ErrorOf(ERROR_DIRECTORY);
      return false;
    }
    return true;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = FileError::kSymbolicLink;
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  // Device names (NUL, CON, COM1...) answer to attributes too.
  const HANDLE handle =
      ::CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (type != FILE_TYPE_DISK) {
      error = FileError::kNotRegular;
      return false;
    }
  }
  exists = true;
  return true;
}

bool ReadFirstLine(const Path& path, std::size_t limit, std::string& line, bool& othersCanRead,
                   std::error_code& error) {
  line.clear();
  // Who may read a file is a matter of its access list, which is not judged here.
  othersCanRead = false;
  const HANDLE handle =
      Fail("open") ? INVALID_HANDLE_VALUE
                   : ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = std::make_error_code(std::errc::is_a_directory);
    }
    return false;
  }
  std::uint8_t buffer[512];
  bool ok = true;
  while (line.size() < limit && line.find('\n') == std::string::npos) {
    const std::int64_t n =
        ReadSome(handle, std::span(buffer, std::min(sizeof buffer, limit - line.size())), error);
    if (n < 0) ok = false;
    if (n <= 0) break;
    line.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  ::CloseHandle(handle);
  ::SecureZeroMemory(buffer, sizeof buffer);
  if (const auto end = line.find('\n'); end != std::string::npos) {
    ::SecureZeroMemory(line.data() + end, line.size() - end);
    line.resize(end);
  }
  return ok;
}

Path PathFromArgument(const std::string& argument) {
  return Path(Widen(argument));
}
std::string PathForDisplay(const Path& path) {
  return Narrow(path.native());
}

bool Exists(const Path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFile(const Path& a, const Path& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return IdentifyFile(a, ia) && IdentifyFile(b, ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string ErrorMessage(const std::error_code& error) {
  // The library's own text is in the ANSI code page; the tools write UTF-8.
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(error.value());
  std::wstring message(text, length);
  ::LocalFree(text);
  // One line, without the full stop, like the other systems' texts.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return Narrow(message);
}

}  // namespace zav::platform
