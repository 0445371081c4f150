#include "cli/cli.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "cli/message.h"
#include "digest/codepage.h"
#include "digest/key_rules.h"
#include "format/protected_file.h"
#include "format/stream.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "version/version.h"

namespace zav::cli {
namespace {

using platform::Path;
using platform::PathForDisplay;

// The window's password boxes take at most this many UTF-16 units; a longer
// password would make files the window cannot open.
constexpr std::size_t kMaxPasswordUnits = 1000;
constexpr std::size_t kPasswordFileLimit = 64 * 1024;

// The help, a paragraph to a text so that each is translated on its own.
std::string Help() {
  // TRANSLATORS: The commands, options and SOURCE stay as they are; the
  // second line lines up with the first's "zav-cli".
  return Tr("Usage: zav-cli encrypt [options] SOURCE...\n"
            "       zav-cli decrypt [options] SOURCE...\n"
            "Protects files with a password (.zav) and restores them.\n") +
         "\n" +
         // TRANSLATORS: Options, their values and SOURCE stay as they are;
         // the descriptions start in the 27th column and lines end before
         // the 80th (a kana or kanji takes two).
         Tr("Options:\n"
            "  -o, --output OUT        write to OUT (one SOURCE only). By default encrypt\n"
            "                          writes SOURCE.zav and decrypt writes SOURCE without\n"
            "                          its .zav ending\n"
            "  -f, --force             replace an existing output\n"
            "      --password-file F   read the password from the first line of F\n"
            "                          (UTF-8; - reads standard input). Without it the\n"
            "                          password is asked on the terminal\n"
            "  -q, --quiet             no progress bar\n"
            "  -h, --help              show this help\n"
            "      --version           show the version\n") +
         "\n" +
         Tr("Several SOURCEs share one password. Outputs are written to a temporary\n"
            "file and renamed into place, so a failure never leaves a partial file.\n") +
         "\n" +
         // TRANSLATORS: Each status is its number, a space and its meaning.
         Tr("Exit status: 0 success, 1 failure, 2 usage error, 3 wrong password\n"
            "(the first failure decides when several files are given).\n") +
         "\n" +
         Tr("A .zav file hides its content from casual reading; it is not strong\n"
            "encryption and has no integrity check.\n");
}

struct Job {
  Path source;
  Path output;
  // A failure found before the password was asked, reported in its turn.
  int refused = kExitOk;
  std::string refusal;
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
  // The help or the version, which a full disk or a closed pipe fails.
  int Answer(std::string_view text) {
    if (terminal_.Output(text)) return kExitOk;
    terminal_.Error("zav-cli: " + Tr("cannot write to standard output") + "\n");
    return kExitFailure;
  }
  int Usage(std::string_view problem) {
    terminal_.Error("zav-cli: " + std::string(problem) + "\n" + Tr("Try 'zav-cli --help'.") + "\n");
    return kExitUsage;
  }
  // A name or an argument as the reader of standard error can be shown it.
  std::string Shown(std::string_view text) const { return Printable(text, canShow_); }
  std::string Line(const Path& path, std::string_view what) const {
    return "zav-cli: " + Shown(PathForDisplay(path)) + ": " + std::string(what) + "\n";
  }
  int Fail(int code, const Path& path, std::string_view what) {
    terminal_.Error(Line(path, what));
    return code;
  }
  int FailIo(const Path& path, std::string_view action, const std::error_code& error) {
    return Fail(kExitFailure, path, std::string(action) + ": " + Reason(error));
  }
  static std::string Reason(const std::error_code& error) {
    if (error == std::errc::is_a_directory) return Tr("is a folder");
    if (error == std::errc::file_exists) return Tr("already exists (use --force to replace it)");
    return platform::ErrorMessage(error);
  }

