#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "platform/console.h"

namespace zav::platform {
namespace {

termios g_saved{};
volatile std::sig_atomic_t g_echoOff = 0;

// Puts the echo back before the signal ends the process, so an interrupted
// prompt does not leave the terminal silent.
extern "C" void RestoreAndReraise(int signal) {
  if (g_echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool ReadSecretLine(std::string_view prompt, std::string& line) {
  // Echo goes off before the prompt shows, so nothing typed at it is echoed.
  const bool terminal = ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
  struct sigaction action {
  }, oldInt{}, oldTerm{}, oldHup{}, oldQuit{};
  if (terminal) {
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);
    ::sigaction(SIGHUP, &action, &oldHup);
    ::sigaction(SIGQUIT, &action, &oldQuit);
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    g_echoOff = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  WriteAll(STDERR_FILENO, prompt);
  line.clear();
  bool gotLine = false;
  for (char c;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n <= 0) break;
    gotLine = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_echoOff = 0;
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGHUP, &oldHup, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
  }
  return gotLine;
}

std::string ReadStdinLine(std::size_t limit) {
  std::string data;
  char buffer[512];
  // Stops at the line end, not at the end of input: the writer of a pipe
  // may keep it open.
  while (data.size() < limit && data.find('\n') == std::string::npos) {
    const std::size_t want = std::min(sizeof buffer, limit - data.size());
    const ssize_t n = ::read(STDIN_FILENO, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::fill(std::begin(buffer), std::end(buffer), '\0');
  return data;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}
bool WriteOutput(std::string_view text) {
  return WriteAll(STDOUT_FILENO, text);
}

}  // namespace zav::platform
