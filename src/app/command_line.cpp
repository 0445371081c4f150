#include "app/command_line.h"

#include "platform/program.h"

namespace zav {
namespace {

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
    } else if (arg == "--help" || arg == "-h") {
      request.action = LaunchRequest::Action::kHelp;
      return request;
    } else if (arg == "--version") {
      request.action = LaunchRequest::Action::kVersion;
      return request;
    }
  }
  return request;
}

int ToolkitArgumentCount(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") return i;
  }
  return argc;
}

}  // namespace zav