  std::optional<int> Overlap(const std::vector<Job>& jobs);
  void Refuse(Job& job, const Command& command);
  std::optional<int> ReadPassword(const Command& command, std::u16string& password);
  int Encrypt(const Job& job, const std::string& keyText, const Command& command);
  int Decrypt(const Job& job, const std::vector<std::string>& keyTexts, const Command& command);
  int Finish(const Job& job, format::Result result, platform::InputFile& in,
             const FileSource& source, platform::AtomicOutput& out, const FileSink& sink,
             const Command& command);
  format::ProgressFn Progress(const Command& command, const Path& source, std::uint64_t total);
  void EndProgress();

  Terminal& terminal_;
  const CanShow canShow_ = [this](char32_t c) { return terminal_.ErrorCanShow(c); };
  bool progressShown_ = false;
};

// Wipes the secret texts of a scope on every way out of it.
template <typename... Strings>
class WipeOnExit {
 public:
  explicit WipeOnExit(Strings&... secrets) : secrets_(secrets...) {}
  ~WipeOnExit() {
    std::apply([](auto&... secret) { (platform::Wipe(secret), ...); }, secrets_);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::tuple<Strings&...> secrets_;
};

std::optional<int> Cli::ReadPassword(const Command& command, std::u16string& password) {
  const bool confirm = command.encrypt;
  std::string utf8, again, data;
  WipeOnExit wipe(utf8, again, data);
  const bool fromStdin = command.passwordFile && *command.passwordFile == "-";
  if (command.passwordFile && !(fromStdin && terminal_.StdinIsTerminal())) {
    if (fromStdin) {
      data = terminal_.ReadStdinLine(kPasswordFileLimit);
    } else {
      const Path path = platform::PathFromArgument(*command.passwordFile);
      std::error_code error;
      bool othersCanRead = false;
      if (!platform::ReadFirstLine(path, kPasswordFileLimit, data, othersCanRead, error)) {
        return FailIo(path, Tr("cannot read the password file"), error);
      }
      if (othersCanRead) terminal_.Error(Line(path, Tr("warning: other users can read it")));
    }
    utf8 = PasswordFromLine(data);
  } else if (terminal_.StdinIsTerminal()) {
    // Also for "--password-file -" typed on a terminal: not echoed.
    if (!terminal_.ReadSecretLine(Tr("Password: "), utf8)) {
      return Usage(Tr("no password entered"));
    }
    if (confirm) {
      if (!terminal_.ReadSecretLine(Tr("Repeat password: "), again)) {
        return Usage(Tr("no password entered"));
      }
      if (again != utf8) return Usage(Tr("the passwords do not match"));
    }
  } else {
    return Usage(Tr("no terminal to ask for the password on; use --password-file"));
  }
  password = Utf8ToUtf16(utf8);
  if (confirm && password.empty()) return Usage(Tr("the password is empty"));
  if (password.size() > kMaxPasswordUnits) {
    return Usage(TrN("the password is over %d character", "the password is over %d characters",
                     kMaxPasswordUnits, kMaxPasswordUnits));
  }
  // The key is made from each character's code in the code page of the
  // protecting rule; the characters it lacks would all count alike, so such
  // a password would be one of many that open the file.
  if (confirm && !keys::CanProtect(password)) {
    const unsigned codePage = keys::ProtectingCodePage(keys::ThisSystem().codePage);
    return Usage(
        Tr("the password has characters that code page %d cannot hold (they would all count as "
           "'?'); choose another",
           codePage));
  }
  return std::nullopt;
}

format::ProgressFn Cli::Progress(const Command& command, const Path& source, std::uint64_t total) {
  if (command.quiet || !terminal_.StderrIsTerminal() || total == 0) return {};
  std::string name = Shown(PathForDisplay(source.filename()));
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
                const Command& command) {
  EndProgress();
  switch (result) {
    case format::Result::kOk:
      break;
    case format::Result::kWriteFailed:
      return FailIo(job.output, Tr("cannot write"), sink.error);
    case format::Result::kLengthChanged:
      return Fail(kExitFailure, job.source, Tr("the file changed while it was read"));
    default:
      return FailIo(job.source, Tr("cannot read"), source.error);
  }
  // Windows does not replace a file that is still open, and the source may be the output.
  in.Close();
  std::error_code error;
  if (!out.Commit(command.force, error)) return FailIo(job.output, Tr("cannot write"), error);
  return kExitOk;
}

int Cli::Encrypt(const Job& job, const std::string& keyText, const Command& command) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(job.source, error)) return FailIo(job.source, Tr("cannot open"), error);
  if (in.size() == 0) return Fail(kExitFailure, job.source, Tr("the file is empty"));
  platform::AtomicOutput out;
  if (!out.Create(job.output, error, in.permissions())) {
    return FailIo(job.output, Tr("cannot create"), error);
  }

