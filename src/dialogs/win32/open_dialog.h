#pragma once
// dlgFileOpen: the system's standard Open dialog (GetOpenFileNameW), for one
// existing file.

#include <windows.h>

#include <optional>
#include <string>

namespace zav::win32 {

// Shows the dialog modally over owner, with this title and these filters
// ("description|pattern|..."): the chosen file, or nothing when the user
// cancelled (or the dialog failed otherwise).
std::optional<std::wstring> ShowOpen(HWND owner, const std::wstring& title,
                                     const std::wstring& filter);

}  // namespace zav::win32
