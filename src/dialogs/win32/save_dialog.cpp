#include "dialogs/win32/save_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace zav::win32 {

std::wstring SystemFilter(const std::wstring& filter) {
  std::wstring list = filter;
  for (wchar_t& c : list) {
    if (c == L'|') c = L'\0';
  }
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

bool SaveDialog::ShowSave(HWND owner) {
  // Room for the longest path the system's wide calls take.
  std::vector<wchar_t> file(32768, L'\0');
  FileName.copy(file.data(), std::min(FileName.size(), file.size() - 1));
  const std::wstring filter = SystemFilter(Filter);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = DialogTitle.c_str();
  // Without OFN_NOCHANGEDIR the chosen folder would become the program's
  // current folder, which keeps it from being deleted or renamed meanwhile.
  dialog.Flags = Flags | OFN_EXPLORER | OFN_NOCHANGEDIR;
  dialog.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
  if (!::GetSaveFileNameW(&dialog)) return false;  // CommDlgExtendedError() 0: cancelled
  FileName = file.data();
  return true;
}

}  // namespace zav::win32
