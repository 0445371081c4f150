#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_seam.h"
#include "platform/win_text.h"

namespace zav::platform {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// Writes through the system's cache go 64 KiB at a time, as its own copy
// writes: in larger steps they can be several times slower (512 MiB in 4 MiB
// steps took 0.9 s under wine on Linux 7.3 in a virtual machine, in 64 KiB
// steps 0.12 s).
constexpr std::size_t kWriteStep = std::size_t{64} << 10;

std::error_code ErrorOf(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}
std::error_code LastError() {
  return ErrorOf(::GetLastError());
}

HANDLE AsHandle(NativeHandle handle) {
  return static_cast<HANDLE>(handle);
}

// A path as the system's calls take it: the same text, or for a full path
// that passes MAX_PATH the "\\?\" form.
std::wstring Native(const Path& path) {
  return LongPathForm(path);
}

bool CheckOutputAs(const Path& target, LinkTarget links, bool& exists, std::error_code& error);
bool AttributesOf(const Path& path, DWORD& attributes, DWORD& tag);

// A failure the seam asks for looks like a failing disk, or like the file
// system's refusal a test asked for.
bool Fail(const char* call) {
  std::errc reason{};
  if (!InjectFailure(call, reason)) return false;
  switch (reason) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      ::SetLastError(ERROR_ACCESS_DENIED);
      break;
    case std::errc::not_supported:
    case std::errc::operation_not_supported:
    case std::errc::function_not_supported:
      ::SetLastError(ERROR_NOT_SUPPORTED);
      break;
    default:
      ::SetLastError(ERROR_IO_DEVICE);
  }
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
  for (std::uint64_t r = random(), i = 0; i < kSuffixLength; ++i, r /= 36) {
    suffix.push_back(kDigits[r % 36]);
  }
  return suffix;
}

// The target's name cut to fit a temporary name within the 255 characters
// a name may have, not within a surrogate pair.
std::wstring TemporaryBase(const std::wstring& name) {
  std::wstring base = name.substr(0, 255 - kTemporaryNameAdds);
  if (!base.empty() && base.size() < name.size() && base.back() >= 0xD800 &&
      base.back() <= 0xDBFF) {
    base.pop_back();
  }
  return base;
}

// The temporary files of the outputs being written, for the console control
// handler, which runs on a thread of its own while the main thread may be
// writing: the names of the outputs, which each output keeps unchanged
// while its slot points to it.
std::mutex g_pendingLock;
std::array<const std::wstring*, kMostPendingOutputs> g_pending{};

// The slot that now holds the name, or -1 when none is free: an interrupt
// then leaves that file to a later run.
int SetPending(const std::wstring& name) {
  const std::lock_guard lock(g_pendingLock);
  for (std::size_t slot = 0; slot < g_pending.size(); ++slot) {
    if (g_pending[slot] == nullptr) {
      g_pending[slot] = &name;
      return static_cast<int>(slot);
    }
  }
  return -1;
}

void ClearPending(int& slot) {
  if (slot >= 0) {
    const std::lock_guard lock(g_pendingLock);
    g_pending[static_cast<std::size_t>(slot)] = nullptr;
  }
  slot = -1;
}

