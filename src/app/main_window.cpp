#include "app/main_window.h"

#include "format/protected_file.h"

namespace zav::app {

bool IsProtectedFileName(std::u16string_view path) {
  return format::HasProtectedFileName(path);
}

void Route(const runs::Path& path, runs::RunHost& host) {
  if (format::HasProtectedFileName(std::basic_string_view<runs::Path::value_type>(path.native()))) {
    runs::DecryptFile(path, host);
  } else {
    runs::EncryptFile(path, host);
  }
}

}  // namespace zav::app
