#include "dialogs/win32/frm_password.h"

#include <commctrl.h>

#include "dialogs/win32/accessible.h"
#include "digest/key_rules.h"

namespace zav::win32 {
namespace {

namespace layout = dialogs::layout;
namespace text = dialogs::text;

}  // namespace

frmPassword::frmPassword(HWND owner) : owner_(owner) {
  Create(kClassName, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, WS_POPUP | WS_CAPTION | WS_SYSMENU,
         text::kPasswordTitle, owner, layout::kPasswordClient);
  AddControl(WC_STATICW, text::kPasswordLabel, SS_LEFTNOWORDWRAP | SS_NOPREFIX,
             layout::kPasswordLabel, -1);
  const DWORD box = WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL;
  txtPassword_ = AddControl(WC_EDITW, "", box, layout::kPasswordBox, kPassword);
  AddControl(WC_STATICW, text::kConfirmLabel, SS_LEFTNOWORDWRAP | SS_NOPREFIX,
             layout::kConfirmLabel, -1);
  txtPassword2_ = AddControl(WC_EDITW, "", box, layout::kConfirmBox, kConfirmation);
  // BS_NOTIFY: the buttons tell when they take the focus, which moves the
  // default border.
  AddControl(WC_BUTTONW, text::kOK, WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY, layout::kPasswordOK,
             kOK);
  AddControl(WC_BUTTONW, text::kCancel, WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
             layout::kPasswordCancel, kCancel);
  SetDefaultButton(kOK);
  // Each label comes directly before its box in the z-order, as the system
  // looks for it; the name it would take from there keeps the colon.
  SetAccessibleText(txtPassword_, dialogs::AccessibleName(text::kPasswordLabel));
  SetAccessibleText(txtPassword2_, dialogs::AccessibleName(text::kConfirmLabel));
  for (HWND edit : {txtPassword_, txtPassword2_}) {
    ::SetWindowLongPtrW(edit, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    ::SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // Every character shows as "*", whatever the visual style's own mask is.
    ::SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
    ::SendMessageW(edit, EM_LIMITTEXT, keys::kMaxPasswordUnits, 0);
  }
}

void frmPassword::FormSetting() {
  ::EnableWindow(txtPassword2_, SaveMode ? TRUE : FALSE);
  ::InvalidateRect(txtPassword2_, nullptr, TRUE);
}

void frmPassword::Show() {
  succeeded_ = false;
  ShowModal(owner_, txtPassword_);
}

void frmPassword::OnOK() {
  const std::wstring p = TextOf(txtPassword_);
  const std::wstring c = TextOf(txtPassword2_);
  const auto check = dialogs::CheckPassword(
      SaveMode, std::u16string_view(reinterpret_cast<const char16_t*>(p.data()), p.size()),
      std::u16string_view(reinterpret_cast<const char16_t*>(c.data()), c.size()));
  if (check != dialogs::PasswordCheck::kAccept) {
    MsgBox(hwnd_, dialogs::MessageOf(check), MessageStyle::kNone);
    if (dialogs::StartsOver(check)) ::SetWindowTextW(txtPassword2_, L"");
    ::SetFocus(txtPassword_);
    // Anchored at the start, the caret at the end: the next key replaces it.
    if (dialogs::StartsOver(check)) ::SendMessageW(txtPassword_, EM_SETSEL, 0, -1);
    return;
  }
  strPassword_ = p;
  succeeded_ = true;
  EndModal();
}

LRESULT frmPassword::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kOK && HIWORD(wParam) == BN_CLICKED) {
        OnOK();
      } else if (LOWORD(wParam) == kCancel && HIWORD(wParam) == BN_CLICKED) {
        succeeded_ = false;
        EndModal();
      }
      return 0;
    case WM_CLOSE:  // the close box, the system menu, Alt+F4: Cancel
      succeeded_ = false;
      EndModal();
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // A disabled edit asks for the static colours; the plain-mode box
      // keeps the button face, the confirmation box the window background.
      if (reinterpret_cast<HWND>(lParam) == txtPassword2_) {
        const int colour = SaveMode ? COLOR_WINDOW : COLOR_BTNFACE;
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetBkColor(dc, ::GetSysColor(colour));
        ::SetTextColor(dc, ::GetSysColor(SaveMode ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(colour));
      }
      break;
    default:
      break;
  }
  return Window::Handle(message, wParam, lParam);
}

}  // namespace zav::win32
