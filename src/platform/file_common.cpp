// What the file layers of both systems share: their own reasons for refusing
// a file, and the failure seam for tests.
#include <atomic>

#include "platform/file.h"
#include "platform/file_seam.h"

namespace zav::platform {
namespace {

std::atomic<std::int64_t> g_calls{0};
std::atomic<std::int64_t> g_failAt{0};
std::atomic<const char*> g_failed{nullptr};

class FileCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "zav file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::kNotRegular:
        return "not a regular file";
      case FileError::kSymbolicLink:
        return "is a symbolic link";
      case FileError::kUnknownLength:
        return "its length is not known (a system file)";
    }
    return "unknown reason";
  }
};

}  // namespace

const std::error_category& FileCategory() {
  static const FileCategoryImpl category;
  return category;
}

bool InjectFailure(const char* call) {
  const std::int64_t n = ++g_calls;
  if (n != g_failAt.load()) return false;
  g_failed = call;
  return true;
}

namespace fault {
void FailCall(std::int64_t n) {
  g_calls = 0;
  g_failAt = n;
  g_failed = nullptr;
}
std::int64_t CallsMade() {
  return g_calls;
}
std::string_view FailedCall() {
  const char* name = g_failed;
  return name == nullptr ? std::string_view() : name;
}
}  // namespace fault

}  // namespace zav::platform
