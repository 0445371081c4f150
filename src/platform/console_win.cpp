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

// What reads a pipe or a file of ours (more, type, another program of the
// console) takes its text in the console's output code page; a program
// without a console in the ANSI code page. Neither changes while we run.
UINT RedirectedCodePage() {
  static const UINT codePage = [] {
    const UINT console = ::GetConsoleOutputCP();
    return console != 0 ? console : ::GetACP();
  }();
  return codePage;
}

// Text for a pipe or a file: CR LF line ends, and the characters as the
// system converts them to the code page (its default character for those it
// lacks).
std::string Redirected(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size() + utf8.size() / 16);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) text.push_back('\r');
    text.push_back(utf8[i]);
  }
  const UINT codePage = RedirectedCodePage();
  if (codePage == CP_UTF8 || text.empty()) return text;
  const std::wstring wide = Widen(text);
  const int units = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(codePage, 0, wide.data(), units, converted.data(), size, nullptr,
                          nullptr);
  }
  return converted;
}

// On a console the text goes in as UTF-16, whatever the console's code page;
// redirected, it goes in the code page its reader expects.
bool WriteText(DWORD which, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  if (!IsConsole(handle, mode)) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           WriteBytes(handle, Redirected(text));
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

bool ErrorCanShow(char32_t character) {
  static const bool console = IsConsole(STD_ERROR_HANDLE);
  const UINT codePage = RedirectedCodePage();
  if (console || codePage == CP_UTF8) return true;
  // Its own code is one that converts back to it; a look-alike (an "e" for
  // "é") or the default character does not.
  wchar_t units[2];
  int count = 1;
  if (character >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((character - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(character);
  }
  char bytes[16];
  const int size =
      ::WideCharToMultiByte(codePage, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
  wchar_t back[4];
  const int backCount =
      size > 0 ? ::MultiByteToWideChar(codePage, 0, bytes, size, back, std::size(back)) : 0;
  return backCount == count && std::equal(units, units + count, back);
}

}  // namespace zav::platform
