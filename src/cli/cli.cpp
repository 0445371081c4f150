#include "cli/cli.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "digest/codepage.h"
#include "digest/md5.h"
#include "format/stream.h"
#include "platform/file.h"
#include "version/version.h"

namespace zav::cli {
namespace {

using platform::Path;
using platform::PathForDisplay;

// The window's password boxes take at most this many UTF-16 units; a longer
// password would make files the window cannot open.
constexpr std::size_t kMaxPasswordUnits = 1000;
constexpr std::size_t kPasswordFileLimit = 64 * 1024;

constexpr std::string_view kUsage =
    "Usage: zav-cli encrypt [options] SOURCE...\n"
    "       zav-cli decrypt [options] SOURCE...\n"
    "Protects files with a password (.zav) and restores them.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT        write to OUT (one SOURCE only). By default encrypt\n"
    "                          writes SOURCE.zav and decrypt writes SOURCE without\n"
    "                          its .zav ending\n"
    "  -f, --force             replace an existing output\n"
    "      --password-file F   read the password from the first line of F\n"
    "                          (UTF-8; - reads standard input). Without it the\n"
    "                          password is asked on the terminal\n"
    "  -q, --quiet             no progress bar\n"
    "  -h, --help              show this help\n"
    "      --version           show the version\n"
    "\n"
    "Several SOURCEs share one password. Outputs are written to a temporary\n"
    "file and renamed into place, so a failure never leaves a partial file.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 3 wrong password\n"
    "(the first failure decides when several files are given).\n"
    "\n"
    "A .zav file hides its content from casual reading; it is not strong\n"
    "encryption and has no integrity check.\n";

enum class Mode { kEncrypt, kDecrypt };

struct Options {
  Mode mode = Mode::kEncrypt;
  std::optional<std::string> output;
  std::optional<std::string> passwordFile;
  bool force = false;
  bool quiet = false;
  std::vector<std::string> sources;
};

struct Job {
  Path source;
  Path output;
};

// Adapters from the platform's files to the format's streams, keeping the
// system's reason for a failure.
class FileSource : public format::ByteSource {
 public:
  explicit FileSource(platform::InputFile& file) : file_(file) {}
  std::int64_t Read(std::span<std::uint8_t> buffer) override { return file_.Read(buffer, error); }
  std::error_code error;

 private:
  platform::InputFile& file_;
};

class FileSink : public format::ByteSink {
 public:
  explicit FileSink(platform::AtomicOutput& out) : out_(out) {}
  bool Write(std::span<const std::uint8_t> bytes) override { return out_.Write(bytes, error); }
  std::error_code error;

 private:
  platform::AtomicOutput& out_;
};

class Cli {
 public:
  explicit Cli(Terminal& terminal) : terminal_(terminal) {}
  int Main(const std::vector<std::string>& args);

 private:
  int Usage(std::string_view problem) {
    terminal_.Error("zav-cli: " + std::string(problem) + "\nTry 'zav-cli --help'.\n");
    return kExitUsage;
  }
  int Fail(int code, const Path& path, std::string_view what) {
    terminal_.Error("zav-cli: " + PathForDisplay(path) + ": " + std::string(what) + "\n");
    return code;
  }
  int FailIo(const Path& path, std::string_view action, const std::error_code& error) {
    return Fail(kExitFailure, path, std::string(action) + ": " + Reason(error));
  }
  static std::string Reason(const std::error_code& error) {
    if (error == std::errc::is_a_directory) return "is a folder";
    if (error == std::errc::file_exists) return "already exists (use --force to replace it)";
    return platform::ErrorMessage(error);
  }

  std::optional<int> Parse(const std::vector<std::string>& args, Options& options);
  std::optional<int> ReadPassword(const Options& options, std::u16string& password);
  int Encrypt(const Job& job, const std::string& keyText, const Options& options);
  int Decrypt(const Job& job, const std::string& keyText, const Options& options);
  int Finish(const Job& job, format::Result result, platform::InputFile& in,
             const FileSource& source, platform::AtomicOutput& out, const FileSink& sink,
             const Options& options);
  format::ProgressFn Progress(const Options& options, const Path& source, std::uint64_t total);
  void EndProgress();

