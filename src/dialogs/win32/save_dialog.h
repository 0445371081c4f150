#pragma once
// dlgFileSave: the system's standard Save dialog (GetSaveFileNameW), set up
// through the properties the runs know (title, default extension, flags,
// proposed name, filter).

#include <windows.h>

#include <string>

namespace zav::win32 {

struct SaveDialogSettings {
  std::wstring DialogTitle;
  std::wstring DefaultExt;  // added to a name typed without an extension; empty adds none
  DWORD Flags = 0;  // OFN_ values: overwrite prompt 2, no read-only box 4, path must exist 2048
  std::wstring FileName;  // the proposed name in; the chosen name out
  std::wstring Filter;    // "description|pattern|description|pattern..."
};

class SaveDialog : public SaveDialogSettings {
 public:
  // Shows the dialog modally over owner. True with FileName set to the
  // chosen path, false when the user cancelled. A dialog that fails
  // otherwise also gives false, so that no file is written that the user
  // has not chosen.
  bool ShowSave(HWND owner);

  // Forgets the settings, as releasing the control does.
  void Reset() { static_cast<SaveDialogSettings&>(*this) = SaveDialogSettings{}; }
};

// "description|pattern|..." as the system's list of NUL-ended strings, ending
// in an empty one.
std::wstring SystemFilter(const std::wstring& filter);

}  // namespace zav::win32
