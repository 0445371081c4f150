#include <windows.h>

#include "platform/program.h"

namespace zav::platform {
namespace {

class WindowsProgramStarter : public ProgramStarter {
 public:
  // FindFirstFileA on the path, as a directory search does.
  bool IsOrdinaryFile(const std::string& path) override {
    WIN32_FIND_DATAA found{};
    const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return (found.dwFileAttributes &
            (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  }

  bool Start(const std::string& path) override {
    if (path.empty()) return false;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // The path names the program as it is; quoted, it is also the program's
    // first argument as programs expect.
    std::string commandLine = "\"" + path + "\"";
    if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process)) {
      return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
  }
};

}  // namespace

std::unique_ptr<ProgramStarter> SystemProgramStarter() {
  return std::make_unique<WindowsProgramStarter>();
}

std::optional<std::wstring> RawCommandLine() {
  return std::wstring(::GetCommandLineW());
}

}  // namespace zav::platform
