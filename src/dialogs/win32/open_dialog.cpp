#include "dialogs/win32/open_dialog.h"

#include <commdlg.h>

#include <vector>

#include "dialogs/win32/save_dialog.h"

namespace zav::win32 {

std::optional<std::wstring> ShowOpen(HWND owner, const std::wstring& title,
                                     const std::wstring& filter) {
  // Room for the longest path the system's wide calls take.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring filters = SystemFilter(filter);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  // As the Save dialog: the chosen folder does not become the program's
  // current folder.
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
  return std::wstring(file.data());
}

}  // namespace zav::win32
