// The forms' test program. Started under the name of the system-information
// tool, it only leaves a sign beside itself and ends: the version dialog's
// test starts it so.
#include <fstream>
#include <string>

#include "dialogs/win32/tests/forms.h"

int main(int argc, char** argv) {
  const std::wstring self = zav::win32::test::ThisProgram();
  if (self.size() >= 12 && ::lstrcmpiW(self.c_str() + self.size() - 12, L"MSINFO32.EXE") == 0) {
    std::ofstream(std::filesystem::path(self + L".started")) << "started";
    return 0;
  }
  return zav::win32::test::RunTests(argc, argv);
}
