#pragma once
// Files as the tools need them: a source read once from start to end, and an
// output that appears whole or not at all.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace zav::platform {

using Path = std::filesystem::path;

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// A regular file opened for reading. Opening a folder fails with
// std::errc::is_a_directory.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const Path& path, std::error_code& error);
  // The length at the time of opening.
  std::int64_t size() const { return size_; }
  // Up to buffer.size() bytes; 0 at the end of the file, -1 on failure.
  std::int64_t Read(std::span<std::uint8_t> buffer, std::error_code& error);
  // Exactly buffer.size() bytes, or false (a short file is std::errc::io_error).
  bool ReadExactly(std::span<std::uint8_t> buffer, std::error_code& error);
  void Close();

 private:
  NativeHandle handle_{};
  bool open_ = false;
  std::int64_t size_ = 0;
};

// Writes a temporary file beside the target and, on Commit, flushes it to
// disk and renames it over the target in one step. Until then the target is
// untouched; a discarded or destroyed output removes its temporary file.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput() { Discard(); }
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  bool Create(const Path& target, std::error_code& error);
  bool Write(std::span<const std::uint8_t> bytes, std::error_code& error);
  // With replace false, an output that has appeared meanwhile is kept and
  // the commit fails with std::errc::file_exists.
  bool Commit(bool replace, std::error_code& error);
  void Discard();

  const Path& temporary() const { return temporary_; }

 private:
  Path target_;
  Path temporary_;
  NativeHandle handle_{};
  bool open_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;  // handed to the disk so far
};

// Removes the temporary file of the output being written when the process is
// interrupted (Ctrl+C, a terminal hang-up, a termination request), so that an
// interrupted tool leaves nothing behind. Call once at start-up.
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

}  // namespace zav::platform
