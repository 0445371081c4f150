#pragma once
// This process's command line, and starting other programs.

#include <memory>
#include <optional>
#include <string>

namespace zav::platform {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // A directory search for exactly this path that finds an ordinary file: not
  // hidden, not a system file, not a directory.
  virtual bool IsOrdinaryFile(const std::string& path) = 0;
  // Starts the program by its path (system code page), its window shown
  // normally and activated, without waiting for it. False when it could not
  // be started (an empty path too).
  virtual bool Start(const std::string& path) = 0;
};

std::unique_ptr<ProgramStarter> SystemProgramStarter();

#ifndef _WIN32
// Sets an environment variable for this process alone: the programs it
// starts get the environment it was started with.
void SetForThisProcessOnly(const char* name, const char* value);
#endif

// The command line as the system holds it, one text before any splitting or
// unquoting (Windows). Nothing where the shell hands over split arguments.
std::optional<std::wstring> RawCommandLine();

}  // namespace zav::platform
