#include "app/win32/run_host.h"

#include "app/win32/frm_main.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/save_dialog.h"

namespace zav::win32 {

HWND WindowRunHost::Owner() const {
  return window_.hwnd();
}

std::optional<runs::Path> WindowRunHost::AskSaveTarget(const runs::SaveSettings& settings) {
  SaveDialog& dialog = window_.dlgFileSave();
  dialog.DefaultExt = Wide(settings.defaultExt);
  dialog.DialogTitle = Wide(settings.title);
  dialog.Flags = static_cast<DWORD>(settings.flags);
  dialog.FileName = settings.fileName.wstring();
  dialog.Filter = Wide(settings.filter);
  const bool chosen = dialog.ShowSave(Owner());
  const std::wstring name = dialog.FileName;
  dialog.Reset();
  if (!chosen) return std::nullopt;
  return runs::Path(name);
}

std::optional<std::u16string> WindowRunHost::AskPassword(bool confirm) {
  frmPassword dialog(Owner());
  dialog.SaveMode = confirm;
  dialog.FormSetting();
  dialog.Show();
  if (!dialog.Succeeded()) return std::nullopt;
  const std::wstring& password = dialog.strPassword();
  return std::u16string(password.begin(), password.end());
}

PassHost& WindowRunHost::ShowProgress() {
  progress_ = std::make_unique<frmProgress>(Owner());
  progress_->Show();  // with the focus on its stop button
  ::SetForegroundWindow(progress_->hwnd());
  ::UpdateWindow(progress_->hwnd());
  return *progress_;
}

void WindowRunHost::UnloadProgress() {
  if (progress_) progress_->Unload();
}

void WindowRunHost::ShowMain() {
  if (const HWND window = window_.hwnd()) ::ShowWindow(window, SW_SHOW);
}

void WindowRunHost::HideMain() {
  if (const HWND window = window_.hwnd()) ::ShowWindow(window, SW_HIDE);
}

void WindowRunHost::Message(std::string_view text, MessageStyle style) {
  MsgBox(Owner(), text, style);
}

void WindowRunHost::Yield() {
  win32::Yield();
}

void WindowRunHost::SetBusy(bool busy) {
  window_.SetBusy(busy);
}

}  // namespace zav::win32
