#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/cli.h"
#include "digest/md5.h"
#include "format/stream.h"
#include "platform/file.h"
#include "testing/bytes.h"
#include "testing/file_size_limit.h"
#include "testing/golden.h"
#include "testing/scratch_folder.h"
#include "version/version.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#endif

namespace zav::cli {
namespace {

namespace fs = std::filesystem;

class FakeTerminal : public Terminal {
 public:
  // Answers for both standard input and standard error, so setting it allows password prompts and
  // the progress bar together.
  bool terminal = false;
  std::deque<std::string> typed;  // lines typed at the prompts
  std::string stdinData;
  std::string err, out;
  std::vector<std::string> prompts;

  bool StdinIsTerminal() override { return terminal; }
  bool StderrIsTerminal() override { return terminal; }
  bool ReadSecretLine(std::string_view prompt, std::string& line) override {
    prompts.emplace_back(prompt);
    if (typed.empty()) return false;
    line = typed.front();
    typed.pop_front();
    return true;
  }
  std::string ReadStdinLine(std::size_t limit) override {
    return stdinData.substr(0, std::min(limit, stdinData.find('\n') + 1));
  }
  void Error(std::string_view text) override { err += text; }
  bool ErrorCanShow(char32_t character) override { return !canShow || canShow(character); }
  CanShow canShow;  // none: every character
  bool Output(std::string_view text) override {
    out += text;
    return outputWorks;
  }
  bool outputWorks = true;  // false: as on a full disk
};

// GoogleTest builds a new fixture for every test, so the terminal starts empty each time. Once
// PutPassword or RunWith has been called, the folder also holds "pw", which the Entries() counts
// have to include.
class CliTest : public test::ScratchFolder {
 protected:
  // Paths as the tool takes them: UTF-8 (on Windows, where the system's
  // names are UTF-16, too).
  std::string P(const std::string& name) const {
    return platform::PathForDisplay(folder() / platform::PathFromArgument(name));
  }
  // Truncates an existing file rather than making a new one, so its mode and hard links stay. The
  // temporary stream closes at the end of the statement, before the tool opens the file.
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(platform::PathFromArgument(path), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a test that expects no output checks
  // with fs::exists instead.
  static std::string Get(const std::string& path) {
    std::ifstream in(platform::PathFromArgument(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The bytes of one test data file. test::Golden, used further down, gives a record with the
  // password and both forms of the contents.
  static std::string Golden(const std::string& name) { return TestData(name); }
  // A password file only its owner can read, as it should be.
  void PutPassword(const std::string& password) const {
    // An empty password becomes a file holding a lone line end, which is how the empty password is
    // passed to the tool.
    Put(P("pw"), password + "\n");
    fs::permissions(platform::PathFromArgument(P("pw")),
                    fs::perms::owner_read | fs::perms::owner_write);
  }
  // Runs the tool with the password in a file of its own.
  int RunWith(const std::string& password, std::vector<std::string> args) {
    PutPassword(password);
    // Options go after the action word, so args must not be empty: {"encrypt", "f"} becomes
    // {"encrypt", "--password-file", "<folder>/pw", "f"}.
    args.insert(args.begin() + 1, {"--password-file", P("pw")});
    return cli::Run(args, term_);
  }

  FakeTerminal term_;
};

TEST_F(CliTest, EncryptWritesTheGoldenBytesAndDecryptRestoresThem) {
  Put(P("ascii.txt"), Golden("ascii.txt"));
  ASSERT_EQ(kExitOk, RunWith("correct horse", {"encrypt", P("ascii.txt")})) << term_.err;
  EXPECT_BYTES_EQ(Golden("ascii.txt.zav"), Get(P("ascii.txt.zav")));

  Put(P("japanese.txt.ZAV"), Golden("japanese.txt.zav"));
  ASSERT_EQ(kExitOk, RunWith("秘密のﾊﾟｽﾜｰﾄﾞ", {"decrypt", P("japanese.txt.ZAV")})) << term_.err;
  EXPECT_BYTES_EQ(Golden("japanese.txt"), Get(P("japanese.txt")));
  EXPECT_TRUE(term_.err.empty()) << term_.err;
}

TEST_F(CliTest, ExitCodesAndMessages) {
  Put(P("empty"), "");
  // The length is passed because the bytes contain zeros, and a string made from the bare literal
  // would end at the first one.
  Put(P("short.zav"), std::string("\x01\x00\xA2\x00", 4));
  Put(P("v2.zav"), std::string("\x02\x00") + std::string(40, 'x'));
  Put(P("good.zav"), Golden("ascii.txt.zav"));
  fs::create_directories(P("folder.zav"));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Messages are matched by a part of their text, since the full line also has the scratch
  // folder's path. The empty file is decrypted with -o because its name has no .zav ending, which
  // would otherwise be a usage error.
  const Case cases[] = {
      {{"encrypt", P("missing")}, kExitFailure, "missing: cannot open"},
      {{"encrypt", P("empty")}, kExitFailure, "empty: the file is empty"},
      {{"decrypt", "-o", P("out"), P("empty")}, kExitFailure, "the file is empty"},
      {{"decrypt", P("short.zav")}, kExitFailure, "too short to be a protected file"},
      {{"decrypt", P("v2.zav")}, kExitFailure, "not a protected file of a supported version"},
      {{"decrypt", P("good.zav")}, kExitWrongPassword, "good.zav: wrong password"},
      {{"decrypt", P("folder.zav")}, kExitFailure, "folder.zav: cannot open: is a folder"},
  };
  for (const auto& c : cases) {
    term_.err.clear();
    EXPECT_EQ(c.code, RunWith("not it", c.args)) << c.args.back();
    EXPECT_NE(std::string::npos, term_.err.find(c.message)) << term_.err;
    // One failure gives exactly one line, so a second report of the same problem fails here.
    EXPECT_EQ(1u, std::count(term_.err.begin(), term_.err.end(), '\n')) << term_.err;
  }
  // Nothing was written for any of them.
  EXPECT_EQ(6u, Entries());
}

TEST_F(CliTest, UsageErrors) {
  Put(P("a"), "x");
  // These go straight to Run, because the password file that RunWith adds would hide the case
  // without any password source. Passwords given as arguments are refused in both spellings,
  // "--password x" and "--password=x".
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"scramble", P("a")},
      {"encrypt"},
      {"encrypt", "--bogus", P("a")},
      {"encrypt", "-o", P("o"), P("a"), P("a")},
      {"encrypt", "--password", "secret", P("a")},
      {"encrypt", "--password=secret", P("a")},
      {"encrypt", P("a")},  // no terminal and no password file
      {"decrypt", P("a")},  // no .zav ending and no -o
  };
  for (const auto& args : cases) {
    term_.err.clear();
    EXPECT_EQ(kExitUsage, cli::Run(args, term_)) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(term_.err.empty());
  }
  // A name that is the ending alone leaves no name for the output.
  struct Named {
    std::string source, reason;
  };
  // The two names that are just an ending are refused by their spelling: neither file exists, yet
  // the answer is a usage error and not "cannot open".
  for (const Named& n :
       {Named{P("a"), "(no .zav ending)"}, Named{".zav", "(the name is only the .zav ending)"},
        Named{P(".ZAV"), "(the name is only the .zav ending)"}}) {
    term_.err.clear();
    EXPECT_EQ(kExitUsage, cli::Run({"decrypt", n.source}, term_)) << n.source;
    EXPECT_NE(std::string::npos, term_.err.find(n.reason + "; use -o")) << term_.err;
  }
  // Still just "a": nothing was written, and no password file was made as RunWith is not used
  // here.
  EXPECT_EQ(1u, Entries());
}

TEST_F(CliTest, HelpAndVersion) {
  EXPECT_EQ(kExitOk, cli::Run({"--version"}, term_));
  EXPECT_EQ("zav-cli " + std::string(version::kText) + "\n", term_.out);
  term_.out.clear();
  // Help is given even after an action with no sources, which would be a usage error by itself.
  EXPECT_EQ(kExitOk, cli::Run({"decrypt", "--help"}, term_));
  EXPECT_NE(std::string::npos, term_.out.find("--password-file"));
  EXPECT_TRUE(term_.err.empty());
  // Not written (a full disk, a closed pipe): a failure, and said so.
  term_.outputWorks = false;
  // The fake collects the text but reports failure, so the exit code has to come from Output's
  // result.
  for (const char* asked : {"--help", "--version"}) {
    term_.err.clear();
    EXPECT_EQ(kExitFailure, cli::Run({asked}, term_)) << asked;
    EXPECT_EQ("zav-cli: cannot write to standard output\n", term_.err) << asked;
  }
}

// Each form of each option, as the help lists them: a short form takes its
// value from the next argument, a long one from there or after "=".
TEST(ParseArguments, EachFormOfEachOption) {
  using Args = std::vector<std::string>;
  using Name = std::optional<std::string>;
  struct Run {
    Args args;
    bool force, quiet;
    Name output, passwordFile;
    Args sources;
  };
  const Run runs[] = {
      {{"encrypt", "-o", "x", "a"}, false, false, "x", {}, {"a"}},
      {{"encrypt", "--output", "x", "a"}, false, false, "x", {}, {"a"}},
      {{"encrypt", "--output=x", "a"}, false, false, "x", {}, {"a"}},
      // A value is taken whatever it looks like.
      {{"encrypt", "--output=-f", "a"}, false, false, "-f", {}, {"a"}},
      {{"decrypt", "-o", "-f", "a"}, false, false, "-f", {}, {"a"}},
      {{"encrypt", "--password-file", "-", "a"}, false, false, {}, "-", {"a"}},
      {{"encrypt", "--password-file=p=q", "a"}, false, false, {}, "p=q", {"a"}},
      {{"decrypt", "a", "-f", "b", "--quiet"}, true, true, {}, {}, {"a", "b"}},
      {{"decrypt", "--force", "-q", "a"}, true, true, {}, {}, {"a"}},
      {{"encrypt", "--", "-f", "--help"}, false, false, {}, {}, {"-f", "--help"}},
      {{"encrypt", "-", ""}, false, false, {}, {}, {"-", ""}},
  };
  for (const Run& r : runs) {
    const std::string row = ::testing::PrintToString(r.args);
    const Command command = ParseArguments(r.args);
    ASSERT_EQ(Command::Action::kRun, command.action) << row << ": " << command.problem;
    EXPECT_EQ(r.args[0] == "encrypt", command.encrypt) << row;
    EXPECT_EQ(r.force, command.force) << row;
    EXPECT_EQ(r.quiet, command.quiet) << row;
    EXPECT_EQ(r.output, command.output) << row;
    EXPECT_EQ(r.passwordFile, command.passwordFile) << row;
    EXPECT_EQ(r.sources, command.sources) << row;
  }

  const std::string noPasswords =
      "passwords are not taken as arguments, where other users could see them; use "
      "--password-file";
  struct Other {
    Args args;
    Command::Action action;
    std::string problem;
  };
  using Action = Command::Action;
  const Other others[] = {
      {{"decrypt", "a", "--help", "--bogus"}, Action::kHelp, ""},
      {{"encrypt", "-h"}, Action::kHelp, ""},
      {{"encrypt", "--version", "-h"}, Action::kVersion, ""},
      {{"help"}, Action::kHelp, ""},
      {{"-h", "whatever"}, Action::kHelp, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      // Values missing or empty, in every form.
      {{"encrypt", "a", "-o"}, Action::kUsage, "-o needs a file name"},
      {{"encrypt", "--output", "", "a"}, Action::kUsage, "-o needs a file name"},
      {{"encrypt", "--output=", "a"}, Action::kUsage, "-o needs a file name"},
      {{"encrypt", "a", "--password-file"}, Action::kUsage, "--password-file needs a file name"},
      {{"encrypt", "--password-file=", "a"}, Action::kUsage, "--password-file needs a file name"},
      // Forms that are none of an option's.
      {{"encrypt", "--force=yes", "a"}, Action::kUsage, "unknown option '--force=yes'"},
      {{"encrypt", "-o=x", "a"}, Action::kUsage, "unknown option '-o=x'"},
      {{"encrypt", "-fq", "a"}, Action::kUsage, "unknown option '-fq'"},
      {{"encrypt", "--out", "x", "a"}, Action::kUsage, "unknown option '--out'"},
      {{"encrypt", "--Output", "x", "a"}, Action::kUsage, "unknown option '--Output'"},
      {{"-o", "x", "encrypt", "a"}, Action::kUsage, "unknown command '-o'"},
      {{"--help=x"}, Action::kUsage, "unknown command '--help=x'"},
      {{"encrypt", "-p", "a"}, Action::kUsage, noPasswords},
      {{"encrypt", "--password", "a"}, Action::kUsage, noPasswords},
      {{"encrypt", "--password-filed", "a"}, Action::kUsage, noPasswords},
      {{"encrypt", "-o", "x", "a", "b"}, Action::kUsage, "-o takes one SOURCE only"},
      {{"decrypt", "-f"}, Action::kUsage, "no SOURCE given"},
  };
  for (const Other& o : others) {
    const std::string row = ::testing::PrintToString(o.args);
    const Command command = ParseArguments(o.args);
    EXPECT_EQ(o.action, command.action) << row << ": " << command.problem;
    EXPECT_EQ(o.problem, command.problem) << row;
  }
}

TEST_F(CliTest, ExistingOutputNeedsForce) {
  Put(P("a"), "new content");
  Put(P("a.zav"), "an older, longer file that must survive");
  EXPECT_EQ(kExitFailure, RunWith("pw", {"encrypt", P("a")}));
  EXPECT_NE(std::string::npos, term_.err.find("use --force"));
  EXPECT_BYTES_EQ("an older, longer file that must survive", Get(P("a.zav")));

  ASSERT_EQ(kExitOk, RunWith("pw", {"encrypt", "--force", P("a")}));
  EXPECT_EQ(36u + 11u, Get(P("a.zav")).size());  // replaced whole
  fs::remove(P("a"));
  ASSERT_EQ(kExitOk, RunWith("pw", {"decrypt", P("a.zav")}));
  EXPECT_BYTES_EQ("new content", Get(P("a")));
}

TEST_F(CliTest, PasswordFileForms) {
  Put(P("plain"), "data");
  ASSERT_EQ(kExitOk, RunWith("pw", {"encrypt", "-o", P("ref.zav"), P("plain")}));
  struct Case {
    const char* what;
    std::string fileContent;
  };
  const Case cases[] = {
      {"LF", "pw\nsecond line"},
      {"CRLF", "pw\r\n"},
      {"no line end", "pw"},
      {"byte order mark", "\xEF\xBB\xBFpw\n"},
  };
  for (const auto& c : cases) {
    Put(P("pwfile"), c.fileContent);
    fs::remove(P("out"));
    EXPECT_EQ(kExitOk,
              cli::Run({"decrypt", "--password-file=" + P("pwfile"), "-o", P("out"), P("ref.zav")},
                       term_))
        << c.what << term_.err;
    EXPECT_BYTES_EQ("data", Get(P("out"))) << c.what;
  }
  term_.stdinData = "pw\r\nignored";
  fs::remove(P("out"));
  EXPECT_EQ(kExitOk,
            cli::Run({"decrypt", "--password-file", "-", "-o", P("out"), P("ref.zav")}, term_));
  EXPECT_BYTES_EQ("data", Get(P("out")));

  // A trailing blank is part of the password.
  Put(P("pwfile"), "pw \n");
  EXPECT_EQ(
      kExitWrongPassword,
      cli::Run({"decrypt", "--password-file", P("pwfile"), "-o", P("x"), P("ref.zav")}, term_));
}

TEST_F(CliTest, EmptyPasswordOnlyForDecryption) {
  Put(P("plain"), "data");
  EXPECT_EQ(kExitUsage, RunWith("", {"encrypt", P("plain")}));
  EXPECT_FALSE(fs::exists(P("plain.zav")));

  // A file protected with the empty password (the window allows it to be typed
  // when restoring, so files made elsewhere with it must open).
  {
    std::ofstream out(P("e.zav"), std::ios::binary);
    const std::string key = KeyText(u"");
    class Src : public format::ByteSource {
     public:
      std::int64_t Read(std::span<std::uint8_t> b) override {
        if (done_) return 0;
        done_ = true;
        b[0] = 'Z';
        return 1;
      }
      bool done_ = false;
    } src;
    class Sink : public format::ByteSink {
     public:
      explicit Sink(std::ofstream& o) : o_(o) {}
      bool Write(std::span<const std::uint8_t> b) override {
        o_.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return true;
      }
      std::ofstream& o_;
    } sink(out);
    ASSERT_EQ(format::Result::kOk, format::WriteProtected(src, 1, sink, key));
  }
  ASSERT_EQ(kExitOk, RunWith("", {"decrypt", P("e.zav")})) << term_.err;
  EXPECT_BYTES_EQ("Z", Get(P("e")));
}

TEST_F(CliTest, TerminalPrompts) {
  Put(P("plain"), "data");
  term_.terminal = true;
  term_.typed = {"secret", "secreT"};
  EXPECT_EQ(kExitUsage, cli::Run({"encrypt", P("plain")}, term_));
  EXPECT_NE(std::string::npos, term_.err.find("do not match"));
  EXPECT_FALSE(fs::exists(P("plain.zav")));

  term_.typed = {"secret", "secret"};
  EXPECT_EQ(kExitOk, cli::Run({"encrypt", P("plain")}, term_));
  term_.prompts.clear();
  term_.typed = {"secret"};
  EXPECT_EQ(kExitOk, cli::Run({"decrypt", "-q", "-o", P("back"), P("plain.zav")}, term_));
  EXPECT_EQ(std::vector<std::string>{"Password: "}, term_.prompts);  // asked once to restore
  EXPECT_BYTES_EQ("data", Get(P("back")));
}

// A password that cannot be taken is a slip at the prompt or in the file:
// the message says what to do, with no pointer to the help, which is about
// the command line; the status stays that of a usage error.
TEST_F(CliTest, PasswordSlipsSayWhatToDoWithoutPointingAtTheHelp) {
  Put(P("plain"), "data");
  const std::string codePage = std::to_string(test::CodePage());
  struct Case {
    const char* what;
    std::deque<std::string> typed;  // on a terminal
    std::optional<std::string> file;
    std::string err;
  };
  const Case cases[] = {
      {"mistyped confirmation",
       {"secret", "secreT"},
       {},
       "zav-cli: the passwords do not match; nothing was written, run the command again\n"},
      {"confirmation only",
       {"", "secret"},
       {},
       "zav-cli: the passwords do not match; "
       "nothing was written, run the command again\n"},
      {"empty twice",
       {"", ""},
       {},
       "zav-cli: an empty password cannot protect a file; nothing was written, run the command "
       "again and type a password\n"},
      {"input ended at the prompt", {}, {}, "zav-cli: no password entered\n"},
      {"input ended at the confirmation", {"secret"}, {}, "zav-cli: no password entered\n"},
      {"empty first line",
       {},
       "\nsecond line\n",
       "zav-cli: the first line of the password file is empty, and an empty password cannot "
       "protect a file\n"},
      {"too long", {}, std::string(1001, 'k'), "zav-cli: the password is over 1000 characters\n"},
      {"no codes",
       {},
       "\U0001F511",
       "zav-cli: the password has characters that code page " + codePage +
           " cannot hold (they would all count as '?'); choose another\n"},
  };
  for (const Case& c : cases) {
    term_.err.clear();
    term_.terminal = !c.file;
    term_.typed = c.typed;
    std::vector<std::string> args = {"encrypt", P("plain")};
    if (c.file) {
      PutPassword(*c.file);
      args.insert(args.begin() + 1, {"--password-file", P("pw")});
    }
    EXPECT_EQ(kExitUsage, cli::Run(args, term_)) << c.what;
    EXPECT_EQ(c.err, term_.err) << c.what;
    EXPECT_FALSE(fs::exists(P("plain.zav"))) << c.what;
  }
  // Without a terminal or a password file the command line is at fault.
  term_.err.clear();
  term_.terminal = false;
  EXPECT_EQ(kExitUsage, cli::Run({"encrypt", P("plain")}, term_));
  EXPECT_EQ(
      "zav-cli: no terminal to ask for the password on; use --password-file\n"
      "Try 'zav-cli --help'.\n",
      term_.err);
}

// The same terminal serves both runs, so the missing output of the second is due to --quiet.
// Prompts are collected apart from err and do not disturb the check for emptiness.
TEST_F(CliTest, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  Put(P("plain"), std::string(3 << 20, 'x'));
  term_.terminal = true;
  term_.typed = {"pw", "pw"};
  ASSERT_EQ(kExitOk, cli::Run({"encrypt", P("plain")}, term_));
  EXPECT_NE(std::string::npos, term_.err.find("100%"));
  term_.err.clear();
  term_.typed = {"pw"};
  // The source from the first run is still there, so -f is needed to restore over it.
  ASSERT_EQ(kExitOk, cli::Run({"decrypt", "--quiet", "-f", P("plain.zav")}, term_));
  EXPECT_TRUE(term_.err.empty()) << term_.err;
}

TEST_F(CliTest, WrongPasswordOntoItselfKeepsTheOriginal) {
  Put(P("x.zav"), Golden("ascii.txt.zav"));
  EXPECT_EQ(kExitWrongPassword, RunWith("nope", {"decrypt", "-f", "-o", P("x.zav"), P("x.zav")}));
  EXPECT_BYTES_EQ(Golden("ascii.txt.zav"), Get(P("x.zav")));
  EXPECT_EQ(2u, Entries());  // x.zav and the password file, no temporary

  ASSERT_EQ(kExitOk, RunWith("correct horse", {"decrypt", "-f", "-o", P("x.zav"), P("x.zav")}));
  EXPECT_BYTES_EQ(Golden("ascii.txt"), Get(P("x.zav")));
}

TEST_F(CliTest, EncryptOntoItself) {
  Put(P("doc"), "original");
  EXPECT_EQ(kExitFailure, RunWith("pw", {"encrypt", "-o", P("doc"), P("doc")}));  // exists
  EXPECT_BYTES_EQ("original", Get(P("doc")));
  ASSERT_EQ(kExitOk, RunWith("pw", {"encrypt", "-f", "-o", P("doc"), P("doc")}));
  ASSERT_EQ(kExitOk, RunWith("pw", {"decrypt", "-f", "-o", P("doc"), P("doc")}));
  EXPECT_BYTES_EQ("original", Get(P("doc")));
}

TEST_F(CliTest, SeveralSourcesShareOnePasswordAndTheFirstFailureDecides) {
  Put(P("a"), "A");
  Put(P("c"), "C");
  EXPECT_EQ(kExitFailure, RunWith("pw", {"encrypt", P("a"), P("missing"), P("c")}));
  EXPECT_TRUE(fs::exists(P("a.zav")));
  EXPECT_TRUE(fs::exists(P("c.zav")));
  fs::remove(P("a"));
  fs::remove(P("c"));
  Put(P("other.zav"), Golden("ascii.txt.zav"));
  EXPECT_EQ(kExitWrongPassword, RunWith("pw", {"decrypt", P("a.zav"), P("other.zav"), P("c.zav")}));
  EXPECT_BYTES_EQ("A", Get(P("a")));
  EXPECT_BYTES_EQ("C", Get(P("c")));
  EXPECT_FALSE(fs::exists(P("other")));
}

TEST_F(CliTest, JapaneseFileNames) {
  const std::string plain = P("日本語の文書.txt");
  Put(plain, Golden("japanese.txt"));
  ASSERT_EQ(kExitOk, RunWith("秘密のﾊﾟｽﾜｰﾄﾞ", {"encrypt", plain})) << term_.err;
  // The names on disk are those characters, not their UTF-8 bytes in another code page.
  EXPECT_TRUE(fs::exists(folder() / fs::path(u8"日本語の文書.txt.zav")));
  EXPECT_BYTES_EQ(Golden("japanese.txt.zav"), Get(plain + ".zav"));
  fs::remove(folder() / fs::path(u8"日本語の文書.txt"));

  ASSERT_EQ(kExitOk, RunWith("秘密のﾊﾟｽﾜｰﾄﾞ", {"decrypt", plain + ".zav"})) << term_.err;
  EXPECT_BYTES_EQ(Golden("japanese.txt"), Get(plain));
  EXPECT_EQ(3u, Entries());  // the two files and the password file

  // Messages name files in UTF-8.
  EXPECT_EQ(kExitFailure, RunWith("x", {"decrypt", P("無い.zav")}));
  EXPECT_NE(std::string::npos, term_.err.find("無い.zav: cannot open")) << term_.err;
  EXPECT_EQ(kExitFailure, RunWith("秘密のﾊﾟｽﾜｰﾄﾞ", {"decrypt", plain + ".zav"}));
  EXPECT_NE(std::string::npos, term_.err.find("日本語の文書.txt: cannot write: already exists"))
      << term_.err;
}

// A write the system refuses midway, as on a full disk.
TEST_F(CliTest, FailedWriteKeepsTheOldOutputAndLeavesNoTemporary) {
  Put(P("big.zav"), "old output");
  PutPassword("pw");
  test::FileSizeLimit limit(1 << 20);
  if (!limit.bytes()) GTEST_SKIP() << "no file size limit in force";
  Put(P("big"), std::string(*limit.bytes(), 'b'));  // its protected file is 36 bytes longer
  const int code = cli::Run({"encrypt", "--password-file", P("pw"), "-f", P("big")}, term_);
  limit.Lift();
  EXPECT_EQ(kExitFailure, code);
  EXPECT_NE(std::string::npos, term_.err.find("big.zav: cannot write: ")) << term_.err;
#ifndef _WIN32
  EXPECT_NE(std::string::npos, term_.err.find("File too large")) << term_.err;
#endif
  EXPECT_EQ(1u, std::count(term_.err.begin(), term_.err.end(), '\n')) << term_.err;
  EXPECT_BYTES_EQ("old output", Get(P("big.zav")));
  EXPECT_EQ(3u, Entries());
}

TEST_F(CliTest, MessagesAndStatusFollowTheOrderOfTheSources) {
  Put(P("v2.zav"), std::string("\x02\x00") + std::string(40, 'x'));
  Put(P("good.zav"), Golden("ascii.txt.zav"));
  // The first source fails only once the password is known, the second before.
  EXPECT_EQ(kExitWrongPassword, RunWith("nope", {"decrypt", P("good.zav"), P("missing.zav")}));
  const auto wrong = term_.err.find("good.zav: wrong password");
  const auto missing = term_.err.find("missing.zav: cannot open");
  ASSERT_NE(std::string::npos, wrong) << term_.err;
  ASSERT_NE(std::string::npos, missing) << term_.err;
  EXPECT_LT(wrong, missing) << term_.err;

  term_.err.clear();
  // With the sources swapped, the code becomes that of the missing file, so it follows the order
  // and not the kind of failure.
  EXPECT_EQ(kExitFailure, RunWith("nope", {"decrypt", P("missing.zav"), P("good.zav")}));
  EXPECT_LT(term_.err.find("missing.zav"), term_.err.find("good.zav")) << term_.err;
}

// Outputs are flushed on threads of their own and renamed and reported in
// the order of the sources: a failure to flush one, a source refused before
// the password, and a folder that cannot be flushed after the renames in it
// come in that order, each output that is not sure to last reported.
TEST_F(CliTest, FailuresOfFlushesComeInTheOrderOfTheSources) {
  struct Case {
    const char* what;
    const char* refused;  // the call that fails
    std::vector<std::string> lines;
    bool written;  // the outputs stand, new
  };
  const Case cases[] = {
      {"the outputs' flushes",
       "fsync",
       {"a.zav: cannot write", "missing: cannot open", "c.zav: cannot write",
        "d.zav: cannot write"},
       false},
#ifndef _WIN32  // where renames are written through, no folder is flushed
      {"the folder's flush",
       "fsync folder",
       {"a.zav: cannot write", "missing: cannot open", "c.zav: cannot write",
        "d.zav: cannot write"},
       true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"a", "c", "d"}) {
      Put(P(name), name);
      fs::remove(P(std::string(name) + ".zav"));
    }
    term_.err.clear();
    PutPassword("pw");
    platform::fault::Refuse(c.refused, std::errc::io_error);
    const int code = cli::Run(
        {"encrypt", "--password-file", P("pw"), P("a"), P("missing"), P("c"), P("d")}, term_);
    platform::fault::AllowAll();
    EXPECT_EQ(kExitFailure, code);
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = term_.err.find(line, at);
      ASSERT_NE(std::string::npos, at) << line << " in order in\n" << term_.err;
    }
    EXPECT_EQ(c.lines.size(), std::count(term_.err.begin(), term_.err.end(), '\n')) << term_.err;
    for (const char* name : {"a", "c", "d"}) {
      const std::string output = P(std::string(name) + ".zav");
      EXPECT_EQ(c.written, fs::exists(output)) << output;
      if (c.written) {
        EXPECT_EQ(37u, Get(output).size()) << output;  // whole: a byte behind the prefix
      }
    }
    EXPECT_EQ(c.written ? 7u : 4u, Entries()) << "no temporary file left";
  }
}

// More sources than outputs are open at once, also under a small limit of
// open files: every one is written, and comes back.
TEST_F(CliTest, ThousandsOfSmallFilesInOneCall) {
  constexpr int kFiles = 300;
  // Appended, not prepended to: GCC 12 warns of an overlap that is not there.
  const auto name = [this](int i) { return P(std::string("f").append(std::to_string(i))); };
  std::vector<std::string> args = {"encrypt"};
  for (int i = 0; i < kFiles; ++i) {
    Put(name(i), std::string("content ").append(std::to_string(i)));
    args.push_back(name(i));
  }
#ifndef _WIN32
  struct rlimit before {};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &before));
  struct rlimit few = before;
  few.rlim_cur = std::min<rlim_t>(before.rlim_cur, 100);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &few));
