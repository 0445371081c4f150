/*
 * Matches arguments and builds the help's option block from the kOptions table, so a new entry
 * reaches both without a change here. The English layout is checked at compile time; OptionsHelp
 * relies on that check when it pads, and prints translations without measuring them.
 */
#include "cli/options.h"

#include <algorithm>

namespace zav::cli {
namespace {

// The descriptions start in the 27th column and the lines end before the
// 80th, in every language (a kana or kanji takes two columns).
constexpr std::size_t kDescriptionColumn = 26;
constexpr std::size_t kLineEnd = 79;

// "  -o, --output OUT" or "      --password-file F".
constexpr std::size_t ColumnWidth(const Option& option) {
  // Six covers the two leading spaces and "-o, " or its four blanks: "--password-file F" takes 6 +
  // 15 + 1 + 1 = 23.
  return 6 + option.name.size() + (option.argument.empty() ? 0 : 1 + option.argument.size());
}
std::string Column(const Option& option) {
  std::string column = "  ";
  if (option.shortName) {
    column += {'-', option.shortName, ',', ' '};
  } else {
    column += "    ";
  }
  column += option.name;
  if (!option.argument.empty()) {
    column += ' ';
    column += option.argument;
  }
  return column;
}

constexpr bool Fits(const Option& option) {
  if (ColumnWidth(option) + 2 > kDescriptionColumn) return false;
  std::size_t line = 0;
  for (const char* c = option.description.text(); *c; ++c) {
    line = *c == '\n' ? 0 : line + 1;
    // A description line can hold 53 characters, as 26 + 53 = 79.
    if (kDescriptionColumn + line > kLineEnd) return false;
  }
  return true;
}
constexpr bool AllFit() {
  for (const Option& option : kOptions) {
    if (!Fits(option)) return false;
  }
  return true;
}
static_assert(AllFit(), "an option or a line of its description is too wide for the help");

}  // namespace

OptionMatch MatchOption(std::string_view arg) {
  for (const Option& option : kOptions) {
    if ((option.shortName && arg.size() == 2 && arg[0] == '-' && arg[1] == option.shortName) ||
        arg == option.name) {
      return {&option, std::nullopt};
    }
    // The size test keeps the index in range; "--output=" matches with an empty value, not an
    // absent one.
    if (!option.argument.empty() && arg.size() > option.name.size() &&
        arg.starts_with(option.name) && arg[option.name.size()] == '=') {
      // The value is a view into `arg`, whose text must outlive the match.
      return {&option, arg.substr(option.name.size() + 1)};
    }
  }
  return {};
}

std::string CalledBy(const Option& option) {
  return option.shortName ? std::string{'-', option.shortName} : std::string(option.name);
}

std::string OptionsHelp() {
  std::string help = Tr("Options:") + "\n";
  for (const Option& option : kOptions) {
    const std::string description = Tr(option.description);
    std::string line = Column(option);
    for (std::size_t at = 0; at <= description.size();) {
      const std::size_t end = std::min(description.find('\n', at), description.size());
      // Pads the option's column, or makes a blank indent once `line` is cleared; a longer column
      // would be cut here.
      line.resize(kDescriptionColumn, ' ');
      help += line + description.substr(at, end - at) + "\n";
      line.clear();
      at = end + 1;
    }
  }
  return help;
}

}  // namespace zav::cli
