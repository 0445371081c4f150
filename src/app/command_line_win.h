#pragma once
// The path named on this process's own command line, on Windows.

#ifdef _WIN32

#include <string>

namespace zav {

// CommandPathFromArgumentText(ArgumentText(GetCommandLineW())): the text after
// the program's path as the system holds it, before any splitting or
// unquoting of arguments.
std::wstring CommandPathOfThisProcess();

}  // namespace zav

#endif