  Terminal& terminal_;
  bool progressShown_ = false;
};

bool EndsWithZav(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".zav";
}

std::optional<int> Cli::Parse(const std::vector<std::string>& args, Options& options) {
  if (args.empty()) return Usage("missing command (encrypt or decrypt)");
  const std::string& command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    terminal_.Output(kUsage);
    return kExitOk;
  }
  if (command == "--version") {
    terminal_.Output("zav-cli " + std::string(version::kText) + "\n");
    return kExitOk;
  }
  if (command == "encrypt") {
    options.mode = Mode::kEncrypt;
  } else if (command == "decrypt") {
    options.mode = Mode::kDecrypt;
  } else {
    return Usage("unknown command '" + command + "'");
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options.sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "-h" || arg == "--help") {
      terminal_.Output(kUsage);
      return kExitOk;
    } else if (arg == "--version") {
      terminal_.Output("zav-cli " + std::string(version::kText) + "\n");
      return kExitOk;
    } else if (arg == "-f" || arg == "--force") {
      options.force = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
      options.output = value("--output");
      if (!options.output || options.output->empty()) return Usage("-o needs a file name");
    } else if (arg == "--password-file" || arg.rfind("--password-file=", 0) == 0) {
      options.passwordFile = value("--password-file");
      if (!options.passwordFile || options.passwordFile->empty()) {
        return Usage("--password-file needs a file name");
      }
    } else if (arg == "-p" || arg.rfind("--password", 0) == 0) {
      return Usage(
          "passwords are not taken as arguments, where other users could see them; "
          "use --password-file");
    } else {
      return Usage("unknown option '" + arg + "'");
    }
  }
  if (options.sources.empty()) return Usage("no SOURCE given");
  if (options.output && options.sources.size() > 1) return Usage("-o takes one SOURCE only");
  return std::nullopt;
}

std::optional<int> Cli::ReadPassword(const Options& options, std::u16string& password) {
  const bool confirm = options.mode == Mode::kEncrypt;
  std::string utf8;
  if (options.passwordFile) {
    std::string data;
    if (*options.passwordFile == "-") {
      data = terminal_.ReadStdin(kPasswordFileLimit);
    } else {
      const Path path = platform::PathFromArgument(*options.passwordFile);
      platform::InputFile file;
      std::error_code error;
      if (!file.Open(path, error)) return FailIo(path, "cannot read the password file", error);
      data.resize(kPasswordFileLimit);
      auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
      const std::int64_t n = file.Read(std::span(bytes, data.size()), error);
      if (n < 0) return FailIo(path, "cannot read the password file", error);
      data.resize(static_cast<std::size_t>(n));
    }
    utf8 = data.substr(0, data.find('\n'));
    if (!utf8.empty() && utf8.back() == '\r') utf8.pop_back();
    if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);  // a byte order mark is not typed
  } else if (terminal_.StdinIsTerminal()) {
    if (!terminal_.ReadSecretLine("Password: ", utf8)) return Usage("no password entered");
    if (confirm) {
      std::string again;
      if (!terminal_.ReadSecretLine("Repeat password: ", again)) {
        return Usage("no password entered");
      }
      if (again != utf8) return Usage("the passwords do not match");
    }
  } else {
    return Usage("no terminal to ask for the password on; use --password-file");
  }
  password = Utf8ToUtf16(utf8);
  if (confirm && password.empty()) return Usage("the password is empty");
  if (password.size() > kMaxPasswordUnits) return Usage("the password is over 1000 characters");
  return std::nullopt;
}

format::ProgressFn Cli::Progress(const Options& options, const Path& source, std::uint64_t total) {
  if (options.quiet || !terminal_.StderrIsTerminal() || total == 0) return {};
  std::string name = PathForDisplay(source.filename());
  if (name.size() > 32) {
    std::size_t cut = 29;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;  // whole characters
    name = name.substr(0, cut) + "...";
  }
  return [this, name, total, last = -1](std::uint64_t done) mutable {
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    terminal_.Error("\r" + name + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
                    std::to_string(percent) + "%");
    progressShown_ = true;
  };
}

void Cli::EndProgress() {
  if (progressShown_) terminal_.Error("\r\x1b[K");
  progressShown_ = false;
}

// After the payload has streamed: the outcome, and the output committed.
int Cli::Finish(const Job& job, format::Result result, platform::InputFile& in,
                const FileSource& source, platform::AtomicOutput& out, const FileSink& sink,
                const Options& options) {
  EndProgress();
  switch (result) {
    case format::Result::kOk:
      break;
    case format::Result::kWriteFailed:
      return FailIo(job.output, "cannot write", sink.error);
    case format::Result::kLengthChanged:
      return Fail(kExitFailure, job.source, "the file changed while it was read");
    default:
      return FailIo(job.source, "cannot read", source.error);
  }
  // Windows does not replace a file that is still open, and the source may be the output.
  in.Close();
  std::error_code error;
  if (!out.Commit(options.force, error)) return FailIo(job.output, "cannot write", error);
  return kExitOk;
}

