// zav.exe: the program's entry on Windows.
#include <windows.h>

#include "app/win32/main_module.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  return zav::win32::MainModule::Main();
}
