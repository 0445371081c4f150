#pragma once
// The system's ANSI code page: the one Windows converts its programs' narrow
// text with, and so the one the key texts of passwords typed there follow.

#include <cstdint>
#include <optional>

namespace zav::platform {

// Its number (GetACP); 0 on a system that has none.
unsigned AnsiCodePage();

// The code of one UTF-16 unit in it, converted on its own as Windows'
// conversion without flags does (best-fit look-alikes included): one byte b
// gives b, two bytes L, T give 256 * L + T - 65536. Nothing when the
// conversion writes its default character ("?") for the unit, needs more
// than two bytes for it, or the system has no such conversion.
std::optional<std::int16_t> SystemAnsiCode(char16_t unit);

}  // namespace zav::platform
