#pragma once
// frmProgress: the tool window that stands in for the main window while a
// buffer pass runs, with its bar and the stop button "中断".

#include <chrono>

#include "cipher/passes.h"
#include "dialogs/dialogs.h"
#include "dialogs/win32/window.h"

namespace zav::win32 {

class frmProgress : public Window, public PassHost {
 public:
  static constexpr wchar_t kClassName[] = L"ZAV.frmProgress";
  static constexpr int kStop = 100;
  static constexpr int kBar = 101;

  // The owner is the window the progress window stands in for (none in
  // tests of the window alone).
  explicit frmProgress(HWND owner = nullptr) : owner_(owner) {}

  // Shows the window modeless, loading it first when it is not loaded:
  // loading clears StopCommand and sets the bar to 0.
  void Show();
  // Asks the window to unload. Refused while StopCommand is False, which
  // turns the request into a stop request; otherwise the window goes and
  // the flag is cleared. True when the window is unloaded afterwards.
  bool Unload();
  bool IsLoaded() const { return protocol_.Loaded(); }

  // PassHost
  bool StopCommand() const override { return protocol_.StopCommand(); }
  void SetStopCommand(bool value) override { protocol_.SetStopCommand(value); }
  // The bar's value from now on: the bar answers with it and paints it.
  void SetProgressValue(int value) override { value_ = value; }
  // By the clock: the queue is looked at only when a millisecond has passed
  // since the last look, never for every chunk, since under wine every look
  // is a round trip to its server. The bar's picture follows its value in
  // these yields, at most kRepaintInterval apart: a repaint costs about a
  // millisecond under wine, in which the pass transforms some 15 MB.
  void Yield() override;

 protected:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool Key(const MSG& message) override;

 private:
  void Load();
  void OnStop();
  static LRESULT CALLBACK BarProcedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);

  static constexpr std::chrono::milliseconds kYieldInterval{1};
  // About a display's refresh.
  static constexpr std::chrono::milliseconds kRepaintInterval{16};
  HWND owner_ = nullptr;
  dialogs::StopProtocol protocol_;
  HWND bar_ = nullptr;
  int value_ = 0;          // the bar's value, as the pass set it last
  int drawnValue_ = 0;     // the control's own, which it draws
  bool updating_ = false;  // while the control takes value_
  std::chrono::steady_clock::time_point lastYield_{};
  std::chrono::steady_clock::time_point lastRepaint_{};
};

}  // namespace zav::win32