int Cli::Encrypt(const Job& job, const std::string& keyText, const Options& options) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(job.source, error)) return FailIo(job.source, "cannot open", error);
  if (in.size() == 0) return Fail(kExitFailure, job.source, "the file is empty");
  platform::AtomicOutput out;
  if (!out.Create(job.output, error)) return FailIo(job.output, "cannot create", error);

  FileSource source(in);
  FileSink sink(out);
  const auto length = static_cast<std::uint64_t>(in.size());
  const auto result =
      format::WriteProtected(source, length, sink, keyText, Progress(options, job.source, length));
  return Finish(job, result, in, source, out, sink, options);
}

int Cli::Decrypt(const Job& job, const std::string& keyText, const Options& options) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(job.source, error)) return FailIo(job.source, "cannot open", error);
  FileSource source(in);
  StreamCipher cipher(keyText);
  switch (format::OpenProtected(source, in.size(), cipher)) {
    case format::Result::kOk:
      break;
    case format::Result::kEmpty:
      return Fail(kExitFailure, job.source, "the file is empty");
    case format::Result::kUnsupportedVersion:
      return Fail(kExitFailure, job.source, "not a protected file of a supported version");
    case format::Result::kTooShort:
      return Fail(kExitFailure, job.source, "too short to be a protected file");
    case format::Result::kWrongPassword:
      return Fail(kExitWrongPassword, job.source, "wrong password");
    case format::Result::kLengthChanged:
      return Fail(kExitFailure, job.source, "the file changed while it was read");
    default:
      return FailIo(job.source, "cannot read", source.error);
  }
  platform::AtomicOutput out;
  if (!out.Create(job.output, error)) return FailIo(job.output, "cannot create", error);
  FileSink sink(out);
  const auto length = static_cast<std::uint64_t>(format::PayloadLength(in.size()));
  const auto result =
      format::TransformStream(source, length, sink, cipher, Progress(options, job.source, length));
  return Finish(job, result, in, source, out, sink, options);
}

int Cli::Main(const std::vector<std::string>& args) {
  Options options;
  if (const auto code = Parse(args, options)) return *code;

  std::vector<Job> jobs;
  for (const std::string& arg : options.sources) {
    Job job{platform::PathFromArgument(arg), {}};
    if (options.output) {
      job.output = platform::PathFromArgument(*options.output);
    } else if (options.mode == Mode::kEncrypt) {
      job.output = platform::PathFromArgument(arg + ".zav");
    } else if (EndsWithZav(arg) && arg.size() > 4 && arg[arg.size() - 5] != '/' &&
               arg[arg.size() - 5] != '\\') {
      job.output = platform::PathFromArgument(arg.substr(0, arg.size() - 4));
    } else {
      return Usage("cannot tell the output name of '" + arg + "' (no .zav ending); use -o");
    }
    jobs.push_back(std::move(job));
  }

  // What can be refused without the password is refused before asking for it.
  int status = kExitOk;
  std::vector<Job> ready;
  for (Job& job : jobs) {
    int code = kExitOk;
    if (!platform::Exists(job.source)) {
      code = FailIo(job.source, "cannot open",
                    std::make_error_code(std::errc::no_such_file_or_directory));
    } else if (!options.force && platform::Exists(job.output)) {
      code = FailIo(job.output, "cannot write", std::make_error_code(std::errc::file_exists));
    } else {
      ready.push_back(std::move(job));
    }
    if (status == kExitOk) status = code;
  }
  if (ready.empty()) return status;

  std::u16string password;
  if (const auto code = ReadPassword(options, password)) return *code;
  const std::string keyText = KeyText(password);

  for (const Job& job : ready) {
    const int code = options.mode == Mode::kEncrypt ? Encrypt(job, keyText, options)
                                                    : Decrypt(job, keyText, options);
    if (status == kExitOk) status = code;
  }
  return status;
}

}  // namespace

int Run(const std::vector<std::string>& args, Terminal& terminal) {
  Cli cli(terminal);
  return cli.Main(args);
}

}  // namespace zav::cli
