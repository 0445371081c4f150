// The command-line rule on real process command lines: a probe program is
// started with each command line exactly as written and reports the path
// that it finds on its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::wstring Widen(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            static_cast<int>(wide.size()))));
  return wide;
}

std::filesystem::path ProbePath() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / L"command_line_probe.exe";
}

// What the probe, started with exactly this command line, found.
std::string PathFoundBy(std::wstring commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  EXPECT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process{};
  // The program is named apart, so the command line's first part may be any
  // spelling of a program path.
  const std::filesystem::path probe = ProbePath();
  const BOOL started = ::CreateProcessW(probe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  ::CloseHandle(write);
  EXPECT_TRUE(started) << ::GetLastError();
  std::string out;
  char buffer[1024];
  for (DWORD n = 0; ::ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0;)
    out.append(buffer, n);
  ::CloseHandle(read);
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  return out;
}

TEST(CommandLineOfAProcess, TheFirstPathWithADriveLetterOrOfAShare) {
  struct Case {
    const char* commandLine;  // UTF-8
    const char* path;
  };
  const Case cases[] = {
      {R"(zav.exe "C:\docs\report.pdf")", R"(C:\docs\report.pdf)"},
      {R"("C:\Program Files\ZAV\zav.exe" "c:\docs\report.pdf.ZAV")", R"(c:\docs\report.pdf.ZAV)"},
      {R"("C:\Program Files\ZAV\zav.exe""D:\a b\c.txt")", R"(D:\a b\c.txt)"},
      {"zav.exe   \t \"C:\\x\"", R"(C:\x)"},
      {R"(zav.exe "C:\")", R"(C:\)"},
      {R"(zav.exe "[:\x")", R"([:\x)"},
      {"zav.exe \"`:\\x\"", "`:\\x"},
      {R"(zav.exe "C:\a.txt" "D:\b.txt")", R"(C:\a.txt)"},
      {R"(zav.exe "C:\日本語\ファイル.zav")", R"(C:\日本語\ファイル.zav)"},
      // As "Send to" and a drop on a shortcut start it: each file quoted only
      // when its name has a blank, the first taken.
      {R"(zav.exe C:\docs\report.pdf)", R"(C:\docs\report.pdf)"},
      {R"("C:\Users\u\AppData\Local\Programs\ZAV\zav.exe" C:\日本語\ファイル.zav)",
       R"(C:\日本語\ファイル.zav)"},
      {R"(zav.exe C:\docs\a.txt "D:\my docs\b.txt" E:\c.txt)", R"(C:\docs\a.txt)"},
      {R"(zav.exe "D:\my docs\b.txt" C:\docs\a.txt)", R"(D:\my docs\b.txt)"},
      {R"(zav.exe \\server\share\report.pdf)", R"(\\server\share\report.pdf)"},
      // Ignored: no drive, codes outside 65..122, a blank after the closing
      // quote and nothing more, a quoted path of two backslashes, nothing
      // at all.
      {R"(zav.exe docs\report.pdf)", ""},
      {R"(zav.exe "\\server\share\a.txt")", ""},
      {R"(zav.exe "@:\x")", ""},
      {R"(zav.exe "{:\x")", ""},
      {R"(zav.exe "C:/x")", ""},
      {R"(zav.exe "C:\x" )", ""},
      {R"(zav.exe "C:\x)", ""},
      {"zav.exe", ""},
      {"zav.exe ", ""},
      {R"("C:\Program Files\ZAV\zav.exe")", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path, PathFoundBy(Widen(c.commandLine))) << c.commandLine;
  }
}

}  // namespace
