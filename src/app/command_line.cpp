/*
 * Turns command-line text into the one file path the program opens. Windows takes the raw text:
 * ArgumentText cuts off the program's own path, and CommandPathFromArgumentText accepts the
 * remainder only as a quoted drive path. Elsewhere ParseArguments walks arguments that are already
 * split and makes the path absolute.
 */
#include "app/command_line.h"

#include "platform/program.h"

namespace zav {
namespace {

template <class CharT>
std::basic_string<CharT> PathFromArgumentText(std::basic_string_view<CharT> text) {
  const auto quote = static_cast<CharT>('"');
  // Five characters at least: quote, drive letter, colon, backslash, quote.
  if (text.size() < 5) return {};
  // A byte above 127 is negative where char is signed and above 122 where it is not, so the range
  // test rejects it either way.
  const auto drive = static_cast<long>(text[1]);
  if (text[0] != quote || drive < 65 || drive > 122 || text[2] != static_cast<CharT>(':') ||
      text[3] != static_cast<CharT>('\\') || text.back() != quote) {
    return {};
  }
  // The closing quote of the pattern guarantees a hit.
  const auto end = text.find(quote, 4);
  // For "C:\a" "D:\b" the closing quote is found at index 5, so four characters from index 1 give
  // C:\a.
  return std::basic_string<CharT>(text.substr(1, end - 1));
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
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
    // A lone "-" is too short to be an option and names a file, as does a second "--".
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

// For the entries prog, -x, --, f the result is 2.
int ToolkitArgumentCount(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") return i;
  }
  return argc;
}

}  // namespace zav
