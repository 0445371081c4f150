// What the file layers of both systems share: the category of their own
// reasons for refusing a file, where a name puts a file, and the failure
// seam for tests.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/file.h"
#include "platform/file_seam.h"

namespace zav::platform {
namespace {

// Lets tests make chosen file calls fail and count them, and tells where a path puts a file. The
// file layer passes each call's name to InjectFailure, which counts it, then looks for a refusal
// by name and last for the call number set by FailCall. The name tables are guarded by
// g_namesLock, while the counters are atomics used without it. PlaceOf stands apart from this
// state and works through Identify.
std::atomic<std::int64_t> g_calls{0};
std::atomic<std::int64_t> g_failAt{0};
std::atomic<const char*> g_failed{nullptr};

// Calls by name, and the names refused, in fixed room: the seam must not
// allocate, so that tests may make allocations fail around it.
struct NamedCalls {
  const char* name = nullptr;
  std::int64_t calls = 0;
};
struct Refusal {
  // A copy, as Refuse gets a view that need not outlive the call, whereas NamedCalls keeps the
  // caller's pointer.
  std::array<char, 32> name{};
  std::errc reason{};
};
std::mutex g_namesLock;
std::array<NamedCalls, 32> g_named;
std::array<Refusal, 4> g_refused;
// Spares InjectFailure a second locking while nothing is refused.
std::atomic<bool> g_anyRefused{false};

void CountNamed(const char* call) {
  const std::lock_guard lock(g_namesLock);
  for (NamedCalls& named : g_named) {
    // Slots fill from the front, so the first free one means the name is new. Once all 32 are
    // taken, a further name goes uncounted.
    if (named.name == nullptr) named.name = call;
    if (std::strcmp(named.name, call) == 0) {
      ++named.calls;
      return;
    }
  }
}

// The tools word these reasons in their users' language; the category's own
// text only names them, for tests and logs.
class FileCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "zav file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::kNotRegular:
        return "FileError::kNotRegular";
      case FileError::kSymbolicLink:
        return "FileError::kSymbolicLink";
      case FileError::kUnknownLength:
        return "FileError::kUnknownLength";
    }
    return "FileError " + std::to_string(value);
  }
};

}  // namespace

const std::error_category& FileCategory() {
  static const FileCategoryImpl category;
  return category;
}

std::optional<Place> PlaceOf(const Path& path) {
  FolderIds folders;
  return PlaceOf(path, folders);
}

std::optional<Place> PlaceOf(const Path& path, FolderIds& folders) {
  if (const auto id = Identify(path)) return Place{*id, {}};
  const Path folder = path.parent_path();
  // A folder that could not be identified is remembered too, as nullopt, so later paths in it fail
  // without another look.
  auto [known, added] = folders.try_emplace(folder.native());
  // A bare name such as "a.txt" has an empty parent, which stands for the current folder.
  if (added) known->second = Identify(folder.empty() ? Path(".") : folder);
  if (!known->second) return std::nullopt;
  return Place{*known->second, path.filename().native()};
}

bool InjectFailure(const char* call, std::errc& reason) {
  CountNamed(call);
  // Counted before comparing, so the first call is number 1 and a g_failAt of 0 matches none.
  // Refused calls use up a number too.
  const std::int64_t n = ++g_calls;
  if (g_anyRefused) {
    const std::lock_guard lock(g_namesLock);
    for (const Refusal& refusal : g_refused) {
      if (std::strcmp(refusal.name.data(), call) == 0) {
        reason = refusal.reason;
        return true;
      }
    }
  }
  // Equality fails one call alone: after FailCall(3), calls 1 and 2 pass, 3 gets io_error and 4
  // passes again.
  if (n != g_failAt.load()) return false;
  g_failed = call;
  reason = std::errc::io_error;
  return true;
}

void NoteCall(const char* call) {
  CountNamed(call);
}

std::atomic<trace::Recorder*> g_recorder{nullptr};

void RecordCall(trace::Recorder& recorder, trace::Event event, NativeHandle file,
                NativeHandle folder) {
  unsigned mode = 0;
  if (file != kNoHandle) Describe(file, event.file, mode);
  if (event.call == trace::Call::kCreate || event.call == trace::Call::kCreateUnnamed) {
    event.mode = mode;
  }
  // The mode is only scratch here; the file's own was stored above.
  if (folder != kNoHandle) Describe(folder, event.folder, mode);
  recorder.Record(event);
}

namespace trace {
void SetRecorder(Recorder* recorder) {
  g_recorder.store(recorder, std::memory_order_release);
}
}  // namespace trace

namespace fault {
void FailCall(std::int64_t n) {
  g_calls = 0;
  g_failAt = n;
  g_failed = nullptr;
  // Counts start afresh, but refusals stay until AllowAll.
  const std::lock_guard lock(g_namesLock);
  g_named = {};
}
std::int64_t CallsMade() {
  return g_calls;
}
std::int64_t CallsNamed(std::string_view call) {
  const std::lock_guard lock(g_namesLock);
  for (const NamedCalls& named : g_named) {
    if (named.name != nullptr && call == named.name) return named.calls;
  }
  return 0;
}
std::string_view FailedCall() {
  const char* name = g_failed;
  return name == nullptr ? std::string_view() : name;
}
bool Refuse(std::string_view call, std::errc reason) {
  const std::lock_guard lock(g_namesLock);
  for (Refusal& refusal : g_refused) {
    // Skips used slots; a name may have at most 31 characters, leaving room for the terminator.
    // With all four slots used the result is false.
    if (refusal.name[0] != '\0' || call.empty() || call.size() >= refusal.name.size()) continue;
    std::copy(call.begin(), call.end(), refusal.name.begin());
    refusal.name[call.size()] = '\0';
    refusal.reason = reason;
    g_anyRefused = true;
    return true;
  }
  return false;
}
void AllowAll() {
  const std::lock_guard lock(g_namesLock);
  g_refused = {};
  g_anyRefused = false;
}
}  // namespace fault

}  // namespace zav::platform