// A read-only file can be deleted only once it is no longer read-only; a
// temporary file is, for the instant before its rename over a read-only
// target.
void RemoveReadOnly(const wchar_t* name) {
  const DWORD attributes = ::GetFileAttributesW(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(name, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
}

// The temporary file is open with FILE_SHARE_DELETE, so deleting it here
// succeeds while it is being written; it goes when the process ends and its
// handle closes. FALSE passes the event on, in the end to the system's
// handler, which ends the process.
BOOL WINAPI RemovePendingOnInterrupt(DWORD) {
  const std::lock_guard lock(g_pendingLock);
  for (const std::wstring* name : g_pending) {
    if (name != nullptr) {
      RemoveReadOnly(name->c_str());
      ::DeleteFileW(name->c_str());
    }
  }
  return FALSE;
}

bool IdentifyFile(const Path& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights are needed to read a file's identity; the flag lets
  // folders be opened too.
  const HANDLE handle =
      ::CreateFileW(Native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return ok;
}

}  // namespace

bool Describe(NativeHandle handle, FileId& id, unsigned& mode) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(AsHandle(handle), &info)) return false;
  id = {info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  mode = 0;
  return true;
}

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
      Fail("open") ? INVALID_HANDLE_VALUE
                   : ::CreateFileW(Native(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                   nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    // A folder cannot be opened this way at all; say why.
    const DWORD attributes = ::GetFileAttributesW(Native(path).c_str());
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
  return ReadFully(buffer, error, [&](std::span<std::uint8_t> rest) {
    return ReadSome(AsHandle(handle_), rest, error);
  });
}

std::int64_t InputFile::CurrentSize(std::error_code& error) {
  LARGE_INTEGER size{};
  if (Fail("fstat") || !::GetFileSizeEx(AsHandle(handle_), &size)) {
    error = LastError();
    return -1;
  }
  return size.QuadPart;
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

bool AtomicOutput::Create(const Path& target, std::error_code& error, unsigned, LinkTarget links) {
  // A new file takes the permissions its folder hands down, as on Windows
  // every new file does.
  Discard();
  target_ = target;
  links_ = links;
  const Path folder = target.parent_path();
  bool exists = false;
  if (!CheckOutputAs(target, links_, exists, error)) return false;
  // The folder is held open without leave to delete or rename it, so that it
  // stays where the temporary file and the target are until the commit.
  folder_ = ::CreateFileW(Native(folder.empty() ? Path(L".") : folder).c_str(), FILE_LIST_DIRECTORY,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder_ == INVALID_HANDLE_VALUE) folder_ = nullptr;
  const std::wstring base = TemporaryBase(target.filename().native());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = L".";
    name += base;
    name += L'.';
    name += RandomSuffix();
    name += L".tmp";
    // Named before the file is made: only a file there is left to remove
    // when memory runs out.
    temporary_ = folder / name;
    removable_ = Native(temporary_);
    // Known to the interrupt before it exists, so that none comes between.
    pending_ = SetPending(removable_);
    // FILE_SHARE_DELETE lets the interrupt handler delete it while it is open.
    const HANDLE handle =
        Fail("create")
            ? INVALID_HANDLE_VALUE
            : ::CreateFileW(removable_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      Trace({.call = trace::Call::kCreate, .to = removable_}, handle);
      handle_ = handle;
      open_ = true;
      written_ = flushed_ = 0;
      return true;
    }
    const DWORD code = ::GetLastError();
    ClearPending(pending_);
    removable_.clear();
    error = ErrorOf(code);
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  temporary_.clear();
  Discard();
  return false;
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes, std::error_code& error) {
  durable_ = false;
  // The recorder hears of the whole stretch as one write, torn where a call
  // failed: a crash between the small calls leaves what a torn write leaves.
  const std::uint64_t start = written_;
  const auto told = [&] {
    if (written_ > start) {
      Trace({.call = trace::Call::kWrite,
             .offset = start,
             .bytes = bytes.first(static_cast<std::size_t>(written_ - start))},
            handle_);
    }
  };
  for (std::span<const std::uint8_t> rest = bytes; !rest.empty();) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(rest.size(), kWriteStep));
    if (Fail("write") || !::WriteFile(AsHandle(handle_), rest.data(), want, &put, nullptr)) {
      error = LastError();
      told();
      return false;
    }
    if (put == 0) {  // nothing taken and no reason given: do not spin
      error = std::make_error_code(std::errc::io_error);
      told();
      return false;
    }
    rest = rest.subspan(put);
    written_ += put;
  }
  told();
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

namespace {

// The attributes a replaced file hands on to the file that replaces it, as
// a replaced file on Linux keeps its mode: read-only stays read-only (the
// file is replaced all the same, as Linux replaces a 0444 file), hidden and
// system files stay so.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Those of the regular file at `target`; none where none stands there.
DWORD CarriedAttributes(const Path& target) {
  DWORD attributes = 0, tag = 0;
  if (!AttributesOf(target, attributes, tag) ||
      ClassifyOutput(attributes, tag) != OutputKind::kFile) {
    return 0;
  }
  return attributes & kCarriedAttributes;
}

// Adds `added` to the attributes of the open file and takes `taken` off.
bool ChangeAttributes(HANDLE handle, DWORD added, DWORD taken = 0) {
  FILE_BASIC_INFO info{};
  if (Fail("attributes") ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    return false;
  }
  info.FileAttributes = (info.FileAttributes | added) & ~taken;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0;
}

}  // namespace

bool AtomicOutput::Flush(std::error_code& error) {
  if (!open_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (durable_) return true;
  const HANDLE handle = AsHandle(handle_);
  if (Fail("fsync") || ::FlushFileBuffers(handle) == 0) {
    error = LastError();
    return false;
  }
  Trace({.call = trace::Call::kFlush}, handle);
  durable_ = true;
  return true;
}

// Renames are written through: the folder needs no flush of its own.
bool AtomicOutput::Commit(bool replace, std::error_code& error, PendingFolders*) {
  if (!open_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  // The new file has the replaced one's attributes from the instant it takes
  // its name. Windows' rename refuses to replace a read-only file (wine's
  // does not, and drops the attribute): the target loses it just before the
  // rename, and gets it back if the rename fails. (Asked while the output is
  // open, so that memory running out here leaves nothing open behind.)
  const DWORD carried = replace ? CarriedAttributes(target_) : 0;
  bool ok = Flush(error);
  const HANDLE handle = AsHandle(handle_);
  open_ = false;
  if (ok && carried != 0 && !ChangeAttributes(handle, carried)) {
    error = LastError();
    ok = false;
  }
  Trace({.call = trace::Call::kClose}, handle);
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
  if (!CheckOutputAs(target_, links_, exists, error)) {
    Discard();
    return false;
  }
  const std::wstring target = Native(target_);
  const DWORD targetAttributes = exists && replace ? ::GetFileAttributesW(target.c_str()) : 0;
  const bool readOnly = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                        (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly &&
      (Fail("attributes") ||
       !::SetFileAttributesW(target.c_str(), targetAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))) {
    error = LastError();
    Discard();
    return false;
  }
  if (Fail("rename") || !::MoveFileExW(removable_.c_str(), target.c_str(), flags)) {
    error = LastError();
    if (readOnly) ::SetFileAttributesW(target.c_str(), targetAttributes);
    Discard();
    return false;
  }
  Trace({.call = trace::Call::kRename,
         .name = removable_,
         .to = target,
         .flags = trace::kWriteThrough | (replace ? 0u : trace::kNoReplace)});
  ClearPending(pending_);
  temporary_.clear();
  removable_.clear();
  Discard();
  return true;
}

void AtomicOutput::Discard() {
  if (open_) ::CloseHandle(AsHandle(handle_));
  open_ = durable_ = false;
  expected_ = 0;
  if (!removable_.empty()) {
    // Deleted before the interrupt forgets it.
    RemoveReadOnly(removable_.c_str());
    if (::DeleteFileW(removable_.c_str())) {
      Trace({.call = trace::Call::kUnlink, .name = removable_});
    }
  }
  ClearPending(pending_);
  temporary_.clear();
  removable_.clear();
  if (folder_ != nullptr) ::CloseHandle(AsHandle(folder_));
  folder_ = nullptr;
}

bool CanOpen(const Path& path, std::error_code& error) {
  InputFile in;
  return in.Open(path, error);
}

PendingFolders::~PendingFolders() = default;

bool PendingFolders::Flush(std::error_code&) {
  return true;
}

void PendingFolders::Hold(NativeHandle folder) {
  ::CloseHandle(AsHandle(folder));
}

std::size_t OutputsOpenAtOnce(std::size_t most) {
  return most;  // handles are not counted against a small limit
}

std::size_t RemoveStaleTemporaries(std::span<const Path> targets) {
  std::size_t removed = 0;
  // Folder by folder, each listed once, with the bases its targets' temporary files take.
  std::vector<std::pair<std::wstring, std::wstring>> wanted;  // folder, base
  wanted.reserve(targets.size());
  for (const Path& target : targets) {
    const Path folder = target.parent_path();
    wanted.emplace_back(folder.empty() ? L"." : folder.native(),
                        TemporaryBase(target.filename().native()));
  }
  std::sort(wanted.begin(), wanted.end());
  for (auto first = wanted.begin(); first != wanted.end();) {
    const auto last =
        std::find_if(first, wanted.end(), [&](const auto& w) { return w.first != first->first; });
    const Path folder(first->first);
    WIN32_FIND_DATAW found{};
    const std::unique_ptr<void, BOOL (*)(HANDLE)> search(
        ::FindFirstFileExW(Native(folder / L".*.tmp").c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, 0),
        [](HANDLE handle) { return handle != INVALID_HANDLE_VALUE ? ::FindClose(handle) : TRUE; });
    std::vector<std::wstring> stale;
    for (bool more = search.get() != INVALID_HANDLE_VALUE; more;
         more = ::FindNextFileW(search.get(), &found) != 0) {
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          0) {
        continue;
      }
      const auto base = BaseOfTemporary(std::wstring_view(found.cFileName));
      if (base && std::any_of(first, last, [&](const auto& w) { return w.second == *base; })) {
        stale.emplace_back(found.cFileName);
      }
    }
    for (const std::wstring& name : stale) {
      // Opened with no sharing at all, which fails while anyone else has
      // it open: a writer holds its temporary file until the rename.
      const std::wstring path = Native(folder / name);
      const HANDLE handle =
          ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle == INVALID_HANDLE_VALUE) continue;
      BY_HANDLE_FILE_INFORMATION info{};
      FILE_DISPOSITION_INFO disposition{TRUE};
      if (::GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1 &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          // One that was to replace a read-only file is read-only itself.
          ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
           ChangeAttributes(handle, 0, FILE_ATTRIBUTE_READONLY)) &&
          ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                       sizeof disposition)) {
        Trace({.call = trace::Call::kUnlink, .name = path});
        ++removed;
      }
      ::CloseHandle(handle);
    }
    first = last;
  }
  return removed;
}

