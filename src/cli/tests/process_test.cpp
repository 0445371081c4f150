// The real zav-cli as a user runs it: on a terminal, without one, and
// interrupted while it writes.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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
      for (std::size_t at; next < answers.size() && (at = screen.find("assword: ", seen)) !=
                                                        std::string::npos;) {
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
  EXPECT_EQ("private", std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(ProcessTest, NoTerminalAndNoPasswordFileIsAUsageError) {
  std::ofstream(P("note")) << "private";
  const std::string command = std::string(ZAV_CLI_PATH) + " encrypt '" + P("note") +
                              "' </dev/null 2>'" + P("err") + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(2, WEXITSTATUS(status));
  std::ifstream err(P("err"));
  const std::string text(std::istreambuf_iterator<char>(err), {});
  EXPECT_NE(std::string::npos, text.find("--password-file")) << text;
  EXPECT_FALSE(fs::exists(P("note.zav")));
}

TEST_F(ProcessTest, InterruptedWriteLeavesNothingBehind) {
  fs::resize_file((std::ofstream(P("big")), P("big")), 4ll << 30);  // sparse, quick to read
  std::ofstream(P("pw")) << "pw\n";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string big = P("big"), pw = P("pw");
    ::execl(ZAV_CLI_PATH, "zav-cli", "encrypt", "-q", "--password-file", pw.c_str(), big.c_str(),
            nullptr);
    ::_exit(127);
  }
  // Wait until the temporary output has grown, then interrupt.
  bool writing = false;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       !writing && std::chrono::steady_clock::now() < until;) {
    for (const auto& entry : fs::directory_iterator(folder())) {
      std::error_code ignored;
      if (entry.path().extension() == ".tmp" && fs::file_size(entry, ignored) > (8u << 20)) {
        writing = true;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(writing);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(2, std::distance(fs::directory_iterator(folder()), {}));  // big and pw only
}

}  // namespace
