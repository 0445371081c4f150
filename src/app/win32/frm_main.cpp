#include "app/win32/frm_main.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>

#include "app/win32/main_module.h"
#include "app/win32/run_host.h"
#include "dialogs/win32/accessible.h"
#include "dialogs/win32/frm_about.h"
#include "dialogs/win32/open_dialog.h"
#include "dialogs/win32/save_dialog.h"
#include "platform/messages.h"

namespace zav::win32 {
namespace {

namespace layout = app::layout;

dialogs::Rect InFrame(dialogs::Rect label) {
  return {layout::kFrame.left + label.left, layout::kFrame.top + label.top, label.width,
          label.height};
}

// The drop label holds the window's focus, so that screen readers read it
// when the window comes up; the keys it gets are the window's. While it has
// the focus it shows the system's dotted focus rectangle, unless focus cues
// are hidden until the keyboard is used (UISF_HIDEFOCUS, as the system tells
// every window by WM_UPDATEUISTATE; kept as the subclass's data).
LRESULT CALLBACK LabelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam,
                                UINT_PTR /*id*/, DWORD_PTR hidesFocus) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      return ::SendMessageW(::GetParent(label), message, wParam, lParam);
    case WM_PAINT: {
      // The label paints into the same device context, and the rectangle
      // goes over it, both within what is to be painted.
      PAINTSTRUCT paint{};
      const HDC dc = wParam != 0 ? reinterpret_cast<HDC>(wParam) : ::BeginPaint(label, &paint);
      ::DefSubclassProc(label, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
      if (::GetFocus() == label && hidesFocus == 0) {
        RECT place{};
        ::GetClientRect(label, &place);
        ::DrawFocusRect(dc, &place);
      }
      if (wParam == 0) ::EndPaint(label, &paint);
      return 0;
    }
    case WM_UPDATEUISTATE: {
      const LRESULT result = ::DefSubclassProc(label, message, wParam, lParam);
      if ((HIWORD(wParam) & UISF_HIDEFOCUS) != 0) {
        const WORD action = LOWORD(wParam);
        const bool hides = action == UIS_SET ||
                           (action == UIS_INITIALIZE &&
                            (::SendMessageW(label, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0);
        ::SetWindowSubclass(label, &LabelProcedure, 1, hides ? 1 : 0);
        ::InvalidateRect(label, nullptr, TRUE);
      }
      return result;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(label, nullptr, TRUE);
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(label, &LabelProcedure, 1);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(label, message, wParam, lParam);
}

// Keys with which the system shows focus cues that it hid until the
// keyboard was used: moving through a dialog's controls, and Alt.
bool ShowsFocusCues(UINT message, WPARAM key) {
  switch (key) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      return message == WM_KEYDOWN;
    case VK_MENU:
      return message == WM_SYSKEYDOWN;
    default:
      return false;
  }
}

}  // namespace

frmMain::frmMain() {
  // A fixed single frame with a minimise box, the system menu and the close
  // box; no maximise box.
  Create(kClassName, WS_EX_ACCEPTFILES, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
         dialogs::text::kAppTitle, nullptr, layout::kMainClient);
  // The frame and the label let the mouse through to the window (they are
  // transparent to hit tests), so the three surfaces behave alike.
  AddControl(WC_BUTTONW, "", BS_GROUPBOX, layout::kFrame, kFrame);
  const HWND label = AddControl(WC_STATICW, app::text::kDropHere, SS_CENTER | SS_NOPREFIX,
                                InFrame(layout::kLabel), kLabel, layout::kLabelPoints);
  // Described in the user's interface language, as zav-cli.exe speaks.
  SetAccessibleText(label, {}, app::DropHereDescription(platform::InterfaceLanguage()));
  ::SetWindowSubclass(label, &LabelProcedure, 1,
                      (::SendMessageW(label, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0 ? 1 : 0);
  // The window's only menu is invisible: no menu bar, just this popup. A
  // menu of this system has no hidden items: those are left out. Screen
  // readers call an item by its caption without the access-key marker.
  popup_ = ::CreatePopupMenu();
  for (const app::PopupItem& item : app::kPopupItems) {
    if (!item.visible) continue;
    if (item.Separator()) {
      ::AppendMenuW(popup_, MF_SEPARATOR, 0, nullptr);
    } else {
      const auto id = static_cast<UINT>(item.command);
      ::AppendMenuW(popup_, MF_STRING, id, Wide(item.caption).c_str());
      SetAccessibleName(popup_, id, dialogs::AccessibleName(item.caption));
    }
  }
  Centre(nullptr);
  // Where the system shows why a program holds up the end of the session.
  state_.onAtStake = [this](bool atStake) {
    if (hwnd_ == nullptr) return;
    if (atStake) {
      blockReason_ = Wide(app::text::kRunUnderWay);
      ::ShutdownBlockReasonCreate(hwnd_, blockReason_.c_str());
    } else {
      blockReason_.clear();
      ::ShutdownBlockReasonDestroy(hwnd_);
    }
  };
  state_.onEnd = [this] {
    if (hwnd_ != nullptr) {
      Unload();
    } else {
      End();
    }
  };
  // A quit is a close of the program like any other: dropped while data is
  // at stake; while a run's dialog waits it ends that dialog's loop, which
  // counts as cancelled, and the run with it.
  FilterQuit([this] { return state_.AskClose() == app::MainState::Close::kRefused; });
}

frmMain::~frmMain() {
  FilterQuit(nullptr);
  state_.onAtStake = nullptr;
  state_.onEnd = nullptr;
  if (popup_ != nullptr) {
    for (const app::PopupItem& item : app::kPopupItems) {
      if (item.visible && !item.Separator()) {
        ForgetAccessibleName(popup_, static_cast<UINT>(item.command));
      }
    }
    ::DestroyMenu(popup_);
  }
}

void frmMain::Unload() {
  unloading_ = true;
  ::DestroyWindow(hwnd_);
}

void frmMain::End() {
  if (std::exchange(ended_, true)) return;
  if (onUnload) onUnload();
}

void frmMain::CloseWaitingDialogs() {
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM main) {
        if (window != reinterpret_cast<HWND>(main) && ::IsWindowVisible(window)) {
          ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(hwnd_));
}

void frmMain::Load() {
  state_.SetProcessing(false);
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  // Focus cues as the system shows them: hidden after a start by the mouse
  // where the system hides them until the keyboard is used.
  ::SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS), 0);
  // On screen before any run begins.
  ::UpdateWindow(hwnd_);
  win32::Yield();
  if (!MainModule::strCommandPath.empty()) Route(MainModule::strCommandPath);
}

void frmMain::Route(const std::wstring& path) {
  WindowRunHost host(*this);
  state_.Route(runs::Path(path), host);
}

void frmMain::SetBusy(bool busy) {
  busy_ += busy ? 1 : -1;
  // The window answers between the pieces of a long read or write, but
  // takes no input meanwhile.
  if (hwnd_ != nullptr) ::EnableWindow(hwnd_, busy_ > 0 ? FALSE : TRUE);
  ::SetCursor(::LoadCursorW(nullptr, busy_ > 0 ? IDC_WAIT : IDC_ARROW));
}

void frmMain::ShowAbout() {
  frmAbout about(hwnd_);
  about.Show();
}

void frmMain::RequestClose() {
  ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void frmMain::OpenFile() {
  OpenDialog dialog;
  dialog.DialogTitle = Wide(app::text::kOpenTitle);
  dialog.Filter = Wide(app::OpenFilter());
  if (dialog.ShowOpen(hwnd_)) Route(dialog.FileName);
}

void frmMain::ShowPopup(POINT screen, bool byKeyboard) {
  // Each item enabled by its rule.
  for (const app::PopupItem& item : app::kPopupItems) {
    if (item.Separator() || !item.visible) continue;
    const UINT enabled = item.Enabled(state_.Running()) ? MF_ENABLED : MF_GRAYED;
    ::EnableMenuItem(popup_, static_cast<UINT>(item.command), MF_BYCOMMAND | enabled);
  }
  // The menu closes properly only when its owner is the foreground window.
  ::SetForegroundWindow(hwnd_);
  // Opened by the keyboard, its first item is selected, as in the system's
  // own menus, so that a screen reader reads it at once: the menu's loop
  // takes this Down as its first key.
  if (byKeyboard) ::PostMessageW(hwnd_, WM_KEYDOWN, VK_DOWN, 0);
  ::TrackPopupMenuEx(popup_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y,
                     hwnd_, nullptr);
  ::PostMessageW(hwnd_, WM_NULL, 0, 0);
}

LRESULT frmMain::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      std::wstring first;
      if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        first.resize(::DragQueryFileW(drop, 0, nullptr, 0) + 1);
        first.resize(::DragQueryFileW(drop, 0, first.data(), static_cast<UINT>(first.size())));
      }
      ::DragFinish(drop);
      // Only the first file of a drop is used; the guard refuses it while a
      // run is under way.
      if (!first.empty()) Route(first);
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ::ClientToScreen(hwnd_, &point);
      ShowPopup(point, false);
      return 0;
    }
    case WM_CONTEXTMENU:
      // Shift+F10 and the Menu key (the system's own turn of them): at the
      // label, which has the focus. The mouse's comes as WM_RBUTTONUP, and
      // a right click on the caption still opens the system menu.
      if (static_cast<short>(LOWORD(lParam)) == -1 && static_cast<short>(HIWORD(lParam)) == -1) {
        POINT point{Scale(layout::kKeyboardPopup.x, dpi_), Scale(layout::kKeyboardPopup.y, dpi_)};
        ::ClientToScreen(hwnd_, &point);
        ShowPopup(point, true);
        return 0;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (ShowsFocusCues(message, wParam)) {
        ::SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      }
      if (message == WM_KEYDOWN && wParam == 'O' && ::GetKeyState(VK_CONTROL) < 0 &&
          ::GetKeyState(VK_MENU) >= 0 && ::GetKeyState(VK_SHIFT) >= 0) {
        OpenFile();
        return 0;
      }
      break;
    case WM_SETFOCUS:
      ::SetFocus(Label());
      return 0;
    case WM_CHANGEUISTATE: {
      // The system tells the window's tree of the new state; not every
      // system does, so the label, the one control with a focus cue, is
      // told here too.
      const LRESULT result = Window::Handle(message, wParam, lParam);
      ::SendMessageW(Label(), WM_UPDATEUISTATE, wParam, 0);
      return result;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) app::RunPopupCommand(LOWORD(wParam), *this);
      return 0;
    case WM_CLOSE:
      // Refused while data is at stake, without a message. One that reaches
      // the window behind a run's dialog (from the taskbar, another
      // program) ends the run as cancelled, and the program after it.
      switch (state_.AskClose()) {
        case app::MainState::Close::kRefused:
          break;
        case app::MainState::Close::kNow:
          Unload();
          break;
        case app::MainState::Close::kAfterRun:
          CloseWaitingDialogs();
          break;
      }
      return 0;
    case WM_QUERYENDSESSION:
      // The end of the session too, while data is at stake.
      return state_.AtStake() ? FALSE : TRUE;
    case WM_ENDSESSION:
      // The session ends now; with nothing at stake nothing is lost by going
      // at once, also from inside a run's dialog, which has written nothing.
      if (wParam != FALSE && state_.AskClose() != app::MainState::Close::kRefused) Unload();
      return 0;
    case WM_SETCURSOR:
      if (busy_ > 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DESTROY:
      // Destroyed by another program (wine passes that on from the X
      // server): a run under way goes on without the window, its dialogs
      // owned by none, and the program ends after it.
      if (unloading_ || state_.WindowDestroyed() == app::MainState::Close::kNow) End();
      return 0;
    default:
      break;
  }
  return Window::Handle(message, wParam, lParam);
}

}  // namespace zav::win32
