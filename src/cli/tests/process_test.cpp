// The real zav-cli as a user runs it: on a terminal, without one, and
// interrupted while it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "testing/bytes.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessTest : public zav::test::ScratchFolder {
 protected:
  std::string P(const char* name) const { return (folder() / name).string(); }

  // Runs zav-cli on a new pseudo-terminal, answering each prompt with the next
  // line. Returns the exit status; `screen` gets all the terminal showed.
  static int OnTerminal(std::vector<std::string> args, std::vector<std::string> answers,
                        std::string& screen) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>("zav-cli")};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(ZAV_CLI_PATH, argv.data());
      ::_exit(127);
    }
    std::size_t next = 0, seen = 0;
    for (char buffer[256];;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child has gone
      screen.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t at;
           next < answers.size() && (at = screen.find("assword: ", seen)) != std::string::npos;) {
        seen = at + 1;
        const std::string line = answers[next++] + "\n";
        (void)!::write(master, line.data(), line.size());
      }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts zav-cli with standard error in the file "err"; `prepare` runs in
  // the child before the program starts.
  pid_t Start(std::vector<std::string> args, const std::function<void()>& prepare = {}) const {
    const std::string err = P("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
      if (prepare) prepare();
      std::vector<char*> argv{const_cast<char*>("zav-cli")};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(ZAV_CLI_PATH, argv.data());
      ::_exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  struct Outcome {
    int status;
    std::string out, err;
  };
  // Runs `program` in an environment whose locale is only `locale`
  // ("NAME=value" each), with the build's catalogues where `catalogues`.
  Outcome InLocale(const std::vector<std::string>& locale, std::vector<std::string> args,
                   bool catalogues = true, const std::string& program = ZAV_CLI_PATH) const {
    const std::string out = P("out");
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<std::string> names;
      for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string name(*variable, std::strcspn(*variable, "="));
        if (name.rfind("LC_", 0) == 0 || name == "LANG" || name == "LANGUAGE") {
          names.push_back(name);
        }
      }
      for (const std::string& name : names) ::unsetenv(name.c_str());
      ::unsetenv("ZAV_LOCALEDIR");
      if (catalogues) ::setenv("ZAV_LOCALEDIR", ZAV_LOCALE_BUILD_DIR, 1);
      for (const std::string& setting : locale) {
        const std::size_t equals = setting.find('=');
        ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = ::open(P("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(outFd, STDOUT_FILENO);
      ::dup2(errFd, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>("zav-cli")};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    const int status = Wait(pid);
    return {status, Read(out), Read(P("err"))};
  }
  static bool LocaleExists(const char* name) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
    if (locale == nullptr) return false;
    ::freelocale(locale);
    return true;
  }
  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
};

TEST_F(ProcessTest, AsksTwiceOnTheTerminalWithoutEcho) {
  std::ofstream(P("note")) << "private";
  std::string screen;
  EXPECT_EQ(0, OnTerminal({"encrypt", P("note")}, {"s3cret-word", "s3cret-word"}, screen));
  EXPECT_NE(std::string::npos, screen.find("Repeat password: "));
  EXPECT_EQ(std::string::npos, screen.find("s3cret-word")) << screen;

  fs::remove(P("note"));
  screen.clear();
  EXPECT_EQ(0, OnTerminal({"decrypt", P("note.zav")}, {"s3cret-word"}, screen)) << screen;
  std::ifstream in(P("note"));
  EXPECT_BYTES_EQ("private", std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(ProcessTest, NoTerminalAndNoPasswordFileIsAUsageError) {
  std::ofstream(P("note")) << "private";
  const std::string command =
      std::string(ZAV_CLI_PATH) + " encrypt '" + P("note") + "' </dev/null 2>'" + P("err") + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(2, WEXITSTATUS(status));
  std::ifstream err(P("err"));
  const std::string text(std::istreambuf_iterator<char>(err), {});
  EXPECT_NE(std::string::npos, text.find("--password-file")) << text;
  EXPECT_FALSE(fs::exists(P("note.zav")));
}

// Each signal that ends the tool while it writes removes the temporary file,
// which until then only its owner can read where others could open it (by
// its name); a kill, which no program can handle, leaves nothing either, as
// the file has no name until the commit, and that one has the output's
// mode from the start.
TEST_F(ProcessTest, InterruptedWriteLeavesNothingBehind) {
  fs::resize_file((std::ofstream(P("big")), P("big")), 4ll << 30);  // sparse, quick to read
  std::ofstream(P("pw")) << "pw\n";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
    const pid_t pid = Start({"encrypt", "-q", "--password-file", P("pw"), P("big")});
    // Wait until the output being written has grown, then interrupt. It is
    // found among the tool's descriptors, since it may have no name.
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    bool writing = false, named = false;
    fs::perms mode{};
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !writing && std::chrono::steady_clock::now() < until;) {
      std::error_code ignored;
      for (const auto& fd : fs::directory_iterator(descriptors, ignored)) {
        const std::string file = fs::read_symlink(fd.path(), ignored).native();
        struct stat st {};
        if (file.rfind(folder().native() + "/", 0) == 0 && file.find("/big") == std::string::npos &&
            ::stat(fd.path().c_str(), &st) == 0 && st.st_size > (8 << 20)) {
          writing = true;
          named = !file.ends_with(" (deleted)");
          mode = static_cast<fs::perms>(st.st_mode & 07777);
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << signal;
    EXPECT_EQ(
        named ? fs::perms::owner_read | fs::perms::owner_write : fs::status(P("big")).permissions(),
        mode)
        << signal;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(3, std::distance(fs::directory_iterator(folder()), {})) << signal;  // big, pw, err
  }
}

// A folder its user may write to but not read (d-wx, a drop box) takes the
// output: its handle needs no read permission, and it is not flushed, which
// it cannot be by that user. As root the tool runs as another user.
TEST_F(ProcessTest, WritesIntoAFolderItMayNotRead) {
  std::string asUser;
  if (::geteuid() == 0) {
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string reach = asUser + "test -x " + ZAV_CLI_PATH + " -a -x " + folder().native();
    if (std::system(reach.c_str()) != 0) {
      GTEST_SKIP() << "cannot run zav-cli as another user here (no setpriv, or folders it "
                      "cannot enter)";
    }
  }
  fs::create_directory(P("drop"));
  std::ofstream(P("note")) << "private";
  std::ofstream(P("pw")) << "pw\n";
  fs::permissions(P("note"), fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(P("drop"), fs::perms::owner_write | fs::perms::owner_exec);
  if (!asUser.empty()) {
    ASSERT_EQ(0, ::chown(P("drop").c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chown(P("pw").c_str(), 65534, 65534));
  }
  fs::permissions(P("pw"), fs::perms::owner_read | fs::perms::owner_write);
  const std::string command = asUser + ZAV_CLI_PATH + " encrypt --password-file '" + P("pw") +
                              "' -o '" + P("drop") + "/note.zav' '" + P("note") + "' 2>'" +
                              P("err") + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(0, WEXITSTATUS(status)) << Read(P("err"));
  fs::permissions(P("drop"), fs::perms::owner_all);
  ASSERT_EQ(
      0, Wait(Start({"decrypt", "--password-file", P("pw"), "-o", P("back"), P("drop/note.zav")})))
      << Read(P("err"));
  EXPECT_BYTES_EQ("private", Read(P("back")));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(P("drop")), {}));
}

// On a file system that refuses a mode once a file is made (the mounts of
// the ctest entry cli_process_test_refused_modes, in
// ZAV_REFUSED_MODES_FOLDER), an output gets the mode that cp gives a copy
// of its source there, and a replaced one keeps its own, as elsewhere.
TEST_F(ProcessTest, OutputsTakeTheModesCpGivesWhereModesAreRefused) {
  const char* mount = std::getenv("ZAV_REFUSED_MODES_FOLDER");
  if (mount == nullptr) {
    GTEST_SKIP() << "no mount that refuses modes (see cli_process_test_refused_modes)";
  }
  const fs::path there(mount);
  std::ofstream(P("pw")) << "pw\n";
  ::chmod(P("pw").c_str(), 0600);
  const auto modeOf = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-q", "--password-file", P("pw")});
    return Wait(Start(args, [] { ::umask(022); }));
  };
  for (const unsigned mode : {0640u, 0604u, 0644u}) {
    SCOPED_TRACE(mode);
    std::ofstream(P("plain")) << "plain";
    ::chmod(P("plain").c_str(), mode);
    const std::string copy = (there / "copy").native(), plain = (there / "plain").native();
    ASSERT_EQ(0, std::system(("umask 022 && cp '" + P("plain") + "' '" + copy + "' && cp '" +
                              P("plain") + "' '" + plain + "'")
                                 .c_str()));
    EXPECT_EQ(0, run({"encrypt", plain})) << Read(P("err"));
    EXPECT_EQ(modeOf(copy), modeOf(plain + ".zav"));
    EXPECT_EQ(0, run({"decrypt", "-o", (there / "back").native(), plain + ".zav"}))
        << Read(P("err"));
    EXPECT_EQ(modeOf(copy), modeOf(there / "back"));
    EXPECT_BYTES_EQ("plain", Read((there / "back").native()));
    // Replaced with -f, each keeps its own.
    EXPECT_EQ(0, run({"decrypt", "-f", "-o", copy, plain + ".zav"})) << Read(P("err"));
    EXPECT_EQ(modeOf(plain), modeOf(copy));
    EXPECT_EQ(4, std::distance(fs::directory_iterator(there), {}));  // no temporary file
    for (const auto& entry : fs::directory_iterator(there)) fs::remove(entry.path());
  }
  // Several sources in one call, flushed on threads of their own, and one
  // long enough to go past the page cache: each new output as cp's copy,
  // each replaced one as it was, the content whole.
  const unsigned modes[] = {0640u, 0604u, 0644u, 0600u};
  std::vector<std::string> sources, outputs;
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    const std::string name = "source" + std::to_string(i);
    std::ofstream(P(name.c_str())) << std::string(i == 0 ? (9 << 20) + 17 : 4096 + i, 'm');
    ::chmod(P(name.c_str()).c_str(), modes[i]);
    sources.push_back((there / name).native());
    outputs.push_back(sources.back() + ".zav");
    ASSERT_EQ(0,
              std::system(
                  ("umask 022 && cp '" + P(name.c_str()) + "' '" + sources.back() + "'").c_str()));
  }
  std::vector<std::string> args{"encrypt"};
  args.insert(args.end(), sources.begin(), sources.end());
  EXPECT_EQ(0, run(args)) << Read(P("err"));
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    EXPECT_EQ(modeOf(sources[i]), modeOf(outputs[i])) << outputs[i];
  }
  args = {"decrypt", "-f"};
  args.insert(args.end(), outputs.begin(), outputs.end());
  EXPECT_EQ(0, run(args)) << Read(P("err"));
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    EXPECT_EQ(modeOf(outputs[i]), modeOf(sources[i])) << sources[i];
    EXPECT_TRUE(Read(P(("source" + std::to_string(i)).c_str())) == Read(sources[i])) << sources[i];
  }
  EXPECT_EQ(8, std::distance(fs::directory_iterator(there), {}));  // no temporary file
}

// Over the file size limit the write fails like any other, with a message
// and no temporary file, instead of the limit's signal ending the tool.
TEST_F(ProcessTest, FileSizeLimitIsAWriteError) {
  fs::resize_file((std::ofstream(P("big")), P("big")), 4 << 20);
  std::ofstream(P("pw")) << "pw\n";
  std::ofstream(P("big.zav")) << "old";
  const pid_t pid = Start({"encrypt", "-q", "-f", "--password-file", P("pw"), P("big")}, [] {
    rlimit small{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, Read(P("err")).find("big.zav: cannot write: File too large"));
  EXPECT_BYTES_EQ("old", Read(P("big.zav")));
  EXPECT_EQ(4, std::distance(fs::directory_iterator(folder()), {}));  // big, big.zav, pw, err
}

// A reader of standard error that has gone does not end the tool: the later
// files are still written.
TEST_F(ProcessTest, ClosedStandardErrorDoesNotStopTheRun) {
  std::ofstream(P("good")) << "data";
  std::ofstream(P("pw")) << "pw\n";
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::close(fds[0]);
  const int writeEnd = fds[1];
  const pid_t pid = Start({"encrypt", "--password-file", P("pw"), P("missing"), P("good")},
                          [writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
  ::close(writeEnd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_TRUE(fs::exists(P("good.zav")));
}

// The password from a pipe that delivers it in two writes and stays open:
// the whole first line is the password, and the tool does not wait for the
// writer to close.
TEST_F(ProcessTest, PasswordPipeInTwoWrites) {
  std::ofstream(P("note")) << "private";
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  const int readEnd = fds[0];
  const pid_t pid = Start({"encrypt", "--password-file", "-", P("note")},
                          [readEnd] { ::dup2(readEnd, STDIN_FILENO); });
  ::close(fds[0]);
  (void)!::write(fds[1], "sec", 3);
  std::this_thread::sleep_for(100ms);
  (void)!::write(fds[1], "ret\n", 4);
  int status = 0;
  bool ended = false;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !ended && std::chrono::steady_clock::now() < until;) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(5ms);
  }
  ::close(fds[1]);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "waited for the writer to close";
  EXPECT_EQ(0, WEXITSTATUS(status)) << Read(P("err"));
  fs::remove(P("note"));
  std::ofstream(P("pw")) << "secret\n";
  ASSERT_EQ(0, Wait(Start({"decrypt", "--password-file", P("pw"), P("note.zav")})))
      << Read(P("err"));
  EXPECT_BYTES_EQ("private", Read(P("note")));
}

// "--password-file -" typed on a terminal is not echoed, and encrypt asks twice.
TEST_F(ProcessTest, PasswordFromStandardInputOnATerminalIsNotEchoed) {
  std::ofstream(P("note")) << "private";
  std::string screen;
  EXPECT_EQ(0, OnTerminal({"encrypt", "--password-file", "-", P("note")},
                          {"hidden-word", "hidden-word"}, screen))
      << screen;
  EXPECT_EQ(std::string::npos, screen.find("hidden-word")) << screen;
  EXPECT_TRUE(fs::exists(P("note.zav")));
}

// A quit request at the prompt ends the tool with the terminal's echo back on.
TEST_F(ProcessTest, QuitAtThePromptRestoresTheTerminal) {
  std::ofstream(P("note")) << "private";
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execl(ZAV_CLI_PATH, "zav-cli", "encrypt", P("note").c_str(), nullptr);
    ::_exit(127);
  }
  std::string screen;
  for (char buffer[256]; screen.find("Password: ") == std::string::npos;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_NE(std::string::npos, screen.find("Password: "));
  termios during{};
  ASSERT_EQ(0, ::tcgetattr(master, &during));
  EXPECT_EQ(0u, during.c_lflag & ECHO);
  // Meanwhile a closed pipe and the file size limit are write errors, and
  // the password cannot land in a core dump.
  std::ifstream signals("/proc/" + std::to_string(pid) + "/status");
  std::uint64_t ignored = 0;
  for (std::string line; std::getline(signals, line);) {
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_NE(0u, ignored & (std::uint64_t{1} << (SIGPIPE - 1)));
  EXPECT_NE(0u, ignored & (std::uint64_t{1} << (SIGXFSZ - 1)));
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string coreLimit;
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) == 0) std::istringstream(line.substr(18)) >> coreLimit;
  }
  EXPECT_EQ("0", coreLimit);
  ::kill(pid, SIGQUIT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT);
  termios after{};
  ASSERT_EQ(0, ::tcgetattr(master, &after));
  EXPECT_NE(0u, after.c_lflag & ECHO);
  ::close(master);
}

// Under the locales that the language tests need. Under an emulator the C
// library is another architecture's, which may not read the host's compiled
// locales (s390x's byte order): those builds skip.
class LanguageTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    for (const char* locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
      if (LocaleExists(locale)) continue;
#ifdef ZAV_CLI_EMULATED
      GTEST_SKIP() << locale << " cannot be read by this architecture's C library";
#else
      FAIL() << locale << " is missing (tools/deps.sh generates it)";
#endif
    }
  }
};

