/*
 * Gives the fixed answers of a system without an ANSI code page.
 */
#include "platform/code_page.h"

namespace zav::platform {

unsigned AnsiCodePage() {
  return 0;
}

std::optional<std::int16_t> SystemAnsiCode(char16_t /*unit*/) {
  return std::nullopt;
}

}  // namespace zav::platform
