#include "cli/cli.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>

#include "cli/message.h"
#include "cli/options.h"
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

constexpr std::size_t kPasswordFileLimit = 64 * 1024;

// The help, a paragraph to a text so that each is translated on its own.
std::string Help() {
  // TRANSLATORS: The commands, options and SOURCE stay as they are; the
  // second line lines up with the first's "zav-cli".
  return Tr("Usage: zav-cli encrypt [options] SOURCE...\n"
            "       zav-cli decrypt [options] SOURCE...\n"
            "Protects files with a password (.zav) and restores them.\n") +
         "\n" + OptionsHelp() + "\n" +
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

// An output from its source's opening to its report. It is written on the
// calling thread, flushed to disk on a thread of its own while later ones
// are written, and renamed into place and reported in the order of the
// sources. A failure found on the way is reported in that order too.
struct Pending {
  const Job* job = nullptr;
  platform::AtomicOutput out;
  bool written = false;  // whole, and handed to be flushed
  std::uint64_t length = 0;
  int code = kExitOk;
  std::string message;  // for a failure
  // Set by the flushing thread, under Flushers' lock.
  bool flushed = false;
  bool flushFailed = false;
  std::error_code flushError;

  void Fail(int failure, std::string line) {
    code = failure;
    message = std::move(line);
    out.Discard();
  }
};

// A few threads that flush outputs while the calling thread writes the next
// ones: a disk takes many flushes at once in about the time of one. Started
// at the first output handed to them; where none can be started, each
// output is flushed by the thread that waits for it.
class Flushers {
 public:
  explicit Flushers(std::size_t threads) : wanted_(threads) {}
  ~Flushers() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Flushers(const Flushers&) = delete;
  Flushers& operator=(const Flushers&) = delete;

  void Flush(Pending& pending) {
    if (threads_.empty() && wanted_ > 0) Start();
    if (threads_.empty()) return;  // Wait flushes it
    bool idle = false;
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(&pending);
      idle = idle_ > 0;
    }
    // A thread that is busy takes the output when it is done: waking costs
    // more than many small outputs.
    if (idle) work_.notify_one();
  }
  bool Flushed(const Pending& pending) {
    const std::lock_guard lock(mutex_);
    return pending.flushed;
  }
  void Wait(Pending& pending) {
    std::unique_lock lock(mutex_);
    if (threads_.empty() && !pending.flushed) {
      lock.unlock();
      Run(pending);
      return;
    }
    ++waiting_;
    done_.wait(lock, [&] { return pending.flushed; });
    --waiting_;
  }

 private:
  void Start() {
    for (std::size_t i = 0; i < wanted_; ++i) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    wanted_ = 0;
  }
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      Pending& pending = *queue_.front();
      queue_.pop_front();
      lock.unlock();
      Run(pending);
      lock.lock();
    }
  }
  void Run(Pending& pending) {
    std::error_code error;
    const bool flushed = pending.out.Flush(error);
    bool waited = false;
    {
      const std::lock_guard lock(mutex_);
      pending.flushed = true;
      pending.flushFailed = !flushed;
      pending.flushError = error;
      waited = waiting_ > 0;
    }
    if (waited) done_.notify_all();
  }

  std::size_t wanted_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Pending*> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;     // threads waiting for work
  std::size_t waiting_ = 0;  // threads waiting for a flush
  bool stop_ = false;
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
  // A password that cannot be taken: a slip at the prompt or in the file,
  // not in the command line, so the help would not help.
  int Unusable(std::string_view problem) {
    terminal_.Error("zav-cli: " + std::string(problem) + "\n");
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
    terminal_.Error(IoLine(path, action, error));
    return kExitFailure;
  }
  // The platform's own reasons in the user's language; the system's in the
  // system's.
  static std::string Reason(const std::error_code& error) {
    if (error == std::errc::is_a_directory) return Tr("is a folder");
    if (error == std::errc::file_exists) return Tr("already exists (use --force to replace it)");
    if (error.category() == platform::FileCategory()) {
      switch (static_cast<platform::FileError>(error.value())) {
        case platform::FileError::kNotRegular:
          return Tr("not a regular file");
        case platform::FileError::kSymbolicLink:
          return Tr("is a symbolic link");
        case platform::FileError::kUnknownLength:
          // TRANSLATORS: A file of /proc, say, whose length reads as 0.
          return Tr("its length is not known (a system file)");
      }
    }
    return platform::ErrorMessage(error);
  }

  std::string IoLine(const Path& path, std::string_view action, const std::error_code& error) {
    return Line(path, std::string(action) + ": " + Reason(error));
  }

  std::optional<int> Overlap(const std::vector<Job>& jobs);
  void Refuse(Job& job, const Command& command);
  std::optional<int> ReadPassword(const Command& command, std::u16string& password);
  void Encrypt(Pending& pending, const std::string& keyText, const Command& command);
  void Decrypt(Pending& pending, const std::vector<std::string>& keyTexts, const Command& command);
  void Streamed(Pending& pending, format::Result result, platform::InputFile& in,
                const FileSource& source, const FileSink& sink);
  void Settle(bool all);
  void Report(int code, const std::string& message);
  void FlushFolders();
  format::ProgressFn Progress(const Command& command, const Path& source, std::uint64_t total);
  void EndProgress();

  Terminal& terminal_;
  const CanShow canShow_ = [this](char32_t c) { return terminal_.ErrorCanShow(c); };
  bool progressShown_ = false;
  // The folder of the last output that passed its check before the password.
  std::optional<Path> checkedFolder_;

  // Outputs between their writing and their report, in the order of the
  // sources: at most window_ of them, and kMostPendingBytes of their bytes
  // in the page cache, so that the flushes keep pace with the writes.
  static constexpr std::size_t kMostPending = 256;
  static constexpr std::uint64_t kMostPendingBytes = std::uint64_t{256} << 20;
  // A journalling file system commits the flushes that wait together in
  // one go: on ext4, 10,000 small outputs took 2.0 s on 4 threads and 1.0 s
  // on 16, where more gave nothing.
  static constexpr std::size_t kFlushingThreads = 16;
  format::StreamBlocks blocks_;
  std::deque<std::unique_ptr<Pending>> pending_;
  std::size_t window_ = 1;
  std::uint64_t pendingBytes_ = 0;
  std::optional<Flushers> flushers_;
  bool commandForce_ = false;
  platform::PendingFolders folders_;
  std::vector<const Job*> renamed_;  // since the folders were last flushed
  int status_ = kExitOk;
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
      return Unusable(Tr("no password entered"));
    }
    if (confirm) {
      if (!terminal_.ReadSecretLine(Tr("Repeat password: "), again)) {
        return Unusable(Tr("no password entered"));
      }
      if (again != utf8) {
        return Unusable(
            Tr("the passwords do not match; nothing was written, run the command again"));
      }
      if (utf8.empty()) {
        return Unusable(
            Tr("an empty password cannot protect a file; nothing was written, run the command "
               "again and type a password"));
      }
    }
  } else {
    return Usage(Tr("no terminal to ask for the password on; use --password-file"));
  }
  password = Utf8ToUtf16(utf8);
  if (confirm && password.empty()) {
    return Unusable(
        Tr("the first line of the password file is empty, and an empty password cannot protect "
           "a file"));
  }
  if (!keys::WithinLengthLimit(password)) {
    return Unusable(TrN("the password is over %d character", "the password is over %d characters",
                        keys::kMaxPasswordUnits, keys::kMaxPasswordUnits));
  }
  // The key is made from each character's code in the code page of the
  // protecting rule; the characters it lacks would all count alike, so such
  // a password would be one of many that open the file.
  if (confirm && !keys::CanProtect(password)) {
    const unsigned codePage = keys::ProtectingCodePage(keys::ThisSystem().codePage);
    return Unusable(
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

// After the payload has streamed: the outcome. The source is closed, as
// Windows does not replace a file that is still open and the source may be
// the output.
void Cli::Streamed(Pending& pending, format::Result result, platform::InputFile& in,
                   const FileSource& source, const FileSink& sink) {
  EndProgress();
  in.Close();
  const Job& job = *pending.job;
  switch (result) {
    case format::Result::kOk:
      pending.written = true;
      return;
    case format::Result::kWriteFailed:
      pending.Fail(kExitFailure, IoLine(job.output, Tr("cannot write"), sink.error));
      return;
    case format::Result::kLengthChanged:
      pending.Fail(kExitFailure, Line(job.source, Tr("the file changed while it was read")));
      return;
    default:
      pending.Fail(kExitFailure, IoLine(job.source, Tr("cannot read"), source.error));
      return;
  }
}

void Cli::Encrypt(Pending& pending, const std::string& keyText, const Command& command) {
  const Job& job = *pending.job;
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(job.source, error)) {
    pending.Fail(kExitFailure, IoLine(job.source, Tr("cannot open"), error));
    return;
  }
  if (in.size() == 0) {
    pending.Fail(kExitFailure, Line(job.source, Tr("the file is empty")));
    return;
  }
  platform::AtomicOutput& out = pending.out;
  if (!out.Create(job.output, error, in.permissions())) {
    pending.Fail(kExitFailure, IoLine(job.output, Tr("cannot create"), error));
    return;
  }

  FileSource source(in);
  FileSink sink(out);
  const auto length = static_cast<std::uint64_t>(in.size());
  pending.length = length + format::kPayloadOffset;
  out.ExpectLength(pending.length);
  const auto result = format::WriteProtected(source, length, sink, keyText,
                                             Progress(command, job.source, length), &blocks_);
  Streamed(pending, result, in, source, sink);
}

void Cli::Decrypt(Pending& pending, const std::vector<std::string>& keyTexts,
                  const Command& command) {
  const Job& job = *pending.job;
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(job.source, error)) {
    pending.Fail(kExitFailure, IoLine(job.source, Tr("cannot open"), error));
    return;
  }
  FileSource source(in);
  // The password's key text for this file is the one its check block takes.
  std::optional<StreamCipher> cipher;
  switch (format::OpenProtected(source, in.size(), keyTexts, cipher)) {
    case format::Result::kOk:
      break;
    case format::Result::kEmpty:
      pending.Fail(kExitFailure, Line(job.source, Tr("the file is empty")));
      return;
    case format::Result::kUnsupportedVersion:
      pending.Fail(kExitFailure,
                   Line(job.source, Tr("not a protected file of a supported version")));
      return;
    case format::Result::kTooShort:
      pending.Fail(kExitFailure, Line(job.source, Tr("too short to be a protected file")));
      return;
    case format::Result::kWrongPassword:
      pending.Fail(kExitWrongPassword, Line(job.source, Tr("wrong password")));
      return;
    case format::Result::kLengthChanged:
      pending.Fail(kExitFailure, Line(job.source, Tr("the file changed while it was read")));
      return;
    default:
      pending.Fail(kExitFailure, IoLine(job.source, Tr("cannot read"), source.error));
      return;
  }
  platform::AtomicOutput& out = pending.out;
  if (!out.Create(job.output, error, in.permissions())) {
    pending.Fail(kExitFailure, IoLine(job.output, Tr("cannot create"), error));
    return;
  }
  FileSink sink(out);
  const auto length = static_cast<std::uint64_t>(format::PayloadLength(in.size()));
  pending.length = length;
  out.ExpectLength(length);
  const auto result = format::TransformStream(source, length, sink, *cipher,
                                              Progress(command, job.source, length), &blocks_);
  Streamed(pending, result, in, source, sink);
}