// The language follows the locale as gettext has it: Japanese under a
// Japanese locale, or where LANGUAGE asks for it under another one;
// English under C and English locales, and where LANGUAGE says C.
TEST_F(LanguageTest, SpeaksTheLanguageOfTheLocale) {
  std::ofstream(P("pw")) << std::string(1001, 'a') << "\n";
  ::chmod(P("pw").c_str(), 0600);
  std::ofstream(P("note")) << "private";
  const struct {
    std::vector<std::string> locale;
    bool japanese;
  } cases[] = {
      {{"LC_ALL=ja_JP.UTF-8"}, true},
      {{"LANG=ja_JP.UTF-8"}, true},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true},
      {{"LANG=en_US.UTF-8", "LANGUAGE=ja"}, true},
      {{"LANG=C.UTF-8", "LANGUAGE=fr:ja_JP"}, true},
      {{}, false},
      {{"LANG=en_US.UTF-8"}, false},
      {{"LC_ALL=C", "LANGUAGE=ja"}, false},
      {{"LC_ALL=ja_JP.UTF-8", "LANGUAGE=C"}, false},
      {{"LANG=ja_JP.UTF-8", "LC_ALL=C.UTF-8"}, false},
  };
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.locale);
    const Outcome help = InLocale(c.locale, {"--help"});
    const Outcome refused = InLocale(c.locale, {"frobnicate"});
    const Outcome missing = InLocale(c.locale, {"encrypt", "--password-file", P("pw"), P("gone")});
    const Outcome tooLong = InLocale(c.locale, {"encrypt", "--password-file", P("pw"), P("note")});
    EXPECT_EQ(0, help.status) << where;
    EXPECT_EQ(2, refused.status) << where;
    EXPECT_EQ(1, missing.status) << where;
    EXPECT_EQ(2, tooLong.status) << where;
    if (c.japanese) {
      EXPECT_EQ("使い方: zav-cli encrypt [options] SOURCE...", FirstLine(help.out)) << where;
      EXPECT_EQ(
          "zav-cli: 不明なコマンド 'frobnicate'\n詳しくは 'zav-cli --help' を実行してください。\n",
          refused.err)
          << where;
      EXPECT_EQ(0u, missing.err.rfind("zav-cli: " + P("gone") + ": 開けません: ", 0))
          << where << missing.err;
      // A slip in the password, not in the command line: no pointer to the help.
      EXPECT_EQ("zav-cli: パスワードが 1000 文字を超えています\n", tooLong.err) << where;
    } else {
      EXPECT_EQ("Usage: zav-cli encrypt [options] SOURCE...", FirstLine(help.out)) << where;
      EXPECT_EQ("zav-cli: unknown command 'frobnicate'\nTry 'zav-cli --help'.\n", refused.err)
          << where;
      EXPECT_EQ("zav-cli: " + P("gone") + ": cannot open: No such file or directory\n", missing.err)
          << where;
      EXPECT_EQ("zav-cli: the password is over 1000 characters\n", tooLong.err) << where;
    }
  }
}

