// The window program as it runs: its arguments after "--" kept from Qt, the
// same clean-up for ending signals as zav-cli, a closed pipe and the file
// size limit as write errors, and no core dump.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A signal mask line of /proc/PID/status ("SigCgt:" ...), as bits.
std::uint64_t Mask(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()), nullptr, 16);
  }
  return 0;
}

std::uint64_t Bit(int signal) {
  return std::uint64_t{1} << (signal - 1);
}

std::string CoreLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream fields(line.substr(18));
      std::string soft;
      fields >> soft;
      return soft;
    }
  }
  return "";
}

TEST(SignalsTest, WindowProgramCleansUpLikeTheTool) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(ZAV_PATH, "zav", nullptr);
    ::_exit(127);
  }
  const std::uint64_t caught = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP) | Bit(SIGQUIT);
  const std::uint64_t ignored = Bit(SIGPIPE) | Bit(SIGXFSZ);
  bool ready = false;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       !ready && std::chrono::steady_clock::now() < until;) {
    ready = (Mask(pid, "SigCgt:") & caught) == caught;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(ready);
  EXPECT_EQ(ignored, Mask(pid, "SigIgn:") & ignored);
  EXPECT_EQ("0", CoreLimit(pid));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// Options after "--" are the program's, not Qt's: a file named -platform is
// not a request for another window system, which would end the program at
// once for want of its plugin.
TEST(ArgumentsTest, QtTakesNoOptionAfterTheDoubleDash) {
  int err[2];
  ASSERT_EQ(0, ::pipe(err));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(ZAV_PATH, "zav", "--", "-platform", "no-such-platform", nullptr);
    ::_exit(127);
  }
  ::close(err[1]);
  // The program routes "-platform" as a file and waits in its message box
  // (it cannot read such a file); Qt would have ended it within moments.
  int status = 0;
  pid_t ended = 0;
  for (auto until = std::chrono::steady_clock::now() + 3s;
       ended == 0 && std::chrono::steady_clock::now() < until;) {
    ended = ::waitpid(pid, &status, WNOHANG);
    std::this_thread::sleep_for(20ms);
  }
  if (ended == 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  std::string output(4096, '\0');
  output.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, ::read(err[0], output.data(), output.size()))));
  ::close(err[0]);
  EXPECT_EQ(0, ended) << output;
  EXPECT_EQ(std::string::npos, output.find("no-such-platform")) << output;
}

}  // namespace
