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
#include "platform/program.h"

namespace zav::qt::MainModule {

std::string strCommandPath;

namespace {

// Where the session has no bus, the window starts none: libdbus would launch
// a daemon of its own (dbus-launch --autolaunch) that outlives the window
// and writes under ~/.dbus. The accessibility bridge and the logout
// inhibitor then stay off; programs started from the window get the
// environment as it was.
void UseOnlyTheSessionsBus() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  // The user's bus, which libdbus finds there without the variable.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (!runtime.isEmpty() &&
      std::filesystem::is_socket(std::filesystem::path(runtime.toStdString()) / "bus", error)) {
    return;
  }
  platform::SetForThisProcessOnly("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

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

  UseOnlyTheSessionsBus();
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

}  // namespace zav::qt::MainModule
