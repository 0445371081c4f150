#pragma once
// frmMain: the program's main window on Windows, a small drop target. It
// routes every file it is given by name to EncryptFile or DecryptFile, each
// run under the guard of app::MainState and with a WindowRunHost of its own,
// which offers the run what it needs of the window: dlgFileSave, and the
// window as the owner of the run's dialogs, hidden while a pass runs.

#include <functional>
#include <string>

#include "app/main_window.h"
#include "dialogs/win32/save_dialog.h"
#include "dialogs/win32/window.h"
#include "runs/runs.h"

namespace zav::win32 {

class frmMain : public Window, public app::MainView {
 public:
  static constexpr wchar_t kClassName[] = L"ZAV.frmMain";
  static constexpr int kFrame = 100, kLabel = 101;

  frmMain();
  ~frmMain() override;

  // Shows the window, then routes MainModule::strCommandPath if there is
  // one: a command-line run takes place inside the load.
  void Load();
  // Ignored while a run is under way.
  void Route(const std::wstring& path);
  bool Processing() const { return state_.Processing(); }
  // From routing to return: no other run starts. A close of the program
  // (the window's, a quit, the end of the session) is refused while data is
  // at stake, and goes through while a dialog or message box of the run
  // waits: the run then ends as cancelled, and the program after it.
  bool Running() const { return state_.Running(); }
  bool AtStake() const { return state_.AtStake(); }
  // The reason the window gives the system for holding up the end of the
  // session (ShutdownBlockReasonCreate), empty while it gives none.
  const std::wstring& ShutdownBlockReason() const { return blockReason_; }

  // Called once the program is to end: the window has gone, or, destroyed
  // by another program, the run that went on without it has returned.
  std::function<void()> onUnload;

  // MainView
  void ShowAbout() override;
  void RequestClose() override;

  // Ctrl+O: the Open dialog, and the chosen file routed as a dropped one.
  void OpenFile();

  SaveDialog& dlgFileSave() { return dlgFileSave_; }

  // A busy cursor over the window while a whole file is read or written,
  // and the window takes no input meanwhile; calls nest.
  void SetBusy(bool busy);

 protected:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // At a point of the screen; opened by the keyboard, with its first item
  // selected.
  void ShowPopup(POINT screen, bool byKeyboard);
  HWND Label() const { return ::GetDlgItem(hwnd_, kLabel); }
  // The program's own end: the window destroyed, and the program with it.
  void Unload();
  // Tells onUnload, once.
  void End();
  // A close went through while a dialog of the run waits: each window of
  // the run that waits is closed, which counts as cancelled.
  void CloseWaitingDialogs();

  app::MainState state_;
  bool unloading_ = false;  // the window is destroyed by the program itself
  bool ended_ = false;
  std::wstring blockReason_;
  SaveDialog dlgFileSave_;
  HMENU popup_ = nullptr;
  int busy_ = 0;
};

}  // namespace zav::win32
