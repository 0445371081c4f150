#include "dialogs/win32/frm_progress.h"

#include <commctrl.h>

#include "dialogs/win32/accessible.h"

namespace zav::win32 {

namespace layout = dialogs::layout;

void frmProgress::Load() {
  // A tool window owned by the main window, which it stands in for: no
  // taskbar entry, and it stays up while its owner is hidden. A window
  // manager gives the keyboard to an owned window (a dialog to it) as it
  // appears, but never to a window without owner or taskbar entry.
  Create(kClassName, WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, WS_POPUP | WS_CAPTION | WS_SYSMENU,
         dialogs::text::kProgressTitle, owner_, layout::kProgressClient);
  bar_ = AddControl(PROGRESS_CLASSW, "", 0, layout::kProgressBar, kBar);
  ::SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  ::SetWindowSubclass(bar_, &BarProcedure, kBar, reinterpret_cast<DWORD_PTR>(this));
  // The bar has no label of its own: screen readers call it after its window.
  SetAccessibleText(bar_, dialogs::text::kProgressTitle);
  // Neither the default nor the cancel button: Enter and Escape leave it alone.
  AddControl(WC_BUTTONW, dialogs::text::kStop, WS_TABSTOP | BS_PUSHBUTTON, layout::kProgressStop,
             kStop);
  protocol_.Load();
  ::SendMessageW(bar_, PBM_SETPOS, 0, 0);
  lastRepaint_ = {};
  Centre(owner_);
}

void frmProgress::Show() {
  if (!protocol_.Loaded() || hwnd_ == nullptr) Load();
  ::ShowWindow(hwnd_, SW_SHOW);
  // The focus on 中断 as the window appears, and whenever it is activated.
  FocusControl(::GetDlgItem(hwnd_, kStop));
}

void frmProgress::OnStop() {
  protocol_.Stop();
  ::ShowWindow(hwnd_, SW_HIDE);
}

bool frmProgress::Key(const MSG& message) {
  dialogs::ProgressKey key = dialogs::ProgressKey::kOther;
  switch (message.wParam) {
    case VK_SPACE:
      key = dialogs::ProgressKey::kSpace;
      break;
    case VK_RETURN:
      key = dialogs::ProgressKey::kEnter;
      break;
    case VK_ESCAPE:
      key = dialogs::ProgressKey::kEscape;
      break;
    default:
      return false;
  }
  // The shared rule decides; the button's and the dialog keyboard's own
  // handling of these keys never sees them.
  if (message.message == WM_KEYDOWN &&
      dialogs::ProgressKeyStops(key, ::GetFocus() == ::GetDlgItem(hwnd_, kStop))) {
    OnStop();
  }
  return true;
}

void frmProgress::Yield() {
  using Clock = std::chrono::steady_clock;
  if (Clock::now() - lastYield_ < kYieldInterval) return;
  if (bar_ != nullptr && value_ != drawnValue_ && Clock::now() - lastRepaint_ >= kRepaintInterval) {
    ::InvalidateRect(bar_, nullptr, FALSE);  // painted in this yield, with value_
    lastRepaint_ = Clock::now();
  }
  win32::Yield();
  lastYield_ = Clock::now();
}

// The control is told of the pass's value only when it paints: whoever asks
// for its value, or makes it paint, gets the pass's last one all the same.
LRESULT CALLBACK frmProgress::BarProcedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR /*id*/, DWORD_PTR data) {
  auto& self = *reinterpret_cast<frmProgress*>(data);
  switch (message) {
    case PBM_GETPOS:
      return self.value_;
    case PBM_SETPOS:
      self.value_ = self.drawnValue_ = static_cast<int>(wParam);
      break;
    case WM_PAINT:
      // The control's own repaint as it takes the value: the paint under way
      // draws it.
      if (self.updating_) return 0;
      [[fallthrough]];
    case WM_PRINTCLIENT:
      if (self.drawnValue_ != self.value_) {
        self.updating_ = true;
        ::DefSubclassProc(bar, PBM_SETPOS, static_cast<WPARAM>(self.value_), 0);
        self.updating_ = false;
        self.drawnValue_ = self.value_;
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(bar, &BarProcedure, kBar);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(bar, message, wParam, lParam);
}

bool frmProgress::Unload() {
  if (!protocol_.QueryUnload()) {
    if (hwnd_ != nullptr) ::ShowWindow(hwnd_, SW_HIDE);
    return false;
  }
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  return true;
}

LRESULT frmProgress::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kStop && HIWORD(wParam) == BN_CLICKED) OnStop();
      return 0;     // IDOK and IDCANCEL of Enter and Escape do nothing here
    case WM_CLOSE:  // the close box or the system's close: an unload request
      Unload();
      return 0;
    case WM_DESTROY:
      bar_ = nullptr;
      break;
    default:
      break;
  }
  return Window::Handle(message, wParam, lParam);
}

}  // namespace zav::win32
