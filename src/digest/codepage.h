#pragma once
// Character codes in code page 932, the code page the key derivation is
// defined over, for systems that have no converter of their own.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zav {

// The code of one UTF-16 unit: 0..255 for a single-byte character, 256*L + T
// as a signed 16-bit number (negative) for a double-byte one, and the code of
// "?" (63) for a unit the code page cannot represent (lone surrogates too).
std::int16_t AnsiCode(char16_t unit);

// One code per UTF-16 unit, in order.
std::vector<std::int16_t> TextToCodes(std::u16string_view text);

// UTF-8 to UTF-16, for passwords read from files and terminals. Malformed
// sequences become U+FFFD (which code page 932 cannot represent either).
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace zav
