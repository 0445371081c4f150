#pragma once
// Which character codes a password's key text is made of. A file must open
// wherever it was made: on Linux, which has no ANSI code page and takes code
// page 932's codes; on a Japanese Windows, whose system conversion is code
// page 932; on a Windows of another code page (1252, 936, ...), whose
// conversion gives other codes. And input methods type four characters in
// two forms (the wave dash 〜 on Linux where Windows types ～), of which code
// page 932 has only one. So a new file is protected under one rule, and a
// stored one opens under the first of several rules whose key text its
// check block accepts.
//
// | system                     | protecting           | restoring, in order                   |
// |----------------------------|----------------------|---------------------------------------|
// | no ANSI code page, or 65001| 932, twins           | 932, twins; plain 932; 1252           |
// | Windows, code page 932     | the system's, twins  | that; 932, twins; plain 932; 1252     |
// | Windows, another code page | the system's         | that; 932, twins; plain 932; 1252     |

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::keys {

// Where a rule takes a unit's code from.
enum class Source {
  kSystem,  // the system's own conversion (Windows)
  kCp932,   // the built-in code page 932 table
  kCp1252,  // the built-in code page 1252 table
};

struct Rule {
  Source source = Source::kCp932;
  // U+301C, U+2016, U+2212 and U+2014 count as their twins U+FF5E, U+2225,
  // U+FF0D and U+2015, the forms that code page 932 has. Only before a 932
  // conversion: code page 1252 has U+2014 and lacks its twin.
  bool twins = false;
  // A unit without a code counts as "?" (63), as in the files of earlier
  // builds. Otherwise a text with such a unit has no codes under the rule.
  bool questionMarks = false;
  bool operator==(const Rule&) const = default;
};

// The system's ANSI code page as the rules see it.
struct System {
  unsigned codePage = 0;  // 0 where there is none
  // Its conversion of one unit; nothing for a unit without a code.
  std::optional<std::int16_t> (*code)(char16_t unit) = nullptr;
};
// This system's, from the platform layer.
System ThisSystem();

// The rule a new file is protected with.
Rule ProtectingRule(unsigned codePage);
// The rules a stored file is tried with, in order.
std::vector<Rule> RestoringRules(unsigned codePage);
// The code page whose codes the protecting rule takes: 932, or the
// system's own (for messages).
unsigned ProtectingCodePage(unsigned codePage);

// One code per UTF-16 unit under `rule` (a surrogate pair gives two, neither
// of which has a code); nothing when a unit has no code and the rule does
// not count it as "?".
std::optional<std::vector<std::int16_t>> Codes(std::u16string_view text, const Rule& rule,
                                               const System& system);

// The key text a new file is protected with; nothing when a character of
// the password has no code under the protecting rule: such characters would
// all count alike, so that "😀" and "?" opened the same file.
std::optional<std::string> ProtectingKeyText(std::u16string_view password,
                                             const System& system = ThisSystem());
bool CanProtect(std::u16string_view password, const System& system = ThisSystem());

// The longest password, in UTF-16 units (a character beyond U+FFFF takes
// two): what the window's password boxes take, so that a password zav-cli
// accepts can always be typed there.
inline constexpr std::size_t kMaxPasswordUnits = 1000;
constexpr bool WithinLengthLimit(std::u16string_view password) {
  return password.size() <= kMaxPasswordUnits;
}

// The key texts a stored file is tried with, in the rules' order, each
// once; never empty (plain 932 takes every password).
std::vector<std::string> RestoringKeyTexts(std::u16string_view password,
                                           const System& system = ThisSystem());

}  // namespace zav::keys
