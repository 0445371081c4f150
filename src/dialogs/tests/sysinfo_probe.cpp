// Stands in for the system-information tool: started, it leaves a file named
// after itself (its path and ".started") holding its command line, and ends.
#include <windows.h>

#include <string>

int main() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // Written beside and renamed, so that the test never reads it half written.
  const std::wstring partial = self + L".starting";
  const HANDLE marker = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  const std::wstring commandLine = ::GetCommandLineW();
  DWORD written = 0;
  ::WriteFile(marker, commandLine.data(), static_cast<DWORD>(commandLine.size() * sizeof(wchar_t)),
              &written, nullptr);
  ::CloseHandle(marker);
  return ::MoveFileExW(partial.c_str(), (self + L".started").c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : 1;
}
