#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "platform/console.h"
#include "platform/win_text.h"

namespace zav::platform {
namespace {

bool IsConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return IsConsole(::GetStdHandle(which), mode);
}

// Ctrl+Z at the start of a line ends typed input on Windows.
constexpr wchar_t kEndOfInput = L'\x1a';

// The input mode in force before the prompt, put back by the control handler
// if Ctrl+C or a closing console ends the process at the prompt.
HANDLE g_input = nullptr;
DWORD g_savedMode = 0;
std::atomic<bool> g_echoOff{false};

BOOL WINAPI RestoreEchoOnInterrupt(DWORD) {
  if (g_echoOff) ::SetConsoleMode(g_input, g_savedMode);
  return FALSE;  // the system's handler ends the process as usual
}

bool WriteBytes(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!::WriteFile(handle, text.data(), want, &put, nullptr) || put == 0) return false;
    text.remove_prefix(put);
  }
  return true;
}

// On a console the text goes in as UTF-16, whatever the console's code page;
// redirected, it stays the UTF-8 bytes it is.
bool WriteText(DWORD which, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  if (!IsConsole(handle, mode)) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && WriteBytes(handle, text);
  }
  // The progress line is cleared with an escape sequence, which the console
  // interprets only in this mode.
  if (text.find('\x1b') != std::string_view::npos &&
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  const std::wstring wide = Widen(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
    if (!::WriteConsoleW(handle, rest.data(), want, &put, nullptr) || put == 0) return false;
    rest.remove_prefix(put);
  }
  return true;
}

// Typed text as UTF-16 until a line end (one line) or the end of input.
// Returns false when nothing at all came.
bool ReadConsoleText(HANDLE input, bool oneLine, std::size_t limit, std::wstring& text) {
  bool got = false;
  wchar_t buffer[256];
  while (text.size() < limit) {
    DWORD n = 0;
    if (!::ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &n, nullptr) ||
        n == 0)
      break;
    got = true;
    text.append(buffer, n);
    if (oneLine) {
      if (const auto end = text.find(L'\n'); end != std::wstring::npos) {
        text.resize(end);
        break;
      }
    } else if (const auto end = text.find(kEndOfInput); end != std::wstring::npos) {
      text.resize(end);
      break;
    }
  }
  return got;
}

}  // namespace

bool StdinIsTerminal() {
  return IsConsole(STD_INPUT_HANDLE);
}
bool StderrIsTerminal() {
  return IsConsole(STD_ERROR_HANDLE);
}

bool ReadSecretLine(std::string_view prompt, std::string& line) {
  line.clear();
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!IsConsole(input, mode)) {
    // Not a console: the bytes of one line, as they are.
    WriteError(prompt);
    bool gotLine = false;
    for (char c;;) {
      DWORD n = 0;
      if (!::ReadFile(input, &c, 1, &n, nullptr) || n == 0) break;
      gotLine = true;
      if (c == '\n') break;
      line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return gotLine;
  }

  // Echo goes off before the prompt shows, so nothing typed at it is echoed.
  g_input = input;
  g_savedMode = mode;
  g_echoOff = true;
  ::SetConsoleCtrlHandler(RestoreEchoOnInterrupt, TRUE);
  ::SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  WriteError(prompt);
  std::wstring wide;
  bool gotLine = ReadConsoleText(input, true, 64 * 1024, wide);
  ::SetConsoleMode(input, mode);
  g_echoOff = false;
  ::SetConsoleCtrlHandler(RestoreEchoOnInterrupt, FALSE);
  if (gotLine) WriteError("\n");  // the Enter key was not echoed either
  if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
  if (!wide.empty() && wide.front() == kEndOfInput) gotLine = false;
  line = Narrow(wide);
  return gotLine;
}

std::string ReadStdinLine(std::size_t limit) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (IsConsole(input, mode)) {
    std::wstring wide;
    ReadConsoleText(input, true, limit, wide);
    std::string data = Narrow(wide);
    if (data.size() > limit) data.resize(limit);
    return data;
  }
  std::string data;
  char buffer[4096];
  while (data.size() < limit && data.find('\n') == std::string::npos) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(sizeof buffer, limit - data.size()));
    if (!::ReadFile(input, buffer, want, &n, nullptr) || n == 0) break;  // end, or a closed pipe
    data.append(buffer, n);
  }
  return data;
}

std::vector<std::string> Arguments(int, char**) {
  // The C runtime's argv is in the ANSI code page; the command line itself
  // is UTF-16.
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
  ::LocalFree(argv);
  return args;
}

void WriteError(std::string_view text) {
  WriteText(STD_ERROR_HANDLE, text);
}
bool WriteOutput(std::string_view text) {
  return WriteText(STD_OUTPUT_HANDLE, text);
}

}  // namespace zav::platform
