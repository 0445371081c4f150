#pragma once
// zav-cli: protects and restores files from a terminal or a script.

#include <functional>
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
  // Whether a character written to Error reaches its reader as itself, not
  // as a look-alike or "?" (a redirected stream's code page may lack it).
  virtual bool ErrorCanShow(char32_t character) = 0;
  // False when not all of it could be written.
  virtual bool Output(std::string_view text) = 0;
};

// Which characters the reader of a message is shown as themselves.
using CanShow = std::function<bool(char32_t)>;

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
// What it quotes of the arguments is Printable with `canShow`.
Command ParseArguments(const std::vector<std::string>& args, const CanShow& canShow = {});

// The password in the first line of a password file: without the line end,
// a carriage return before it, or a leading byte order mark.
std::string PasswordFromLine(std::string_view data);

// Text from outside (a file name, an argument) as a message shows it, so
// that a name can neither end the line, drive the terminal nor reorder what
// is shown, and loses no character to a "?":
//   \n \t \r       line feed, tab, carriage return
//   \xNN           any other C0 control and DEL, and each byte that is not
//                  part of valid UTF-8 (on Linux a name is any bytes)
//   \u{XXXX}       a C1 control (U+0080 to U+009F), a control of the
//                  bidirectional order (U+061C, U+200E, U+200F, U+202A to
//                  U+202E, U+2066 to U+2069), and a character that `canShow`
//                  refuses (where given: a code page without it), at least
//                  four lower-case hexadecimal digits
// Everything else, Japanese included, is shown as it is.
std::string Printable(std::string_view text, const CanShow& canShow = {});

// `args` are the arguments after the program name: UTF-8 on Windows, the
// system's bytes elsewhere. Returns the exit code.
int Run(const std::vector<std::string>& args, Terminal& terminal);

}  // namespace zav::cli
