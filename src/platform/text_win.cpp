/*
 * Converts text between UTF-8 and UTF-16. Both directions call the system twice, first to measure
 * and then to fill a string of just that size; a failed measurement gives an empty string.
 */
#include <windows.h>

#include <limits>

#include "platform/win_text.h"

namespace zav::platform {
namespace {

int Length(std::size_t size) {
  // Texts here are names, messages and passwords; nothing near 2 GiB.
  return size > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(size);
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  // The system call takes a length of 0 as an error, so empty text never reaches it.
  if (utf8.empty()) return {};
  // With the length given, the count includes no terminating NUL.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), wide.data(), units);
  }
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), Length(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), Length(wide.size()), utf8.data(), bytes, nullptr,
                          nullptr);
  }
  return utf8;
}

}  // namespace zav::platform
