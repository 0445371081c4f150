#pragma once
// zav-cli: protects and restores files from a terminal or a script.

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
  // Raw bytes of standard input, up to `limit`.
  virtual std::string ReadStdin(std::size_t limit) = 0;
  virtual void Error(std::string_view text) = 0;
  virtual void Output(std::string_view text) = 0;
};

// `args` are the arguments after the program name: UTF-8 on Windows, the
// system's bytes elsewhere. Returns the exit code.
int Run(const std::vector<std::string>& args, Terminal& terminal);

}  // namespace zav::cli
