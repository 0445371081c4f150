#pragma once
// frmProgress: the window that stands in for the main window while a buffer
// pass runs. StopCommand is the only channel from the user to the pass: True
// means the user asked to stop or the pass has ended, and only then may the
// window be unloaded.

#include <QElapsedTimer>
#include <QWidget>

#include "cipher/passes.h"
#include "dialogs/dialogs.h"

class QProgressBar;
class QPushButton;

namespace zav::qt {

class frmProgress : public QWidget, public PassHost {
  Q_OBJECT

 public:
  // The owner is the window the progress window stands in for (none in
  // tests of the window alone). The window manager keeps the window with
  // it (above it, no taskbar entry of its own), also while the owner is
  // hidden; the window is still placed on the screen, not on the owner.
  explicit frmProgress(QWidget* owner = nullptr);
  frmProgress(const frmProgress&) = delete;
  frmProgress& operator=(const frmProgress&) = delete;

  // Shows the window modeless, loading it first when it is not loaded:
  // loading clears StopCommand and sets the bar to 0.
  void Show();
  // Asks the window to unload. While StopCommand is False the request is
  // refused and becomes a stop request; otherwise the window goes and the
  // flag is cleared. True when the window is unloaded afterwards.
  bool Unload();
  bool IsLoaded() const { return protocol_.Loaded(); }

  // PassHost
  bool StopCommand() const override { return protocol_.StopCommand(); }
  void SetStopCommand(bool value) override { protocol_.SetStopCommand(value); }
  void SetProgressValue(int value) override;
  // Delivers the posted events, and the window system's (stop clicks,
  // closes, repaints) at least once a millisecond.
  void Yield() override;

  QProgressBar* ProgressBar() const { return progressBar_; }
  QPushButton* cmdStop() const { return cmdStop_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The window's keys, by the shared rule.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Load();
  void OnStop();
  bool QueryUnload();

  static constexpr qint64 kEventInterval = 1'000'000;   // ns
  static constexpr qint64 kPaintInterval = 16'000'000;  // ns, a frame at 60 Hz
  dialogs::StopProtocol protocol_;
  QElapsedTimer sinceEvents_;  // since the window system's events were last fetched
  QElapsedTimer sincePaint_;   // since the bar was last painted
  QProgressBar* progressBar_;
  QPushButton* cmdStop_;
};

}  // namespace zav::qt