// The reasons of zav-cli's own, beside the system's, are in the user's
// language too: a device and a system file that tells no length as the
// source, a symbolic link as the output.
TEST_F(LanguageTest, SaysItsOwnReasonsInTheLanguageOfTheLocale) {
  std::ofstream(P("pw")) << "pw\n";
  ::chmod(P("pw").c_str(), 0600);
  std::ofstream(P("note")) << "private";
  ASSERT_EQ(0, ::symlink(P("elsewhere").c_str(), P("link.zav").c_str()));
  const struct {
    std::vector<std::string> args;
    std::string english, japanese;
  } cases[] = {
      {{"encrypt", "-o", P("made.zav"), "/dev/null"},
       "zav-cli: /dev/null: cannot open: not a regular file\n",
       "zav-cli: /dev/null: 開けません: 普通のファイルではありません\n"},
      {{"encrypt", "-o", P("made.zav"), "/proc/cpuinfo"},
       "zav-cli: /proc/cpuinfo: cannot open: its length is not known (a system file)\n",
       "zav-cli: /proc/cpuinfo: 開けません: 長さがわかりません（システムのファイルです）\n"},
      {{"encrypt", "-f", "-o", P("link.zav"), P("note")},
       "zav-cli: " + P("link.zav") + ": cannot write: is a symbolic link\n",
       "zav-cli: " + P("link.zav") + ": 書き込めません: シンボリックリンクです\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--password-file", P("pw")});
    const Outcome english = InLocale({"LANG=en_US.UTF-8"}, args);
    const Outcome japanese = InLocale({"LANG=ja_JP.UTF-8"}, args);
    EXPECT_EQ(1, english.status) << c.english;
    EXPECT_EQ(1, japanese.status) << c.japanese;
    EXPECT_EQ(c.english, english.err);
    EXPECT_EQ(c.japanese, japanese.err);
  }
  EXPECT_FALSE(fs::exists(P("made.zav")));
  EXPECT_FALSE(fs::exists(P("elsewhere")));
}