// A failure in its turn: every earlier output is renamed by then, and its
// folder is flushed first, so that the messages and the status follow the
// order of the sources and no output is taken as done before it lasts.
void Cli::Report(int code, const std::string& message) {
  FlushFolders();
  terminal_.Error(message);
  if (status_ == kExitOk) status_ = code;
}

// The folders of the outputs renamed since the last flush, each flushed
// once; where one fails, each of those outputs is reported as not written.
void Cli::FlushFolders() {
  std::error_code error;
  if (!folders_.empty() && !folders_.Flush(error)) {
    for (const Job* job : renamed_) {
      terminal_.Error(IoLine(job->output, Tr("cannot write"), error));
      if (status_ == kExitOk) status_ = kExitFailure;
    }
  }
  renamed_.clear();
}

// Commits the outputs at the front that are flushed (all of them, waiting
// for each, with `all`, and as many as keep the rest within their bounds),
// and reports the failures among them, in the order of the sources.
void Cli::Settle(bool all) {
  while (!pending_.empty()) {
    Pending& front = *pending_.front();
    const bool over = pending_.size() > window_ || pendingBytes_ > kMostPendingBytes;
    if (front.written && !all && !over && !flushers_->Flushed(front)) break;
    const Job& job = *front.job;
    if (!front.written) {
      Report(front.code, front.message);
    } else {
      flushers_->Wait(front);
      pendingBytes_ -= front.length;
      // One folder's names are flushed together; a folder of its own for
      // outputs elsewhere (compared by name: at worst one flush more).
      if (!renamed_.empty() && renamed_.back()->output.parent_path() != job.output.parent_path()) {
        FlushFolders();
      }
      std::error_code error = front.flushError;
      if (front.flushFailed) {
        // A failed flush is not tried again: a second one may succeed
        // without the bytes the first could not write.
        front.out.Discard();
        Report(kExitFailure, IoLine(job.output, Tr("cannot write"), error));
      } else if (front.out.Commit(commandForce_, error, &folders_)) {
        renamed_.push_back(&job);
      } else {
        Report(kExitFailure, IoLine(job.output, Tr("cannot write"), error));
      }
    }
    pending_.pop_front();
  }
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
  platform::FolderIds folders;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (auto place = platform::PlaceOf(jobs[i].source, folders))
      names.push_back({std::move(*place), i, false});
    if (auto place = platform::PlaceOf(jobs[i].output, folders))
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
  if (!platform::CanOpen(job.source, error)) {
    job.refused = kExitFailure;
    job.refusal = Line(job.source, Tr("cannot open") + ": " + Reason(error));
    return;
  }
  bool exists = false;
  const Path folder = job.output.parent_path();
  if (!platform::CheckOutput(job.output, exists, error, checkedFolder_ == folder)) {
    job.refused = kExitFailure;
    job.refusal = Line(job.output, Tr("cannot write") + ": " + Reason(error));
  } else {
    checkedFolder_ = folder;
    if (exists && !command.force) {
      job.refused = kExitFailure;
      job.refusal = Line(job.output, Tr("cannot write") + ": " +
                                         Reason(std::make_error_code(std::errc::file_exists)));
    }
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

  // Many small files cost little more than their bytes: each is written as
  // it comes, the flushes of several run at once on their threads, and the
  // renames in one folder share one flush of it.
  commandForce_ = command.force;
  window_ = std::min(kMostPending, platform::OutputsOpenAtOnce(kMostPending));
  window_ = std::min(window_, platform::kMostPendingOutputs);
  flushers_.emplace(jobs.size() > 1 ? kFlushingThreads : 0);
  for (const Job& job : jobs) {
    auto pending = std::make_unique<Pending>();
    pending->job = &job;
    if (job.refused != kExitOk) {
      pending->code = job.refused;
      pending->message = job.refusal;
    } else if (command.encrypt) {
      Encrypt(*pending, keyTexts.at(0), command);
    } else {
      Decrypt(*pending, keyTexts, command);
    }
    if (pending->written) {
      pendingBytes_ += pending->length;
      flushers_->Flush(*pending);
    }
    pending_.push_back(std::move(pending));
    Settle(false);
  }
  Settle(true);
  FlushFolders();
  return status_;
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
  // Of the options only the help and the version come before the command.
  const Option* first = MatchOption(name).option;
  if (name == "help" || (first && first->id == OptionId::kHelp)) {
    command.action = Command::Action::kHelp;
    return command;
  }
  if (first && first->id == OptionId::kVersion) {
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
    const OptionMatch match = MatchOption(arg);
    if (!match.option) {
      if (arg == "-p" || arg.starts_with("--password")) {
        return refuse(
            Tr("passwords are not taken as arguments, where other users could see them; "
               "use --password-file"));
      }
      return refuse(Tr("unknown option '%s'", Printable(arg, canShow)));
    }
    const Option& option = *match.option;
    std::optional<std::string> value;
    if (!option.argument.empty()) {
      if (match.value) {
        value = std::string(*match.value);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      // Every option's value is a file name.
      if (!value || value->empty()) return refuse(Tr("%s needs a file name", CalledBy(option)));
    }
    switch (option.id) {
      case OptionId::kHelp:
        command.action = Command::Action::kHelp;
        return command;
      case OptionId::kVersion:
        command.action = Command::Action::kVersion;
        return command;
      case OptionId::kForce:
        command.force = true;
        break;
      case OptionId::kQuiet:
        command.quiet = true;
        break;
      case OptionId::kOutput:
        command.output = std::move(value);
        break;
      case OptionId::kPasswordFile:
        command.passwordFile = std::move(value);
        break;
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

namespace {

// Characters that change how a terminal shows what follows them: the C1
// controls (U+009B is the 8-bit CSI) and the controls of the bidirectional
// order, with which "txt.exe" reads as "exe.txt". The C0 controls and DEL
// are ASCII, shown by their bytes.
bool IsControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string& shown, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (value >> (4 * digits)) ++digits;
  while (digits-- > 0) shown.push_back(kHex[(value >> (4 * digits)) & 15]);
}

}  // namespace

std::string Printable(std::string_view text, const CanShow& canShow) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = FirstUtf8Sequence(text.substr(at));
    const std::string_view bytes = text.substr(at, sequence.length);
    at += sequence.length;
    const char32_t c = sequence.character;
    if (!sequence.valid) {
      for (const char byte : bytes) {
        shown += "\\x";
        AppendHex(shown, static_cast<unsigned char>(byte), 2);
      }
    } else if (c >= 0x20 && c < 0x7F) {
      shown += bytes;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x80) {
      shown += "\\x";
      AppendHex(shown, c, 2);
    } else if (IsControl(c) || (canShow && !canShow(c))) {
      shown += "\\u{";
      AppendHex(shown, c, 4);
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

std::ostream& operator<<(std::ostream& out, Command::Action value) {
  switch (value) {
    case Command::Action::kRun:
      return out << "Command::Action::kRun";
    case Command::Action::kHelp:
      return out << "Command::Action::kHelp";
    case Command::Action::kVersion:
      return out << "Command::Action::kVersion";
    case Command::Action::kUsage:
      return out << "Command::Action::kUsage";
  }
  return out << "Command::Action(" << static_cast<int>(value) << ")";
}

}  // namespace zav::cli
