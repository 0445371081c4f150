#pragma once
// Names and descriptions of controls and menu items for screen readers
// (MSAA, and UI Automation through it), where the system's own would be
// wrong or missing: an edit named by its label keeps the label's colon, a
// button or a menu item keeps its access-key marker, a progress bar has no
// name at all.

#include <windows.h>

#include <string_view>

namespace zav::win32 {

// From now on the control answers screen readers with this name and this
// description, each where it is not empty; everything else (role, state,
// value, location) and an empty one are still the system's. Its thread needs COM (a single-threaded
// apartment, as every window thread should have).
void SetAccessibleText(HWND control, std::string_view name, std::string_view description = {});

// From now on screen readers call the menu's item with this command id by
// this name, through the system's store of annotations, which keeps it
// until ForgetAccessibleName. Nothing changes where the system keeps no
// annotations (wine has none).
// Its thread needs COM.
void SetAccessibleName(HMENU menu, UINT id, std::string_view name);
void ForgetAccessibleName(HMENU menu, UINT id);

}  // namespace zav::win32
