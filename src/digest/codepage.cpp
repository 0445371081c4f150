#include "digest/codepage.h"

#include <algorithm>
#include <iterator>

namespace zav {
namespace {

// Table rows must ascend by unit, since Find's binary search would otherwise miss entries.
struct Mapping {
  char16_t unit;
  std::int16_t code;
};

// Beside this file; not part of the interface.
constexpr Mapping kCp932[] = {
#include "cp932_table.inc"
};
constexpr Mapping kCp1252[] = {
#include "cp1252_table.inc"
};

template <std::size_t N>
std::optional<std::int16_t> Find(const Mapping (&table)[N], char16_t unit) {
  const auto* it = std::lower_bound(std::begin(table), std::end(table), unit,
                                    [](const Mapping& m, char16_t u) { return m.unit < u; });
  if (it == std::end(table) || it->unit != unit) return std::nullopt;
  return it->code;
}

}  // namespace

std::optional<std::int16_t> Cp932Code(char16_t unit) {
  return Find(kCp932, unit);
}

std::optional<std::int16_t> Cp1252Code(char16_t unit) {
  return Find(kCp1252, unit);
}

std::int16_t AnsiCode(char16_t unit) {
  return Cp932Code(unit).value_or(kQuestionMark);
}

std::vector<std::int16_t> TextToCodes(std::u16string_view text) {
  std::vector<std::int16_t> codes;
  codes.reserve(text.size());
  // A character above U+FFFF is two surrogate units, so it yields two "?" codes.
  for (char16_t unit : text) codes.push_back(AnsiCode(unit));
  return codes;
}

Utf8Sequence FirstUtf8Sequence(std::string_view utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned lead = byte(0);
  std::size_t extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    return {lead, 1, true};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
  } else {
    return {};
  }
  std::size_t j = 1;
  for (; j <= extra; ++j) {
    if (j >= utf8.size() || (byte(j) & 0xC0) != 0x80) break;
    cp = (cp << 6) | (byte(j) & 0x3F);
  }
  const bool complete = j == extra + 1;
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  const bool invalid = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
  return {cp, j, complete && !overlong && !invalid};
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Sequence sequence = FirstUtf8Sequence(utf8.substr(i));
    i += sequence.length;
    char32_t cp = sequence.character;
    if (!sequence.valid) {
      out.push_back(u'\uFFFD');
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace zav
