#include "dialogs/win32/open_dialog.h"

#include <commdlg.h>

#include <vector>

#include "dialogs/win32/save_dialog.h"

namespace zav::win32 {

bool OpenDialog::ShowOpen(HWND owner) {
  // Room for the longest path the system's wide calls take.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring filters = SystemFilter(Filter);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = DialogTitle.c_str();
  // As the Save dialog: the chosen folder does not become the program's
  // current folder.
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&dialog)) return false;
  FileName = file.data();
  return true;
}

}  // namespace zav::win32
