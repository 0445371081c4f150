#pragma once
// The main window's side of a run, as the runs see it: its Save dialog, a
// fresh password dialog per question, a fresh progress window per pass, its
// own visibility and busy cursor, and message boxes it owns; all of them
// owned by no window once another program has destroyed it. frmMain makes
// one for each run; the guard (app::MainState) keeps Processing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/qt/frm_progress.h"
#include "runs/runs.h"

class QWidget;

namespace zav::qt {

class frmMain;

class WindowRunHost final : public runs::RunHost {
 public:
  explicit WindowRunHost(frmMain& window) : window_(window) {}
  // A run that ends while busy leaves no busy cursor behind.
  ~WindowRunHost() override;
  WindowRunHost(const WindowRunHost&) = delete;
  WindowRunHost& operator=(const WindowRunHost&) = delete;

  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings& settings) override;
  std::optional<std::u16string> AskPassword(bool confirm) override;
  PassHost& ShowProgress() override;
  void UnloadProgress() override;
  void ShowMain() override;
  void HideMain() override;
  void SetProcessing(bool /*processing*/) override {}  // the guard keeps it
  void Message(std::string_view text, MessageStyle style) override;
  void Yield() override;
  void SetBusy(bool busy) override;

 private:
  // The owner of the run's dialogs: none once the window has gone.
  QWidget* Owner() const;

  frmMain& window_;
  std::unique_ptr<frmProgress> progress_;
};

}  // namespace zav::qt
