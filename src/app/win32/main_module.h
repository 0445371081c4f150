#pragma once
// Start-up: the command line gives at most one file, then the main window
// opens and the program lives as long as it does.

#include <string>

namespace zav::win32::MainModule {

// The file path from the command line; empty when it holds none.
extern std::wstring strCommandPath;

// The program's entry.
int Main();

}  // namespace zav::win32::MainModule
