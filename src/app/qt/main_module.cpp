#include "app/qt/main_module.h"

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/qt/frm_main.h"
#include "dialogs/qt/ui.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/messages.h"

namespace zav::MainModule {

std::string strCommandPath;

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace

int Main(int argc, char** argv) {
  // As in zav-cli: passwords stay out of core dumps, and an interrupted run
  // leaves no temporary file.
  platform::KeepMemoryPrivate();
  platform::InstallInterruptCleanup();
  // Answered before any window system is needed, in the user's language
  // from zav-cli's catalogue, installed beside it.
  const LaunchRequest early = ParseArguments(Arguments(argc, argv), {});
  if (early.action != LaunchRequest::Action::kOpen) {
    // ZAV_LOCALE_FOLDER: where the catalogues are installed, from the program's folder.
    platform::LoadMessages("zav-cli", ZAV_LOCALE_FOLDER);
    return Answer(early.action);
  }

  // Qt takes its own options (-reverse, -style, ...) out of what it is
  // given; it is given nothing from "--" on.
  const int toolkitShare = ToolkitArgumentCount(argc, argv);
  std::vector<char*> toolkitArgs(argv, argv + toolkitShare);
  int toolkitCount = toolkitShare;
  toolkitArgs.push_back(nullptr);
  QApplication app(toolkitCount, toolkitArgs.data());
  SetUpApplication(app);
  // The program ends with the main window, not with the last visible window:
  // the progress window may be the only one on screen for a while.
  QApplication::setQuitOnLastWindowClosed(false);

  // What Qt has left of its share, then "--" and the rest as they came.
  std::vector<std::string> args(toolkitArgs.begin() + std::min(toolkitCount, 1),
                                toolkitArgs.begin() + toolkitCount);
  args.insert(args.end(), argv + toolkitShare, argv + argc);
  // The arguments' bytes as they came, never through Qt's strings.
  std::error_code error;
  strCommandPath = ParseArguments(args, std::filesystem::current_path(error)).path;

  frmMain window;
  bool unloaded = false;
  QObject::connect(&window, &frmMain::Unloaded, &app, [&unloaded] {
    unloaded = true;
    QCoreApplication::quit();
  });
  window.Load();
  // The window may have gone during a command-line run inside the load.
  if (unloaded) return 0;
  return QApplication::exec();
}

}  // namespace zav::MainModule