std::optional<FileId> Identify(const Path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IdentifyFile(path, info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

std::mutex g_pretendLock;
std::vector<std::pair<std::wstring, std::uint32_t>> g_pretended;

// The attributes of what stands at the path, not following a link, and the
// tag of a reparse point; false with the system's error when nothing can be
// asked of it. Tests may make a file pretend to be a reparse point.
bool AttributesOf(const Path& path, DWORD& attributes, DWORD& tag) {
  const std::wstring name = Native(path);
  attributes = ::GetFileAttributesW(name.c_str());
  tag = 0;
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  {
    const std::lock_guard lock(g_pretendLock);
    for (const auto& [pretended, pretendedTag] : g_pretended) {
      if (pretended == name) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        tag = pretendedTag;
        return true;
      }
    }
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The directory listing is where a reparse point's tag shows without
    // opening it, which for a cloud file would fetch its content.
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(name.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      tag = found.dwReserved0;
      ::FindClose(search);
    }
  }
  return true;
}

bool CheckOutputAs(const Path& target, LinkTarget links, bool& exists, std::error_code& error) {
  exists = false;
  DWORD attributes = 0, tag = 0;
  if (!AttributesOf(target, attributes, tag)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      error = ErrorOf(code);
      return false;
    }
    const Path folder = target.parent_path();
    const DWORD folderAttributes =
        ::GetFileAttributesW(Native(folder.empty() ? Path(L".") : folder).c_str());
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
  switch (ClassifyOutput(attributes, tag)) {
    case OutputKind::kFile:
      break;
    case OutputKind::kLink:
      if (links == LinkTarget::kReplace) return true;  // replaced as if nothing stood there
      error = FileError::kSymbolicLink;
      return false;
    case OutputKind::kLinkedFolder:
      error = FileError::kSymbolicLink;
      return false;
    case OutputKind::kFolder:
      error = std::make_error_code(std::errc::is_a_directory);
      return false;
    case OutputKind::kNotRegular:
      error = FileError::kNotRegular;
      return false;
  }
  // Device names (NUL, CON, COM1...) answer to attributes too.
  const HANDLE handle = ::CreateFileW(
      Native(target).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

}  // namespace

OutputKind ClassifyOutput(std::uint32_t attributes, std::uint32_t tag) {
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return reparse ? OutputKind::kLinkedFolder
                   : OutputKind::kFolder;  // a junction, a folder's link
  }
  if (!reparse) return OutputKind::kFile;
  // Tags that stand for another name (symbolic links, also those of the
  // Linux subsystem) carry this bit; the subsystem's sockets, FIFOs and
  // devices are no files of bytes. Every other tag is a file that a driver
  // keeps in its own way (cloud files on demand, deduplicated files...).
  constexpr std::uint32_t kNameSurrogate = 0x20000000;
  constexpr std::uint32_t kUnixSocket = 0x80000023, kLinuxFifo = 0x80000024,
                          kLinuxCharacterDevice = 0x80000025, kLinuxBlockDevice = 0x80000026;
  if ((tag & kNameSurrogate) != 0) return OutputKind::kLink;
  if (tag == kUnixSocket || tag == kLinuxFifo || tag == kLinuxCharacterDevice ||
      tag == kLinuxBlockDevice) {
    return OutputKind::kNotRegular;
  }
  return OutputKind::kFile;
}

std::ostream& operator<<(std::ostream& out, OutputKind value) {
  switch (value) {
    case OutputKind::kFile:
      return out << "OutputKind::kFile";
    case OutputKind::kLink:
      return out << "OutputKind::kLink";
    case OutputKind::kFolder:
      return out << "OutputKind::kFolder";
    case OutputKind::kLinkedFolder:
      return out << "OutputKind::kLinkedFolder";
    case OutputKind::kNotRegular:
      return out << "OutputKind::kNotRegular";
  }
  return out << "OutputKind(" << static_cast<int>(value) << ")";
}

std::wstring LongPathForm(const Path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
  // Paths below this length work everywhere (folders are shorter than files
  // by the 12 characters of an 8.3 name).
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  if (text.size() < kShortEnough && path.is_absolute()) return text;
  std::wstring full(32768, L'\0');
  const DWORD length =
      ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return text;
  full.resize(length);
  if (full.size() < kShortEnough) return text;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool CheckOutput(const Path& target, bool& exists, std::error_code& error, bool) {
  return CheckOutputAs(target, LinkTarget::kRefuse, exists, error);
}

namespace fault {
void PretendReparseTag(const Path& path, std::uint32_t tag) {
  const std::lock_guard lock(g_pretendLock);
  const std::wstring name = Native(path);
  std::erase_if(g_pretended, [&](const auto& entry) { return entry.first == name; });
  if (tag != 0) g_pretended.emplace_back(name, tag);
}
}  // namespace fault

bool ReadFirstLine(const Path& path, std::size_t limit, std::string& line, bool& othersCanRead,
                   std::error_code& error) {
  line.clear();
  // Who may read a file is a matter of its access list, which is not judged here.
  othersCanRead = false;
  const HANDLE handle = Fail("open") ? INVALID_HANDLE_VALUE
                                     : ::CreateFileW(Native(path).c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    const DWORD attributes = ::GetFileAttributesW(Native(path).c_str());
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
  return ::GetFileAttributesW(Native(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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
