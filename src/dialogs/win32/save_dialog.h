#pragma once
// dlgFileSave: the system's standard Save dialog (GetSaveFileNameW).

#include <windows.h>

#include <optional>
#include <string>

namespace zav::win32 {

struct SaveDialogSettings {
  std::wstring DialogTitle;
  std::wstring DefaultExt;  // added to a name typed without an extension; empty adds none
  DWORD Flags = 0;  // OFN_ values: overwrite prompt 2, no read-only box 4, path must exist 2048
  std::wstring FileName;  // the proposed name
  std::wstring Filter;    // "description|pattern|description|pattern..."
};

// "description|pattern|..." as the system's list of NUL-ended strings, ending
// in an empty one.
std::wstring SystemFilter(const std::wstring& filter);

// Shows the dialog modally over owner: the chosen name, or nothing when the
// user cancelled. A dialog that fails otherwise also gives nothing, so that
// no file is written that the user has not chosen.
std::optional<std::wstring> ShowSave(HWND owner, const SaveDialogSettings& settings);

}  // namespace zav::win32