// Installed, the program finds its catalogue from its own folder, wherever
// that folder is (the package, a copy unpacked elsewhere).
TEST_F(LanguageTest, FindsTheCatalogueFromItsOwnFolder) {
  fs::create_directories(folder() / "bin");
  fs::path program = folder() / "bin" / "zav-cli";
  fs::copy_file(ZAV_CLI_BINARY, program);
  if (std::string(ZAV_CLI_PATH) != ZAV_CLI_BINARY) {
    // The build's script that runs the program in the emulator, for the copy.
    std::string script = Read(ZAV_CLI_PATH);
    const std::size_t at = script.find(ZAV_CLI_BINARY);
    ASSERT_NE(std::string::npos, at) << script;
    script.replace(at, std::strlen(ZAV_CLI_BINARY), program.native());
    program += "-emulated";
    std::ofstream(program) << script;
    fs::permissions(program, fs::perms::owner_all);
  }
  EXPECT_EQ("Usage: zav-cli encrypt [options] SOURCE...",
            FirstLine(InLocale({"LANG=ja_JP.UTF-8"}, {"--help"}, false, program).out));
  const fs::path catalogues = folder() / "bin" / ZAV_LOCALE_FOLDER / "ja" / "LC_MESSAGES";
  fs::create_directories(catalogues);
  fs::copy_file(fs::path(ZAV_LOCALE_BUILD_DIR) / "ja" / "LC_MESSAGES" / "zav-cli.mo",
                catalogues / "zav-cli.mo");
  EXPECT_EQ("使い方: zav-cli encrypt [options] SOURCE...",
            FirstLine(InLocale({"LANG=ja_JP.UTF-8"}, {"--help"}, false, program).out));
}

}  // namespace
