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
  // The bar has no label of its own: screen readers call it after its window.
  SetAccessibleText(bar_, dialogs::text::kProgressTitle);
  // Neither the default nor the cancel button: Enter and Escape leave it alone.
  AddControl(WC_BUTTONW, dialogs::text::kStop, WS_TABSTOP | BS_PUSHBUTTON, layout::kProgressStop,
             kStop);
  protocol_.Load();
  ::SendMessageW(bar_, PBM_SETPOS, 0, 0);
  shownValue_ = 0;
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
  const auto now = std::chrono::steady_clock::now();
  if (now - lastYield_ < kYieldInterval) return;
  win32::Yield();
  lastYield_ = std::chrono::steady_clock::now();
}

bool frmProgress::Unload() {
  if (!protocol_.QueryUnload()) {
    if (hwnd_ != nullptr) ::ShowWindow(hwnd_, SW_HIDE);
    return false;
  }
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  return true;
}

void frmProgress::SetProgressValue(int value) {
  // A hundred changes at most: the bar is told only of those.
  if (bar_ == nullptr || hwnd_ == nullptr || value == shownValue_) return;
  ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  shownValue_ = value;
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
