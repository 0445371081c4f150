#pragma once
// frmMain: the program's only main window, a small drop target. It routes
// every file it is given by name to EncryptFile or DecryptFile, each run
// under the guard of app::MainState and with a WindowRunHost of its own,
// which offers the run what it needs of the window: dlgFileSave, and the
// window as the owner of the run's dialogs, hidden while a pass runs.

#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "dialogs/qt/save_dialog.h"

class QAction;
class QGroupBox;
class QSessionManager;
class QLabel;
class QMenu;
class QMimeData;

namespace zav::qt {

class LogoutInhibitor;

class frmMain : public QWidget, public app::MainView, private QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  frmMain();
  ~frmMain() override;
  frmMain(const frmMain&) = delete;
  frmMain& operator=(const frmMain&) = delete;

  // Shows the window, then routes MainModule::strCommandPath if there is one:
  // a command-line run takes place inside the load.
  void Load();

  // True while a run's buffer pass is under way.
  bool Processing() const { return state_.Processing(); }
  void SetProcessing(bool value) { state_.SetProcessing(value); }
  // True from the moment a file is routed until its run has returned: every
  // other start of a run is ignored meanwhile. A close of the program (the
  // window's close, a quit, a logout) is refused while data is at stake, and
  // goes through while a dialog or message box of the run waits: the run
  // then ends as cancelled, and the program after it.
  bool Running() const { return state_.Running(); }
  bool AtStake() const { return state_.AtStake(); }
  // Another program has destroyed the window: the run under way, if any,
  // goes on without it, and the program ends after it.
  bool Gone() const { return state_.WindowGone(); }
  const LogoutInhibitor& logoutInhibitor() const { return *inhibitor_; }

  SaveDialog& dlgFileSave() { return dlgFileSave_; }

  // A busy cursor over every window of the program while a whole file is
  // read or written, and the window takes no input meanwhile; calls do not
  // nest.
  void SetBusy(bool busy);
  bool Busy() const { return busy_; }

  // A name ending in ".zav" in any case goes to DecryptFile, any other to
  // EncryptFile; ignored while a run is under way.
  void Route(const runs::Path& path);
  void Route(const QString& path);  // a name that is UTF-8
  static bool IsProtectedFileName(const QString& path);

  // The popup's actions.
  void ShowAbout() override;
  void RequestClose() override { close(); }

  // Ctrl+O: the Open dialog, and the chosen file routed as a dropped one.
  void OpenFile();
  // Shift+F10 and the Menu key: the popup at the drop label, which holds
  // the window's focus, with its first item selected.
  void ShowPopupAtLabel();

  void EncryptFile(const QString& path);
  void DecryptFile(const QString& path);

  // The local file list a drag offers, as the file system's bytes (decoded
  // from the list's percent escapes, never through Qt's strings, so that a
  // name that is not UTF-8 stays itself); empty when it offers none.
  static std::vector<runs::Path> DroppedFiles(const QMimeData* data);

  QGroupBox* fraDnD() const { return fraDnD_; }
  QLabel* lblDnD() const { return lblDnD_; }
  QMenu* mnuPopup() const { return mnuPopup_; }
  // The popup's item by its control name (mnuPopupAbout, ...).
  QAction* PopupItem(std::string_view name) const;

 signals:
  // The window has gone; the program ends with it.
  void Unloaded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The handling shared by the window, fraDnD and lblDnD.
  bool SurfaceEvent(QEvent* event);
  // A logout asked of the session (XSMP): refused while data is at stake.
  void CommitData(QSessionManager& manager);
  // The X server's events: the window destroyed by another program.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
  // A close went through while a dialog of the run waits: each dialog that
  // waits is closed, which counts as cancelled.
  static void CloseWaitingDialogs();
  // The run is over and the program is to end.
  void End();

  app::MainState state_;
  LogoutInhibitor* inhibitor_;
  std::uint32_t wmProtocols_ = 0, wmDeleteWindow_ = 0;  // the X server's atoms
  bool busy_ = false;
  SaveDialog dlgFileSave_;
  QGroupBox* fraDnD_;
  QLabel* lblDnD_;
  QMenu* mnuPopup_;
};

}  // namespace zav::qt
