#pragma once
// What the command line hands the main window: at most one file path.
// Standard library only, so that every build can test it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// Windows: the argument text names a path when it is, as a whole, a double
// quote, a character with code 65..122 (A-Z, a-z and the six between them),
// a colon, a backslash, anything, and a double quote at the very end; the
// path is what lies between the opening quote and the first double quote
// after the backslash. Explorer's "Send to" and a drop on a shortcut pass
// their files quoted only when a name has a blank, so the first of such a
// list is taken too: an unquoted first argument up to the first blank that
// begins with a drive as above or with two backslashes (and holds no double
// quote), or a quoted first path as above that a blank and a further
// argument follow. Any other text yields an empty path, silently.
std::string CommandPathFromArgumentText(std::string_view text);
std::wstring CommandPathFromArgumentText(std::wstring_view text);

// Windows: the argument text of a full command line, that is everything after
// the program's own path (quoted or not) and the blanks that follow it.
std::wstring ArgumentText(std::wstring_view commandLine);

// CommandPathFromArgumentText(ArgumentText(command line)) of this process's
// own command line as the system holds it, before any splitting or unquoting
// of arguments (Windows); empty where the system hands over split arguments.
std::wstring CommandPathOfThisProcess();

// Elsewhere the shell has split and unquoted the arguments already.
struct LaunchRequest {
  enum class Action { kOpen, kHelp, kVersion };
  Action action = Action::kOpen;
  std::string path;  // empty when no file was named
};

// The options ParseArguments honours, in the order of the help.
struct LaunchOption {
  std::string_view shortName;  // "-h", or empty
  std::string_view name;       // "--help"
  LaunchRequest::Action action;
  const char* description;  // the help's words for it, English
};
extern const LaunchOption kLaunchOptions[2];

// args excludes the program name. The options of kLaunchOptions are honoured
// anywhere before "--"; other options are ignored. The first argument that is
// not an option names the file, taken against currentFolder when relative;
// further arguments are ignored.
LaunchRequest ParseArguments(const std::vector<std::string>& args,
                             const std::filesystem::path& currentFolder);

// What --help prints, in the user's language once platform::LoadMessages
// has found zav-cli's catalogue, which holds these texts too.
std::string Help();
// Prints the help or the version (kHelp, kVersion) on standard output: 0,
// or 1 where it cannot be written (a full disk, a closed pipe), which is
// told on standard error.
int Answer(LaunchRequest::Action action);

// How many of the first entries of argv (the program name included) a window
// system's toolkit may take its own options from: those before "--". What
// follows "--" belongs to the program alone, a file named "-reverse" too.
int ToolkitArgumentCount(int argc, const char* const* argv);

}  // namespace zav
