/*
 * Runs the command line Windows holds through both parsing steps.
 */
#include "app/command_line_win.h"

#include <windows.h>

#include "app/command_line.h"

namespace zav {

std::wstring CommandPathOfThisProcess() {
  return CommandPathFromArgumentText(ArgumentText(::GetCommandLineW()));
}

}  // namespace zav
