#pragma once
// UTF-8 <-> UTF-16 for the Windows layer: the tools work in UTF-8, the
// system's wide-character calls take UTF-16.

#ifdef _WIN32

#include <string>
#include <string_view>

namespace zav::platform {

// Malformed input becomes U+FFFD, as the system's own conversion does.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace zav::platform

#endif