  FileSource source(in);
  FileSink sink(out);
  const auto length = static_cast<std::uint64_t>(in.size());
  out.ExpectLength(length + format::kPayloadOffset);
  const auto result =
      format::WriteProtected(source, length, sink, keyText, Progress(command, job.source, length));
  return Finish(job, result, in, source, out, sink, command);
}

int Cli::Decrypt(const Job& job, const std::vector<std::string>& keyTexts, const Command& command) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(job.source, error)) return FailIo(job.source, Tr("cannot open"), error);
  FileSource source(in);
  // The password's key text for this file is the one its check block takes.
  std::optional<StreamCipher> cipher;
  switch (format::OpenProtected(source, in.size(), keyTexts, cipher)) {
    case format::Result::kOk:
      break;
    case format::Result::kEmpty:
      return Fail(kExitFailure, job.source, Tr("the file is empty"));
    case format::Result::kUnsupportedVersion:
      return Fail(kExitFailure, job.source, Tr("not a protected file of a supported version"));
    case format::Result::kTooShort:
      return Fail(kExitFailure, job.source, Tr("too short to be a protected file"));
    case format::Result::kWrongPassword:
      return Fail(kExitWrongPassword, job.source, Tr("wrong password"));
    case format::Result::kLengthChanged:
      return Fail(kExitFailure, job.source, Tr("the file changed while it was read"));
    default:
      return FailIo(job.source, Tr("cannot read"), source.error);
  }
  platform::AtomicOutput out;
  if (!out.Create(job.output, error, in.permissions())) {
    return FailIo(job.output, Tr("cannot create"), error);
  }
  FileSink sink(out);
  const auto length = static_cast<std::uint64_t>(format::PayloadLength(in.size()));
  out.ExpectLength(length);
  const auto result =
      format::TransformStream(source, length, sink, *cipher, Progress(command, job.source, length));
  return Finish(job, result, in, source, out, sink, command);
}

// One command that wrote an output another of its jobs reads, or two jobs
// onto one output, would lose data. Compared by the places the names put
// files (which no path length defeats), sorted, so that a command of
// thousands of sources takes no longer to check than to list.
std::optional<int> Cli::Overlap(const std::vector<Job>& jobs) {
  struct Named {
    platform::Place place;
    std::size_t job;
    bool output;
  };
  std::vector<Named> names;
  names.reserve(2 * jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (auto place = platform::PlaceOf(jobs[i].source))
      names.push_back({std::move(*place), i, false});
    if (auto place = platform::PlaceOf(jobs[i].output))
      names.push_back({std::move(*place), i, true});
  }
  std::sort(names.begin(), names.end(),
            [](const Named& a, const Named& b) { return a.place < b.place; });
  // The first job (in the order of the sources) whose output meets another
  // job's source or output.
  std::optional<std::size_t> first;
  bool readAsSource = false;
  for (auto run = names.begin(); run != names.end();) {
    const auto end =
        std::find_if(run, names.end(), [&](const Named& n) { return n.place != run->place; });
    std::size_t outputs = 0, sources = 0, sourceJob = 0;
    for (auto n = run; n != end; ++n) {
      if (n->output) {
        ++outputs;
      } else {
        ++sources;
        sourceJob = n->job;
      }
    }
    for (auto n = run; n != end; ++n) {
      const bool anotherSource = sources > 1 || (sources == 1 && sourceJob != n->job);
      if (n->output && (anotherSource || outputs > 1) && (!first || n->job < *first)) {
        first = n->job;
        readAsSource = anotherSource;
      }
    }
    run = end;
  }
  if (!first) return std::nullopt;
  const std::string output = Shown(PathForDisplay(jobs[*first].output));
  if (readAsSource) {
    // TRANSLATORS: The first name is the output, the second its source.
    return Usage(Tr("%s would be written as the output of %s and read as a source", output,
                    Shown(PathForDisplay(jobs[*first].source))));
  }
  return Usage(Tr("%s would be written as the output of two sources", output));
}

