#pragma once
// zav-cli: protects and restores files from a terminal or a script.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,  // a file could not be read or written, or is not fit for the operation
  kExitUsage = 2,
  kExitWrongPassword = 3,
};

// The tool's standard streams and terminal; tests put their own in place.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool StdinIsTerminal() = 0;
  virtual bool StderrIsTerminal() = 0;
  // A line typed on the terminal without echo, UTF-8, without its line end.
  virtual bool ReadSecretLine(std::string_view prompt, std::string& line) = 0;
  // Raw bytes of standard input up to its first line end, its end or
  // `limit`, without waiting for more once the line end has come.
  virtual std::string ReadStdinLine(std::size_t limit) = 0;
  virtual void Error(std::string_view text) = 0;
  // False when not all of it could be written.
  virtual bool Output(std::string_view text) = 0;
};

// What a command line asks for.
struct Command {
  enum class Action { kRun, kHelp, kVersion, kUsage };
  Action action = Action::kUsage;
  std::string problem;  // why the command line is refused (kUsage)
  bool encrypt = true;
  bool force = false;
  bool quiet = false;
  std::optional<std::string> output;
  std::optional<std::string> passwordFile;
  std::vector<std::string> sources;
};
Command ParseArguments(const std::vector<std::string>& args);

// The password in the first line of a password file: without the line end,
// a carriage return before it, or a leading byte order mark.
std::string PasswordFromLine(std::string_view data);

// Text from outside (a file name, an argument) as a message shows it: control
// characters escaped, so that a name cannot end the line or drive the terminal.
std::string Printable(std::string_view text);

// `args` are the arguments after the program name: UTF-8 on Windows, the
// system's bytes elsewhere. Returns the exit code.
int Run(const std::vector<std::string>& args, Terminal& terminal);

}  // namespace zav::cli