#endif
  const int encrypted = RunWith("pw", args);
  for (int i = 0; i < kFiles; ++i) fs::remove(name(i));
  args[0] = "decrypt";
  for (std::size_t i = 1; i < args.size(); ++i) args[i] += ".zav";
  const int decrypted = RunWith("pw", args);
#ifndef _WIN32
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &before));
#endif
  ASSERT_EQ(kExitOk, encrypted) << term_.err;
  ASSERT_EQ(kExitOk, decrypted) << term_.err;
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(std::string("content ").append(std::to_string(i)), Get(name(i))) << i;
  }
  EXPECT_EQ(2u * kFiles + 1, Entries());  // sources, outputs and the password file
}

TEST_F(CliTest, ControlCharactersInNamesAreShownEscaped) {
  term_.err.clear();
  EXPECT_EQ(kExitFailure, RunWith("pw", {"encrypt", P("two\nlines\x1b[31m\t.txt")}));
  EXPECT_EQ(1u, std::count(term_.err.begin(), term_.err.end(), '\n')) << term_.err;
  EXPECT_EQ(std::string::npos, term_.err.find('\x1b')) << term_.err;
  EXPECT_NE(std::string::npos, term_.err.find("two\\nlines\\x1b[31m\\t.txt")) << term_.err;

  // Every message that quotes a name: a source that cannot be opened, a
  // decryption without an output name, an output that is another source.
  const struct {
    std::string name;
    std::string shown;
  } names[] = {
      {"csi-\u009b31m", "csi-\\u{009b}31m"},
      {"report-\u202etxt.exe", "report-\\u{202e}txt.exe"},
#ifndef _WIN32
      {"latin1-\x9b[31m-\xe9", "latin1-\\x9b[31m-\\xe9"},  // a name of bytes, not UTF-8
#endif
  };
  for (const auto& [name, shown] : names) {
    const std::string commands[][2] = {
        {"encrypt", P(name)},
        {"decrypt", P(name)},
    };
    for (const auto& [command, source] : commands) {
      term_.err.clear();
      EXPECT_NE(kExitOk, RunWith("pw", {command, source}));
      EXPECT_NE(std::string::npos, term_.err.find(shown)) << term_.err;
      EXPECT_EQ(std::string::npos, term_.err.find(name)) << term_.err;
    }
    term_.err.clear();
    EXPECT_EQ(kExitUsage, RunWith("pw", {"encrypt", "-f", P(name), P(name + ".zav")}));
    EXPECT_NE(std::string::npos, term_.err.find(shown + ".zav would be written")) << term_.err;
    EXPECT_EQ(std::string::npos, term_.err.find(name)) << term_.err;
  }
}

