#pragma once
// Start-up: the command line gives at most one file, then the main window
// opens and the program lives as long as it does.

#include <string>

namespace zav::qt::MainModule {

// The file path from the command line, as the file system's bytes (a name
// need not be UTF-8); empty when it holds none.
extern std::string strCommandPath;

// The program's entry.
int Main(int argc, char** argv);

}  // namespace zav::qt::MainModule
