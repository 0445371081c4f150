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

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A prompt whose echo is off must not leave the terminal silent, and must not
// go on reading with echo back on. Its signal handlers share this state, which
// they may only read and write as plain memory; they call async-signal-safe
// functions only.
//
// - A signal that ends the program (an interrupt, a hang-up...) puts the echo
//   back and is then taken by the action that was there before the prompt
//   (which removes the temporary file of an output being written).
// - A stop (Ctrl+Z; a read or a mode change from the background) puts the echo
//   back and then stops the program for real. When it is continued in the
//   foreground, the echo goes off again and the prompt is shown again; the
//   shell may have changed the modes meanwhile, and the line typed before the
//   stop is gone.
// - A stop that no program can catch (SIGSTOP) is seen only when the program
//   continues, and is taken up the same way.
struct Prompt {
  termios saved{};  // the modes before the prompt
  termios quiet{};  // the same without echo
  const char* text = nullptr;
  std::size_t size = 0;
};
Prompt g_prompt;
volatile std::sig_atomic_t g_active = 0;       // a prompt is under way
volatile std::sig_atomic_t g_quiet = 0;        // its modes are in force
volatile std::sig_atomic_t g_restarts = 0;     // times it was shown again
volatile std::sig_atomic_t g_resumed = 0;      // shown again by a stop's own handler
volatile std::sig_atomic_t g_interrupted = 0;  // a signal that ends it came

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction g_previous[NSIG];

sigset_t PromptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  for (const int signal : kStoppingSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGCONT);
  return set;
}

// Whether the program may set the terminal's modes: another job may have the
// terminal, and its modes are its own. A terminal that is not the program's
// controlling one has no jobs.
bool InForeground() {
  const pid_t owner = ::tcgetpgrp(STDIN_FILENO);
  return owner < 0 || owner == ::getpgrp();
}

// The modes as they were, and what was typed at the prompt but not yet read
// thrown away: it is part of a password, and would reach the shell's next
// command line.
void RestoreModes() {
  if (g_quiet && InForeground()) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_prompt.saved);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  g_quiet = 0;
}

// Echo off and the prompt shown, with nothing typed before it kept; in the
// background nothing yet, since the first read stops the program until it is
// in the foreground.
void ShowPrompt() {
  if (!g_active || !InForeground()) return;
  g_quiet = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_prompt.quiet);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  WriteAll(STDERR_FILENO, std::string_view(g_prompt.text, g_prompt.size));
  g_restarts = g_restarts + 1;
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // No other prompt signal in between; no SA_RESTART, so that the read sees
  // the signal (EINTR).
  action.sa_mask = PromptSignals();
  ::sigaction(signal, &action, nullptr);
}

extern "C" void EndPrompt(int signal) {
  const int error = errno;
  RestoreModes();
  g_active = 0;
  g_interrupted = 1;
  // Blocked until this handler returns; then the earlier action takes it.
  ::sigaction(signal, &g_previous[signal], nullptr);
  ::raise(signal);
  errno = error;
}

extern "C" void StopPrompt(int signal) {
  const int error = errno;
  RestoreModes();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  ::sigaction(signal, &stop, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stops here until continued
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  Install(signal, StopPrompt);
  // A process group without a parent shell is not stopped; then no SIGCONT
  // follows to be told that the prompt has been shown again.
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  ShowPrompt();
  if (sigismember(&pending, SIGCONT) == 1) g_resumed = 1;
  errno = error;
}

extern "C" void ContinuePrompt(int) {
  const int error = errno;
  if (g_resumed) {
    g_resumed = 0;
  } else {
    ShowPrompt();
  }
  errno = error;
}

}  // namespace

bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool ReadSecretLine(std::string_view prompt, std::string& line) {
  line.clear();
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    // Not a terminal: the bytes of one line, as they are.
    WriteAll(STDERR_FILENO, prompt);
    bool gotLine = false;
    for (char c;;) {
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      gotLine = true;
      if (c == '\n') break;
      line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return gotLine;
  }

  // The handlers go in and the echo goes off before the prompt shows, with
  // the signals held back meanwhile, so nothing typed at it is echoed.
  const sigset_t promptSignals = PromptSignals();
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, &promptSignals, &mask);
  g_prompt.saved = saved;
  g_prompt.quiet = saved;
  g_prompt.quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  g_prompt.quiet.c_lflag |= ECHONL;
  g_prompt.text = prompt.data();
  g_prompt.size = prompt.size();
  g_active = 1;
  g_quiet = 0;
  g_resumed = 0;
  g_interrupted = 0;
  bool caught[NSIG] = {};
  const auto take = [&](int signal, void (*handler)(int)) {
    ::sigaction(signal, nullptr, &g_previous[signal]);
    // What was ignored (nohup, a shell's trap) stays ignored.
    if (g_previous[signal].sa_handler == SIG_IGN) return;
    Install(signal, handler);
    caught[signal] = true;
  };
  for (const int signal : kEndingSignals) take(signal, EndPrompt);
  for (const int signal : kStoppingSignals) take(signal, StopPrompt);
  take(SIGCONT, ContinuePrompt);
  ShowPrompt();
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);

  bool gotLine = false;
  for (std::sig_atomic_t shown = g_restarts;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (g_interrupted) {
      gotLine = false;
      break;
    }
    if (g_restarts != shown) {
      // Shown again: a new line starts.
      shown = g_restarts;
      line.clear();
      gotLine = false;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The terminal has gone (a hang-up): no line, whatever came of it.
      gotLine = false;
      break;
    }
    if (n == 0) break;
    gotLine = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();

  ::sigprocmask(SIG_BLOCK, &promptSignals, nullptr);
  RestoreModes();
  g_active = 0;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (caught[signal]) ::sigaction(signal, &g_previous[signal], nullptr);
  }
  // What came meanwhile now takes its usual course.
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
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
bool ErrorCanShow(char32_t) {
  return true;
}

}  // namespace zav::platform
