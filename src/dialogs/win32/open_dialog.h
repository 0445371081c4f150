#pragma once
// dlgFileOpen: the system's standard Open dialog (GetOpenFileNameW), for one
// existing file.

#include <windows.h>

#include <string>

namespace zav::win32 {

class OpenDialog {
 public:
  std::wstring DialogTitle;
  std::wstring Filter;    // "description|pattern|description|pattern..."
  std::wstring FileName;  // the chosen file, once ShowOpen has returned true

  // Shows the dialog modally over owner. True with FileName set to the
  // chosen file, false when the user cancelled (or the dialog failed
  // otherwise).
  bool ShowOpen(HWND owner);
};

}  // namespace zav::win32
