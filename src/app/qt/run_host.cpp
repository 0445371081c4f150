/*
 * Turns a run's requests into Qt dialogs: UTF-8 texts and file-system bytes go in, and plain C++
 * values come back, nullopt standing for a dialog that was not confirmed. Each dialog asks Owner()
 * for its parent when it opens, since the window may go while a run is waiting in an event loop.
 */
#include "app/qt/run_host.h"

#include <QCoreApplication>
#include <QFile>

#include "app/qt/frm_main.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/message_box.h"
#include "dialogs/qt/save_dialog.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {
namespace {

// A name in the file system's own encoding, as Qt has been told it.
QString FromPath(const runs::Path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace

WindowRunHost::~WindowRunHost() {
  window_.SetBusy(false);
}

QWidget* WindowRunHost::Owner() const {
  return window_.Gone() ? nullptr : &window_;
}

std::optional<runs::Path> WindowRunHost::AskSaveTarget(const runs::SaveSettings& settings) {
  SaveDialog& dialog = window_.dlgFileSave();
  dialog.DefaultExt = FromUtf8(settings.defaultExt);
  dialog.DialogTitle = FromUtf8(settings.title);
  dialog.CancelError = true;
  dialog.Flags = settings.flags;
  dialog.FileName = FromPath(settings.fileName);
  // The bytes go along with the text because a name that does not decode cleanly could not be
  // rebuilt from it.
  dialog.FileNameBytes = settings.fileName.native();
  dialog.Filter = FromUtf8(settings.filter);
  const bool chosen = dialog.ShowSave(Owner());
  // Copied before Reset, because the dialog belongs to the window and is used again.
  const std::string name = dialog.FileNameBytes;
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
  return dialog.strPassword().toStdU16String();
}

PassHost& WindowRunHost::ShowProgress() {
  // The assignment destroys the previous pass's window, so a reference returned earlier must not
  // be used after this.
  progress_ = std::make_unique<frmProgress>(Owner());
  progress_->Show();
  progress_->activateWindow();
  progress_->repaint();
  return *progress_;
}

void WindowRunHost::UnloadProgress() {
  // The object stays in progress_ after this, so the reference from ShowProgress still points to
  // it.
  if (progress_) progress_->Unload();
}

void WindowRunHost::ShowMain() {
  if (!window_.Gone()) window_.show();
}

void WindowRunHost::HideMain() {
  if (!window_.Gone()) window_.hide();
}

void WindowRunHost::Message(std::string_view text, MessageStyle style) {
  MsgBox(Owner(), FromUtf8(text), style);
}

void WindowRunHost::Yield() {
  // Handlers run inside this call and may change the window's state.
  QCoreApplication::processEvents();
}

void WindowRunHost::SetBusy(bool busy) {
  window_.SetBusy(busy);
}

}  // namespace zav::qt
