#include "app/win32/main_module.h"

#include "app/win32/frm_main.h"

#include <commctrl.h>
#include <objbase.h>

#include "app/command_line.h"

namespace zav::win32::MainModule {

std::wstring strCommandPath;

int Main() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  // Screen readers reach the windows' objects through COM.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The raw command line, not the C runtime's split of it.
  strCommandPath = CommandPathOfThisProcess();
  frmMain window;
  // Once the program is to end, it ends at once: then nothing is at stake,
  // also where that happens inside a run's dialog.
  window.onUnload = [] { ::ExitProcess(0); };
  window.Load();
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace zav::win32::MainModule