// What can be refused without the password: a source that cannot be opened,
// an output that may not be written.
void Cli::Refuse(Job& job, const Command& command) {
  std::error_code error;
  {
    platform::InputFile in;
    if (!in.Open(job.source, error)) {
      job.refused = kExitFailure;
      job.refusal = Line(job.source, Tr("cannot open") + ": " + Reason(error));
      return;
    }
  }
  bool exists = false;
  if (!platform::CheckOutput(job.output, exists, error)) {
    job.refused = kExitFailure;
    job.refusal = Line(job.output, Tr("cannot write") + ": " + Reason(error));
  } else if (exists && !command.force) {
    job.refused = kExitFailure;
    job.refusal = Line(job.output, Tr("cannot write") + ": " +
                                       Reason(std::make_error_code(std::errc::file_exists)));
  }
}

int Cli::Main(const std::vector<std::string>& args) {
  const Command command = ParseArguments(args, canShow_);
  switch (command.action) {
    case Command::Action::kUsage:
      return Usage(command.problem);
    case Command::Action::kHelp:
      return Answer(Help());
    case Command::Action::kVersion:
      return Answer("zav-cli " + std::string(version::kText) + "\n");
    case Command::Action::kRun:
      break;
  }

  std::vector<Job> jobs;
  for (const std::string& arg : command.sources) {
    Job job;
    job.source = platform::PathFromArgument(arg);
    if (command.output) {
      job.output = platform::PathFromArgument(*command.output);
    } else if (command.encrypt) {
      job.output = platform::PathFromArgument(arg + ".zav");
    } else if (!format::HasProtectedFileName(std::string_view(arg))) {
      return Usage(Tr("cannot tell the output name of '%s' (no .zav ending); use -o", Shown(arg)));
    } else if (arg.size() == 4 || arg[arg.size() - 5] == '/' || arg[arg.size() - 5] == '\\') {
      return Usage(
          Tr("cannot tell the output name of '%s' (the name is only the .zav ending); use -o",
             Shown(arg)));
    } else {
      job.output = platform::PathFromArgument(arg.substr(0, arg.size() - 4));
    }
    jobs.push_back(std::move(job));
  }
  if (const auto code = Overlap(jobs)) return *code;

  // What can be refused without the password is found before asking for it,
  // and reported in the order of the sources.
  for (Job& job : jobs) Refuse(job, command);
  const bool anyReady =
      std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.refused == kExitOk; });

  // One key text protects; a stored file opens with the first of the
  // password's key texts (made elsewhere, or by earlier builds) that it takes.
  std::vector<std::string> keyTexts;
  const struct WipeKeys {
    std::vector<std::string>& keys;
    ~WipeKeys() {
      for (std::string& key : keys) platform::Wipe(key);
    }
  } wipeKeys{keyTexts};
  if (anyReady) {
    std::u16string password;
    WipeOnExit wipePassword(password);
    if (const auto code = ReadPassword(command, password)) return *code;
    if (!command.encrypt) {
      keyTexts = keys::RestoringKeyTexts(password);
    } else if (std::optional<std::string> key = keys::ProtectingKeyText(password)) {
      keyTexts.push_back(std::move(*key));
    }
  }

  // What power losses left of earlier outputs goes first, each folder
  // looked through once.
  std::vector<Path> outputs;
  for (const Job& job : jobs) {
    if (job.refused == kExitOk) outputs.push_back(job.output);
  }
  platform::RemoveStaleTemporaries(outputs);

  int status = kExitOk;
  for (const Job& job : jobs) {
    int code = job.refused;
    if (code != kExitOk) {
      terminal_.Error(job.refusal);
    } else if (command.encrypt) {
      code = Encrypt(job, keyTexts.at(0), command);
    } else {
      code = Decrypt(job, keyTexts, command);
    }
    if (status == kExitOk) status = code;
  }
  return status;
}

}  // namespace

