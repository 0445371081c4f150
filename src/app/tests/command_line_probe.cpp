// Writes the path that its own command line names, in UTF-8, to standard
// output: the test starts it with the command lines to check.
#include <windows.h>

#include <string>

#include "app/command_line.h"

int main() {
  const std::wstring path = zav::CommandPathOfThisProcess();
  std::string utf8(path.size() * 3, '\0');
  utf8.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
  return 0;
}
