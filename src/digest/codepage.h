#pragma once
// Character codes in code page 932, the code page the key derivation is
// defined over, and in code page 1252, where Windows systems in Western
// Europe and the Americas make their files, for systems that have no
// converter of their own. Both tables are Windows' own conversion, best-fit
// look-alikes included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// The code page 932 code of one UTF-16 unit: 0..255 for a single-byte
// character, 256*L + T as a signed 16-bit number (negative) for a double-byte
// one. Nothing for a unit the code page cannot represent (lone surrogates
// too), for which the conversion writes "?".
std::optional<std::int16_t> Cp932Code(char16_t unit);
// The same in code page 1252: single bytes only.
std::optional<std::int16_t> Cp1252Code(char16_t unit);

// The code of "?", which the conversions write for a unit without a code.
inline constexpr std::int16_t kQuestionMark = 63;

// The code page 932 code, the code of "?" for a unit without one.
std::int16_t AnsiCode(char16_t unit);

// AnsiCode of each UTF-16 unit, in order.
std::vector<std::int16_t> TextToCodes(std::u16string_view text);

// The UTF-8 sequence at the start of a non-empty text: its character and
// its length in bytes. A malformed one is not valid; its length is then
// that of its lead byte and the continuation bytes that follow it.
struct Utf8Sequence {
  char32_t character = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Sequence FirstUtf8Sequence(std::string_view utf8);

// UTF-8 to UTF-16, for passwords read from files and terminals. Malformed
// sequences become U+FFFD (which neither code page can represent).
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace zav