Command ParseArguments(const std::vector<std::string>& args, const CanShow& canShow) {
  Command command;
  const auto refuse = [&command](std::string problem) {
    command.action = Command::Action::kUsage;
    command.problem = std::move(problem);
    return command;
  };
  if (args.empty()) return refuse(Tr("missing command (encrypt or decrypt)"));
  const std::string& name = args[0];
  if (name == "-h" || name == "--help" || name == "help") {
    command.action = Command::Action::kHelp;
    return command;
  }
  if (name == "--version") {
    command.action = Command::Action::kVersion;
    return command;
  }
  if (name == "encrypt") {
    command.encrypt = true;
  } else if (name == "decrypt") {
    command.encrypt = false;
  } else {
    return refuse(Tr("unknown command '%s'", Printable(name, canShow)));
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      command.sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto value = [&](std::string_view option) -> std::optional<std::string> {
      const std::string prefix = std::string(option) + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "-h" || arg == "--help") {
      command.action = Command::Action::kHelp;
      return command;
    } else if (arg == "--version") {
      command.action = Command::Action::kVersion;
      return command;
    } else if (arg == "-f" || arg == "--force") {
      command.force = true;
    } else if (arg == "-q" || arg == "--quiet") {
      command.quiet = true;
    } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
      command.output = value("--output");
      if (!command.output || command.output->empty()) return refuse(Tr("-o needs a file name"));
    } else if (arg == "--password-file" || arg.rfind("--password-file=", 0) == 0) {
      command.passwordFile = value("--password-file");
      if (!command.passwordFile || command.passwordFile->empty()) {
        return refuse(Tr("--password-file needs a file name"));
      }
    } else if (arg == "-p" || arg.rfind("--password", 0) == 0) {
      return refuse(
          Tr("passwords are not taken as arguments, where other users could see them; "
             "use --password-file"));
    } else {
      return refuse(Tr("unknown option '%s'", Printable(arg, canShow)));
    }
  }
  if (command.sources.empty()) return refuse(Tr("no SOURCE given"));
  if (command.output && command.sources.size() > 1) return refuse(Tr("-o takes one SOURCE only"));
  command.action = Command::Action::kRun;
  return command;
}

std::string PasswordFromLine(std::string_view data) {
  std::string_view line = data.substr(0, data.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a byte order mark is not typed
  return std::string(line);
}

std::string Printable(std::string_view text, const CanShow& canShow) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = FirstUtf8Sequence(text.substr(at));
    const std::string_view bytes = text.substr(at, sequence.length);
    at += sequence.length;
    const char32_t c = sequence.character;
    if (!sequence.valid || (c >= 0x20 && c < 0x7F)) {
      shown += bytes;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x80) {
      shown += "\\x";
      shown.push_back(kHex[c >> 4]);
      shown.push_back(kHex[c & 15]);
    } else if (canShow && !canShow(c)) {
      shown += "\\u{";
      int digits = 4;
      while (c >> (4 * digits)) ++digits;
      while (digits-- > 0) shown.push_back(kHex[(c >> (4 * digits)) & 15]);
      shown += "}";
    } else {
      shown += bytes;
    }
  }
  return shown;
}

int Run(const std::vector<std::string>& args, Terminal& terminal) {
  Cli cli(terminal);
  return cli.Main(args);
}

}  // namespace zav::cli