TEST(Printable, EscapesControlsAndWhatTheReaderCannotBeShown) {
  const CanShow latin1 = [](char32_t c) { return c < 0x100; };
  const CanShow nothingBeyondAscii = [](char32_t) { return false; };
  const struct {
    std::string_view text;
    const CanShow* canShow;  // none: every character
    std::string_view shown;
  } cases[] = {
      {"plain name.txt", &nothingBeyondAscii, "plain name.txt"},
      {"two\nlines\t\r\x01\x1b[31m\x7f", nullptr, "two\\nlines\\t\\r\\x01\\x1b[31m\\x7f"},
      {"é€日ｱ.txt", nullptr, "é€日ｱ.txt"},
      {"é€日ｱ.txt", &latin1, "é\\u{20ac}\\u{65e5}\\u{ff71}.txt"},
      {"\u00a0\U0001F600\U0010FFFF", &nothingBeyondAscii, "\\u{00a0}\\u{1f600}\\u{10ffff}"},
      // Control characters are escaped whatever the reader takes.
      {"\n", &latin1, "\\n"},
      // C1 controls as characters (U+009B is the 8-bit CSI, which sets the
      // colours here), told from the bytes of a name that is not UTF-8.
      {"\u0080a\u009b[31m\u009f", nullptr, "\\u{0080}a\\u{009b}[31m\\u{009f}"},
      {"\u0080\u009b", &latin1, "\\u{0080}\\u{009b}"},
      {"\u00a0\u00ff", &latin1, "\u00a0\u00ff"},  // just after them: characters
      // Every control of the bidirectional order, and their neighbours that
      // are none.
      {"txt\u202e.exe", nullptr, "txt\\u{202e}.exe"},
      {"\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069", nullptr,
       "\\u{061c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{2066}\\u{2067}"
       "\\u{2068}\\u{2069}"},
      {"\u061b\u200d\u2010\u2029\u202f\u2065\u206a", nullptr,
       "\u061b\u200d\u2010\u2029\u202f\u2065\u206a"},
      // Each byte that is not part of valid UTF-8, one by one: a lone byte
      // of 0x80 to 0x9F (a C1 control of Latin-1), a sequence cut short, an
      // overlong form, a surrogate, beyond U+10FFFF, a Shift-JIS name.
      {"a\x9b[31m\xff", nullptr, "a\\x9b[31m\\xff"},
      {"a\xe3\x81z\xe3", nullptr, "a\\xe3\\x81z\\xe3"},
      {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", nullptr,
       "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
      {"\x93\xfa\x96\x7b.txt", nullptr, "\\x93\\xfa\\x96{.txt"},
      {"a\xff\xe3\x81\x62", &nothingBeyondAscii, "a\\xff\\xe3\\x81b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, Printable(c.text, c.canShow != nullptr ? *c.canShow : CanShow{}))
        << testing::PrintToString(std::string(c.text));
  }
}

// A reader whose code page lacks some of a name's characters (a pipe on
// Windows) is shown them escaped in every message that quotes the name.
TEST_F(CliTest, NamesAreShownAsTheReaderCanBeShownThem) {
  term_.canShow = [](char32_t c) { return c < 0x100; };
  EXPECT_EQ(kExitFailure, RunWith("pw", {"encrypt", P("price-€.txt")}));
  EXPECT_NE(std::string::npos, term_.err.find("price-\\u{20ac}.txt: cannot open")) << term_.err;
  term_.err.clear();
  EXPECT_EQ(kExitUsage, cli::Run({"frobnicate-é€"}, term_));
  EXPECT_EQ(0u, term_.err.rfind("zav-cli: unknown command 'frobnicate-é\\u{20ac}'\n", 0))
      << term_.err;
  term_.err.clear();
  EXPECT_EQ(kExitUsage, RunWith("pw", {"decrypt", P("€")}));
  EXPECT_NE(std::string::npos, term_.err.find("\\u{20ac}' (no .zav ending)")) << term_.err;
}

TEST_F(CliTest, OutputsThatOverlapSourcesOrEachOtherAreUsageErrors) {
  Put(P("x"), "plain x");
  Put(P("x.zav"), "an older protected file");
  Put(P("y"), "plain y");
  fs::create_hard_link(P("y"), P("alias.zav"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"output is a later source", {"encrypt", "-f", P("x"), P("x.zav")}},
      {"output is an earlier source", {"encrypt", "-f", P("x.zav"), P("x")}},
      {"output is a hard link of another source", {"encrypt", "-f", P("alias"), P("y")}},
      {"two sources, one output", {"encrypt", "-f", P("x"), folder().string() + "/./x"}},
  };
  for (const auto& c : cases) {
    term_.err.clear();
    EXPECT_EQ(kExitUsage, RunWith("pw", c.args)) << c.what << ": " << term_.err;
    EXPECT_NE(std::string::npos, term_.err.find(".zav would be written as the output of"))
        << c.what << ": " << term_.err;
  }
  EXPECT_BYTES_EQ("an older protected file", Get(P("x.zav")));
  EXPECT_BYTES_EQ("plain y", Get(P("alias.zav")));
  EXPECT_EQ(5u, Entries());  // x, x.zav, y, alias.zav and the password file
}

#ifndef _WIN32
// Outputs are compared by the place they name, so that no path length
// defeats the check: in a folder deeper than PATH_MAX, whose full name no
// call can take, "a.zav" and "../<folder>/a.ZAV" both restore to one "a".
TEST_F(CliTest, OverlapFoundInFoldersDeeperThanPathMax) {
  const int home = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(home, 0);
  ASSERT_EQ(0, ::chdir(folder().c_str()));
  const std::string step(200, 'd');
  for (std::size_t depth = 0; depth * (step.size() + 1) <= PATH_MAX; ++depth) {
    ASSERT_EQ(0, ::mkdir(step.c_str(), 0700));
    ASSERT_EQ(0, ::chdir(step.c_str()));
  }
  Put("a.zav", Golden("ascii.txt.zav"));
  Put("a.ZAV", Golden("ascii.txt.zav"));
  PutPassword("correct horse");
  const int code = cli::Run(
      {"decrypt", "--password-file", P("pw"), "-f", "a.zav", "../" + step + "/a.ZAV"}, term_);
  const bool written = ::access("a", F_OK) == 0;
  // Left by names relative to each folder: their full names are too long.
  for (const char* name : {"a", "a.zav", "a.ZAV"}) ::unlink(name);
  for (std::size_t depth = 0; depth * (step.size() + 1) <= PATH_MAX; ++depth) {
    ASSERT_EQ(0, ::chdir(".."));
    ASSERT_EQ(0, ::rmdir(step.c_str()));
  }
  ASSERT_EQ(0, ::fchdir(home));
  ::close(home);
  EXPECT_EQ(kExitUsage, code) << term_.err;
  EXPECT_NE(std::string::npos, term_.err.find("would be written as the output of two sources"))
      << term_.err;
  EXPECT_FALSE(written);
}
#endif

TEST_F(CliTest, CodePageCheckOfNewPasswords) {
  Put(P("plain"), "data");
  // Two surrogate pairs, that would count as "????": no code page has codes for their halves.
  EXPECT_EQ(kExitUsage, RunWith("😀🔑", {"encrypt", P("plain")}));
  EXPECT_NE(std::string::npos, term_.err.find("code page " + std::to_string(test::CodePage())))
      << term_.err;
  EXPECT_FALSE(fs::exists(P("plain.zav")));
  // Files made with them by earlier builds still open.
  ASSERT_EQ(kExitOk, RunWith("????", {"encrypt", P("plain")}));
  ASSERT_EQ(kExitOk, RunWith("😀🔑", {"decrypt", "-o", P("back"), P("plain.zav")})) << term_.err;
  EXPECT_BYTES_EQ("data", Get(P("back")));
  // A password whose characters code page 1252 lacks has no key of "?"s
  // there, so it does not open the file of "??" as well.
  ASSERT_EQ(kExitOk, RunWith("??", {"encrypt", "-f", P("plain")}));
  EXPECT_EQ(kExitWrongPassword, RunWith("日本", {"decrypt", "-o", P("back2"), P("plain.zav")}));
}

// Each golden file with each password that opens it; where this run's
// protecting rule makes it, the tool writes its bytes, otherwise it refuses
// the password or writes another file.
TEST_F(CliTest, EveryGoldenFile) {
  for (const test::GoldenFile& golden : test::GoldenFiles()) {
    Put(P("g.txt"), golden.Plain());
    Put(P("g.txt.zav"), golden.Protected());
    const int made = RunWith(golden.password, {"encrypt", "-f", "-o", P("made.zav"), P("g.txt")});
    if (golden.ProtectedHere()) {
      ASSERT_EQ(kExitOk, made) << golden.name << ": " << term_.err;
      EXPECT_BYTES_EQ(golden.Protected(), Get(P("made.zav"))) << golden.name;
    } else if (made == kExitOk) {
      EXPECT_BYTES_NE(golden.Protected(), Get(P("made.zav"))) << golden.name;
    } else {
      EXPECT_EQ(kExitUsage, made) << golden.name;
    }
    for (const std::string& opener : golden.Openers()) {
      ASSERT_EQ(kExitOk, RunWith(opener, {"decrypt", "-f", "-o", P("back"), P("g.txt.zav")}))
          << golden.name << " " << opener << ": " << term_.err;
      EXPECT_BYTES_EQ(golden.Plain(), Get(P("back"))) << golden.name << " " << opener;
    }
  }
}

// Several files of one password, each made under another rule: each opens
// with the key text its own check block takes.
TEST_F(CliTest, EachSourceOpensWithItsOwnKeyText) {
  const test::GoldenFile& twin = test::Golden("wave-dash");
  const test::GoldenFile& old = test::Golden("old-wave-dash");
  ASSERT_EQ(twin.password, old.password);
  Put(P("new.zav"), twin.Protected());
  Put(P("old.zav"), old.Protected());
  ASSERT_EQ(kExitOk, RunWith(twin.password, {"decrypt", P("new.zav"), P("old.zav")})) << term_.err;
  EXPECT_BYTES_EQ(twin.Plain(), Get(P("new")));
  EXPECT_BYTES_EQ(old.Plain(), Get(P("old")));
}

TEST_F(CliTest, FailureOfEveryIoCallKeepsTheOldOutputAndLeavesNoTemporary) {
  Put(P("src"), std::string(3 << 20, 's'));
  Put(P("old"), "the old output");
  ASSERT_EQ(kExitOk, RunWith("pw", {"encrypt", "-o", P("src.zav"), P("src")}));
  const std::string protectedBytes = Get(P("src.zav"));
  struct Sweep {
    const char* what;
    std::vector<std::string> args;
    std::string expected;  // the new content
  };
  const Sweep sweeps[] = {
      {"encrypt", {"encrypt", "-q", "-f", "-o", P("old"), P("src")}, protectedBytes},
      {"decrypt", {"decrypt", "-q", "-f", "-o", P("old"), P("src.zav")}, Get(P("src"))},
  };
  int swept = 0;
  for (const auto& sweep : sweeps) {
    platform::fault::FailCall(0);
    Put(P("old"), "the old output");
    ASSERT_EQ(kExitOk, RunWith("pw", sweep.args)) << term_.err;
    const std::int64_t calls = platform::fault::CallsMade();
    ASSERT_GT(calls, 5);
    for (std::int64_t n = 1; n <= calls; ++n, ++swept) {
      Put(P("old"), "the old output");
      term_.err.clear();
      PutPassword("pw");
      platform::fault::FailCall(n);
      std::vector<std::string> args = sweep.args;
      args.insert(args.begin() + 1, {"--password-file", P("pw")});
      const int code = cli::Run(args, term_);
      const std::string failed(platform::fault::FailedCall());
      platform::fault::FailCall(0);
      SCOPED_TRACE(std::string(sweep.what) + ": call " + std::to_string(n) + " (" + failed + ")");
      ASSERT_FALSE(failed.empty());
      EXPECT_EQ(kExitFailure, code) << term_.err;
      EXPECT_EQ(1u, std::count(term_.err.begin(), term_.err.end(), '\n')) << term_.err;
      // Only a folder that cannot be flushed after the rename leaves the new
      // content, reported all the same.
      const bool afterRename = failed == "open folder to flush" || failed == "fsync folder";
      EXPECT_BYTES_EQ(afterRename ? sweep.expected : "the old output", Get(P("old")));
      EXPECT_EQ(4u, Entries());  // src, src.zav, old and the password file
    }
  }
  std::printf("[ swept    ] %d failure points of zav-cli\n", swept);
}

// Several outputs in one call, each flushed on a thread of its own, the
// folder flushed once after both renames: whichever call fails, each output
// is its old content or its new one, whole, none is left half made, and a
// failure is reported.
TEST_F(CliTest, FailureOfEveryIoCallAmongSeveralSourcesLeavesEachOutputOldOrNew) {
  Put(P("one"), std::string(5000, '1'));
  Put(P("two"), std::string(70000, '2'));
  ASSERT_EQ(kExitOk, RunWith("pw", {"encrypt", P("one"), P("two")}));
  const std::string newOne = Get(P("one.zav")), newTwo = Get(P("two.zav"));
  const std::vector<std::string> args = {"encrypt", "--password-file", P("pw"), "-q",
                                         "-f",      P("one"),          P("two")};
  const auto putOld = [&] {
    Put(P("one.zav"), "old one");
    Put(P("two.zav"), "old two");
  };
  putOld();
  platform::fault::FailCall(0);
  ASSERT_EQ(kExitOk, cli::Run(args, term_)) << term_.err;
  const std::int64_t calls = platform::fault::CallsMade();
  ASSERT_GT(calls, 10);
  for (std::int64_t n = 1; n <= calls; ++n) {
    putOld();
    term_.err.clear();
    platform::fault::FailCall(n);
    const int code = cli::Run(args, term_);
    const std::string failed(platform::fault::FailedCall());
    platform::fault::FailCall(0);
    if (failed.empty()) continue;  // the calls of threads interleave: fewer this time
    SCOPED_TRACE("call " + std::to_string(n) + " (" + failed + ")");
    EXPECT_EQ(kExitFailure, code) << term_.err;
    EXPECT_LE(1, std::count(term_.err.begin(), term_.err.end(), '\n')) << term_.err;
    const std::string one = Get(P("one.zav")), two = Get(P("two.zav"));
    EXPECT_TRUE(one == "old one" || one == newOne) << one.size() << " bytes";
    EXPECT_TRUE(two == "old two" || two == newTwo) << two.size() << " bytes";
    EXPECT_EQ(5u, Entries());  // the sources, the outputs and the password file
  }
}

#ifdef _WIN32
// A file that a cloud service keeps on demand (a reparse point that is not a
// link) is an output like any other; a link is refused as elsewhere. Wine
// cannot make reparse points: the files pretend to be ones.
TEST_F(CliTest, CloudFilesAreReplacedAndLinksRefused) {
  Put(P("plain"), "data");
  struct Case {
    const char* name;
    std::uint32_t tag;
    int code;
  };
  for (const Case c :
       {Case{"cloud.zav", 0x9000001A, kExitOk}, Case{"link.zav", 0xA000000C, kExitFailure}}) {
    Put(P(c.name), "old");
    platform::fault::PretendReparseTag(platform::PathFromArgument(P(c.name)), c.tag);
    term_.err.clear();
    const int code = RunWith("pw", {"encrypt", "-f", "-o", P(c.name), P("plain")});
    platform::fault::PretendReparseTag(platform::PathFromArgument(P(c.name)), 0);
    EXPECT_EQ(c.code, code) << c.name << ": " << term_.err;
    EXPECT_EQ(c.code == kExitOk ? 40u : 3u, Get(P(c.name)).size()) << c.name;
  }
  EXPECT_NE(std::string::npos, term_.err.find("link.zav: cannot write: is a symbolic link"))
      << term_.err;
}
#endif

#ifndef _WIN32
TEST_F(CliTest, PathCasesBeforeAnyPassword) {
  Put(P("plain"), "data");
  Put(P("plain.zav"), "old");
  ASSERT_EQ(0, ::mkfifo(P("fifo").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo(P("fifo.zav").c_str(), 0600));
  const bool devices = ::mknod(P("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  fs::create_symlink(P("plain.zav"), P("link.zav"));
  fs::create_symlink(P("nowhere"), P("dangling.zav"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  std::vector<Case> cases = {
      {"FIFO as source",
       {"encrypt", P("fifo")},
       kExitFailure,
       "fifo: cannot open: not a regular file"},
      {"device as source",
       {"encrypt", "-o", P("out"), "/dev/zero"},
       kExitFailure,
       "/dev/zero: cannot open: not a regular file"},
      {"system file as source",
       {"encrypt", "-o", P("out"), "/proc/self/status"},
       kExitFailure,
       "/proc/self/status: cannot open: its length is not known"},
      {"FIFO as output",
       {"decrypt", "-f", "-o", P("fifo.zav"), P("plain.zav")},
       kExitFailure,
       "fifo.zav: cannot write: not a regular file"},
      {"symbolic link as output",
       {"encrypt", "-f", "-o", P("link.zav"), P("plain")},
       kExitFailure,
       "link.zav: cannot write: is a symbolic link"},
      {"dangling link as output",
       {"encrypt", "-f", "-o", P("dangling.zav"), P("plain")},
       kExitFailure,
       "dangling.zav: cannot write: is a symbolic link"},
      {"name too long",
       {"encrypt", P(std::string(300, 'n'))},
       kExitFailure,
       ": cannot open: File name too long"},
      {"folder missing",
       {"encrypt", "-o", P("no/such/out"), P("plain")},
       kExitFailure,
       "out: cannot write: No such file or directory"},
  };
  if (devices) {
    cases.push_back({"device as output",
                     {"encrypt", "-f", "-o", P("null"), P("plain")},
                     kExitFailure,
                     "null: cannot write: not a regular file"});
  }
  for (const auto& c : cases) {
    term_.err.clear();
    term_.prompts.clear();
    term_.terminal = true;  // a password would be asked on the terminal
    EXPECT_EQ(c.code, cli::Run(c.args, term_)) << c.what;
    EXPECT_NE(std::string::npos, term_.err.find(c.message)) << c.what << ": " << term_.err;
    EXPECT_TRUE(term_.prompts.empty()) << c.what;
  }
  term_.terminal = false;
  EXPECT_BYTES_EQ("old", Get(P("plain.zav")));
  EXPECT_TRUE(fs::is_fifo(P("fifo.zav")));
  EXPECT_TRUE(fs::is_symlink(P("link.zav")));
  EXPECT_TRUE(fs::is_symlink(P("dangling.zav")));
  EXPECT_FALSE(fs::exists(P("nowhere")));
  if (devices) {
    EXPECT_TRUE(fs::is_character_file(P("null")));
  }
  EXPECT_EQ(devices ? 7u : 6u, Entries());
}

TEST_F(CliTest, OutputsTakeTheSourcesModeWithinTheUmaskAndReplacedOnesKeepTheirs) {
  // The mask belongs to the whole process, so it is fixed for known results and put back at the
  // end.
  const mode_t savedMask = ::umask(022);
  struct Case {
    mode_t source;
    mode_t existing;  // 0: no output yet
    mode_t expected;
  };
  // A new output takes the source's mode without the bits of the mask: 0666 with 022 gives 0644.
  // In the last case an output of mode 0604 exists and keeps it, though the source is 0600.
  const Case cases[] = {
      {0600, 0, 0600}, {0640, 0, 0640}, {0666, 0, 0644}, {0755, 0, 0755}, {0600, 0604, 0604},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"encrypt", "decrypt"}) {
      const bool encrypt = mode[0] == 'e';
      const std::string source = encrypt ? P("s") : P("s.zav");
      if (encrypt) {
        Put(source, "secret");
      } else {
        Put(source, Golden("ascii.txt.zav"));
      }
      ::chmod(source.c_str(), c.source);
      fs::remove(P("out"));
      if (c.existing != 0) {
        Put(P("out"), "old");
        ::chmod(P("out").c_str(), c.existing);
      }
      ASSERT_EQ(kExitOk, RunWith("correct horse", {mode, "-f", "-o", P("out"), source}))
          << term_.err;
      struct stat st {};
      ASSERT_EQ(0, ::stat(P("out").c_str(), &st));
      // The mask 07777 takes in the set-id and sticky bits as well, so these must not appear on an
      // output either.
      EXPECT_EQ(c.expected, st.st_mode & 07777)
          << mode << " from " << std::oct << c.source << " onto " << c.existing;
      fs::remove(source);
    }
  }
  ::umask(savedMask);
}

TEST_F(CliTest, PasswordFileOthersCanReadIsWarnedAbout) {
  Put(P("plain"), "data");
  // The read-only mode has to come last: Put reopens the same file for writing on each turn, which
  // 0400 would refuse to an ordinary user.
  for (const mode_t mode : {0600u, 0640u, 0604u, 0400u}) {
    Put(P("pwfile"), "pw\n");
    ::chmod(P("pwfile").c_str(), mode);
    term_.err.clear();
    fs::remove(P("plain.zav"));
    // A readable password file leads to a warning and no more; the run still succeeds.
    EXPECT_EQ(kExitOk, cli::Run({"encrypt", "--password-file", P("pwfile"), P("plain")}, term_));
    const bool warned =
        term_.err.find("pwfile: warning: other users can read it") != std::string::npos;
    // 044 covers reading by the group and by others: 0640 leaves 040 and 0604 leaves 004, so both
    // warn, while 0600 and 0400 leave 0.
    EXPECT_EQ((mode & 044) != 0, warned) << std::oct << mode << ": " << term_.err;
  }
}
#endif

}  // namespace
}  // namespace zav::cli
