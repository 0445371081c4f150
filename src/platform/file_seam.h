#pragma once
// Inside the file layer: what the systems' files share below the interface.
// Every call that touches a file asks first whether a test wants it to fail
// (see platform::fault), and every read of an exact count goes through one loop.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.h"
#include "platform/trace.h"

namespace zav::platform {

// Counts the call; true when it is the one to fail, with the reason to give
// (std::errc::io_error, as a failing disk, or the refusal a test asked for).
// The caller then sets the system's error value and fails as the call would.
bool InjectFailure(const char* call, std::errc& reason);
// Counts a call that cannot fail (a hint to the system) by its name alone.
void NoteCall(const char* call);

// The recorder a test set (see platform::trace), or nullptr.
extern std::atomic<trace::Recorder*> g_recorder;

#ifdef _WIN32
inline const NativeHandle kNoHandle = nullptr;
#else
inline constexpr NativeHandle kNoHandle = -1;
#endif

// The identity of an open file or folder and, for a file, its permission
// bits (0 where the system has none); false when the system does not tell.
bool Describe(NativeHandle handle, FileId& id, unsigned& mode);
// Hands the event to the recorder with the identities of `file` and `folder`.
void RecordCall(trace::Recorder& recorder, trace::Event event, NativeHandle file,
                NativeHandle folder);

// Tells a test's recorder, when one is set, of a call that has changed the
// disk; otherwise nothing but the check.
inline void Trace(const trace::Event& event, NativeHandle file = kNoHandle,
                  NativeHandle folder = kNoHandle) {
  if (trace::Recorder* recorder = g_recorder.load(std::memory_order_acquire)) [[unlikely]] {
    RecordCall(*recorder, event, file, folder);
  }
}

#ifdef _WIN32
// What stands at an output, by its attributes and, for a reparse point, its
// tag: a reparse point that is not a link (a cloud file on demand, a
// deduplicated file) is a file like any other.
enum class OutputKind { kFile, kLink, kFolder, kLinkedFolder, kNotRegular };
OutputKind ClassifyOutput(std::uint32_t attributes, std::uint32_t tag);
// Printed by its name, as a failed test shows it: "OutputKind::kFile".
std::ostream& operator<<(std::ostream& out, OutputKind value);

// The path as Windows' file calls take it at any length: unchanged while
// its full form is short, else that full form behind "\\?\" (or
// "\\?\UNC\" for a share), which passes MAX_PATH.
std::wstring LongPathForm(const std::filesystem::path& path);
#endif

// Temporary files are named "." + the target's name (cut to fit) + "." +
// kSuffixLength random digits or lower-case letters + ".tmp".
inline constexpr std::size_t kSuffixLength = 10;
inline constexpr std::size_t kTemporaryNameAdds = 2 + kSuffixLength + 4;

// The base of a name that could be a temporary file's, or nothing.
template <typename Char>
std::optional<std::basic_string_view<Char>> BaseOfTemporary(std::basic_string_view<Char> name) {
  constexpr Char kEnd[] = {'.', 't', 'm', 'p'};
  constexpr std::size_t kTail = kTemporaryNameAdds - 1;
  if (name.size() < 1 + kTail || name[0] != '.' ||
      !name.ends_with(std::basic_string_view<Char>(kEnd, 4))) {
    return std::nullopt;
  }
  const auto tail = name.substr(name.size() - kTail);
  if (tail[0] != '.') return std::nullopt;
  for (const Char c : tail.substr(1, kSuffixLength)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  }
  return name.substr(1, name.size() - 1 - kTail);
}

// Fills the whole buffer by calls of `read(rest)`, which returns how many
// bytes it put at the start of rest: 0 at the end of the file, -1 on a
// failure, with `error` set. A file that ends first is std::errc::io_error.
template <typename Read>
bool ReadFully(std::span<std::uint8_t> buffer, std::error_code& error, Read read) {
  while (!buffer.empty()) {
    const std::int64_t n = read(buffer);
    if (n < 0) return false;
    if (n == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace zav::platform
