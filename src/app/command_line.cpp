#include "app/command_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/messages.h"
#include "platform/program.h"
#include "version/version.h"

namespace zav {
namespace {

// Texts of the message catalogue (src/cli/po/messages.sh finds them here):
// Tr translates one, N_ marks one that is translated where it is used.
std::string Tr(const char* text) {
  return platform::Translate(text);
}
constexpr const char* N_(const char* text) {
  return text;
}

// The descriptions start in this column of the help, in every language.
constexpr std::size_t kDescriptionColumn = 17;

template <class CharT>
bool IsBlank(CharT c) {
  return c == static_cast<CharT>(' ') || c == static_cast<CharT>('\t');
}

// A character with code 65..122, a colon and a backslash.
template <class CharT>
bool StartsWithDrive(std::basic_string_view<CharT> text) {
  if (text.size() < 3) return false;
  const auto drive = static_cast<long>(text[0]);
  return drive >= 65 && drive <= 122 && text[1] == static_cast<CharT>(':') &&
         text[2] == static_cast<CharT>('\\');
}

template <class CharT>
std::basic_string<CharT> PathFromArgumentText(std::basic_string_view<CharT> text) {
  using View = std::basic_string_view<CharT>;
  const auto quote = static_cast<CharT>('"');
  const auto backslash = static_cast<CharT>('\\');
  if (text.empty()) return {};
  if (text[0] != quote) {
    // The first of several paths as Explorer passes them, unquoted when it
    // has no blank: up to the first blank, from a drive or two backslashes.
    std::size_t stop = 0;
    while (stop < text.size() && !IsBlank(text[stop])) ++stop;
    const View first = text.substr(0, stop);
    const bool unc = first.size() > 2 && first[0] == backslash && first[1] == backslash;
    if ((!unc && !StartsWithDrive(first)) || first.find(quote) != View::npos) return {};
    return std::basic_string<CharT>(first);
  }
  // Five characters at least: quote, drive letter, colon, backslash, quote.
  if (text.size() < 5 || !StartsWithDrive(text.substr(1))) return {};
  const auto close = text.find(quote, 4);
  if (close == View::npos) return {};
  const std::basic_string<CharT> path(text.substr(1, close - 1));
  // The whole text ends in a double quote: the first quoted path is taken.
  if (text.back() == quote) return path;
  // Otherwise the quoted path (it has a blank) must be the first of several.
  std::size_t next = close + 1;
  if (next == text.size() || !IsBlank(text[next])) return {};
  while (next < text.size() && IsBlank(text[next])) ++next;
  return next < text.size() ? path : std::basic_string<CharT>();
}

}  // namespace

const LaunchOption kLaunchOptions[2] = {
    // TRANSLATORS: An option's description in zav --help, one line from the
    // 18th column that ends before the 80th (a kana or kanji takes two).
    {"-h", "--help", LaunchRequest::Action::kHelp, N_("show this help and exit")},
    // TRANSLATORS: An option's description in zav --help, one line from the
    // 18th column that ends before the 80th (a kana or kanji takes two).
    {"", "--version", LaunchRequest::Action::kVersion, N_("show the version and exit")},
};

std::string CommandPathFromArgumentText(std::string_view text) {
  return PathFromArgumentText(text);
}

std::wstring CommandPathFromArgumentText(std::wstring_view text) {
  return PathFromArgumentText(text);
}

std::wstring ArgumentText(std::wstring_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const auto close = commandLine.find(L'"', 1);
    // An opening quote that is never closed makes the whole line the program's path, leaving empty
    // argument text.
    i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  return std::wstring(commandLine.substr(i));
}

std::wstring CommandPathOfThisProcess() {
  const auto commandLine = platform::RawCommandLine();
  return commandLine ? CommandPathFromArgumentText(ArgumentText(*commandLine)) : std::wstring();
}

LaunchRequest ParseArguments(const std::vector<std::string>& args,
                             const std::filesystem::path& currentFolder) {
  LaunchRequest request;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (request.path.empty() && !arg.empty()) {
        std::filesystem::path path(arg);
        if (path.is_relative()) path = currentFolder / path;
        // Drop "." steps only; ".." must stay because of symbolic links.
        std::filesystem::path clean;
        for (const auto& part : path) {
          if (part != ".") clean /= part;
        }
        request.path = clean.string();
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto named = std::find_if(
        std::begin(kLaunchOptions), std::end(kLaunchOptions), [&arg](const LaunchOption& option) {
          return arg == option.name || (!option.shortName.empty() && arg == option.shortName);
        });
    if (named != std::end(kLaunchOptions)) {
      request.action = named->action;
      return request;
    }
  }
  return request;
}

std::string Help() {
  // TRANSLATORS: FILE stays as it is.
  std::string help = Tr("Usage: zav [FILE]\n"
                        "Protects a file with a password, or restores a protected file.\n") +
                     "\n" +
                     // TRANSLATORS: FILE and .zav stay as they are; the lines end
                     // before the 80th column (a kana or kanji takes two).
                     Tr("Drop a file on the window or name it as FILE: a file whose name ends in\n"
                        ".zav is restored, any other is protected into a new .zav file.\n") +
                     "\n" + Tr("Options:") + "\n";
  for (const LaunchOption& option : kLaunchOptions) {
    std::string line = "  ";
    line += option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
    line += option.name;
    line.resize(std::max(kDescriptionColumn, line.size() + 2), ' ');
    help += line + Tr(option.description) + "\n";
  }
  return help;
}

// For the entries prog, -x, --, f the result is 2.
int ToolkitArgumentCount(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") return i;
  }
  return argc;
}

int Answer(LaunchRequest::Action action) {
  const std::string text =
      action == LaunchRequest::Action::kHelp ? Help() : "zav " + std::string(version::kText) + "\n";
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const std::string failure = "zav: " + Tr("cannot write to standard output") + "\n";
  std::fputs(failure.c_str(), stderr);
  return 1;
}

}  // namespace zav
