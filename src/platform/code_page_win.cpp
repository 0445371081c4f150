#include <windows.h>

#include "platform/code_page.h"

namespace zav::platform {

unsigned AnsiCodePage() {
  return ::GetACP();
}

std::optional<std::int16_t> SystemAnsiCode(char16_t unit) {
  const wchar_t wide = static_cast<wchar_t>(unit);
  char bytes[4] = {};
  BOOL usedDefault = FALSE;
  // UTF-8 and the other code pages without a default character refuse the
  // flag's pointer; they give no codes, which the rules do not ask of them.
  const int n =
      ::WideCharToMultiByte(CP_ACP, 0, &wide, 1, bytes, sizeof bytes, nullptr, &usedDefault);
  if (usedDefault || n < 1 || n > 2) return std::nullopt;
  const auto octet = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  const int code = n == 1 ? octet(0) : octet(0) * 256 + octet(1) - 65536;
  return static_cast<std::int16_t>(code);
}

}  // namespace zav::platform
