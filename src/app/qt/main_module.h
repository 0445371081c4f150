#pragma once
// Start-up: the command line gives at most one file, then the main window
// opens and the program lives as long as it does.

#include <QString>

namespace zav::MainModule {

// The file path from the command line; empty when it holds none.
extern QString strCommandPath;

// The program's entry.
int Main(int argc, char** argv);

}  // namespace zav::MainModule
