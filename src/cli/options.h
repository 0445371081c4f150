#pragma once
// zav-cli's options, each written once: the help lists them from this table
// and ParseArguments reads the command line with it. The tests hold the
// manual pages and the shell completions to the help.

#include <optional>
#include <string>
#include <string_view>

#include "cli/message.h"

namespace zav::cli {

enum class OptionId { kOutput, kForce, kPasswordFile, kQuiet, kHelp, kVersion };

struct Option {
  OptionId id;
  char shortName;             // '\0' where there is none
  std::string_view name;      // the long form, "--output"
  std::string_view argument;  // its value as the help calls it; empty where it takes none
  // The help's lines for it, English; each translation is a catalogue entry
  // of its own and breaks its own lines.
  Pattern<> description;
};

// Marks a description for xgettext, which gives the translator the rule of
// its lines (po/messages.sh).
consteval Pattern<> OptionHelp(Pattern<> text) {
  return text;
}

// In the order of the help.
inline constexpr Option kOptions[] = {
    {OptionId::kOutput, 'o', "--output", "OUT",
     OptionHelp("write to OUT (one SOURCE only). By default encrypt\n"
                "writes SOURCE.zav and decrypt writes SOURCE without\n"
                "its .zav ending")},
    {OptionId::kForce, 'f', "--force", "", OptionHelp("replace an existing output")},
    {OptionId::kPasswordFile, '\0', "--password-file", "F",
     OptionHelp("read the password from the first line of F\n"
                "(UTF-8; - reads standard input). Without it the\n"
                "password is asked on the terminal")},
    {OptionId::kQuiet, 'q', "--quiet", "", OptionHelp("no progress bar")},
    {OptionId::kHelp, 'h', "--help", "", OptionHelp("show this help")},
    {OptionId::kVersion, '\0', "--version", "", OptionHelp("show the version")},
};

// The option an argument names ("-o", "--output", "--output=X"), and the
// value it carries after "="; nothing for an argument that names none
// (also "--force=X", as --force takes no value).
struct OptionMatch {
  const Option* option = nullptr;
  std::optional<std::string_view> value;
};
OptionMatch MatchOption(std::string_view arg);

// How messages call an option: by its short form where it has one.
std::string CalledBy(const Option& option);

// The help's block of options in the user's language: the heading, then each
// option with its description lined up in one column.
std::string OptionsHelp();

}  // namespace zav::cli
