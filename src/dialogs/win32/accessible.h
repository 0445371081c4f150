#pragma once
// Names and descriptions of controls for screen readers (MSAA, and UI
// Automation through it), where the system's own would be wrong or missing:
// an edit named by its label keeps the label's colon, a button keeps its
// access-key marker, a progress bar has no name at all.

#include <windows.h>

#include <string_view>

namespace zav::win32 {

// From now on the control answers screen readers with this name and this
// description, each where it is not empty; everything else (role, state,
// value, location) and an empty one are still the system's. Its thread needs COM (a single-threaded
// apartment, as every window thread should have).
void SetAccessibleText(HWND control, std::string_view name, std::string_view description = {});

}  // namespace zav::win32
