/*
 * Asks for a password, with a second box to confirm it when SaveMode is set. SaveMode has to be
 * set before FormSetting, which fits the second box to it, and Show then runs the dialog until it
 * closes. OnOK has the shared rules judge the texts and either keeps the dialog open with a
 * message or stores the password. The result lies in succeeded_ and strPassword_.
 */
#include "dialogs/qt/frm_password.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/qt/message_box.h"
#include "dialogs/qt/ui.h"
#include "dialogs/qt/window_manager.h"
#include "digest/key_rules.h"

namespace zav::qt {
namespace {

// The parent owns the box. Its limit counts UTF-16 units, so an emoji outside the basic plane
// takes two.
QLineEdit* PasswordBox(QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setEchoMode(QLineEdit::Password);
  // Past the limit a key or a paste adds nothing, and nothing says so.
  box->setMaxLength(static_cast<int>(keys::kMaxPasswordUnits));
  // Every character shows as "*", whatever the style's own mask is.
  box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  return box;
}

}  // namespace

frmPassword::frmPassword(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setWindowTitle(FromUtf8(dialogs::text::kPasswordTitle));
  // A local is enough, as nothing is placed or painted after construction. At scale 1 the client
  // area is 3750 / 15 = 250 by 1545 / 15 = 103 pixels.
  const dialogs::LayoutScale scale = LayoutScaleOf(font(), dialogs::layout::kDialogPoints);
  setFixedSize(Twips(dialogs::layout::kPasswordClient, scale));

  lblLabels_[0] = new QLabel(FromUtf8(dialogs::text::kPasswordLabel), this);
  lblLabels_[0]->setGeometry(Twips(dialogs::layout::kPasswordLabel, scale));
  txtPassword_ = PasswordBox(this);
  txtPassword_->setGeometry(Twips(dialogs::layout::kPasswordBox, scale));
  lblLabels_[1] = new QLabel(FromUtf8(dialogs::text::kConfirmLabel), this);
  lblLabels_[1]->setGeometry(Twips(dialogs::layout::kConfirmLabel, scale));
  txtPassword2_ = PasswordBox(this);
  txtPassword2_->setGeometry(Twips(dialogs::layout::kConfirmBox, scale));

  cmdOK_ = new QPushButton(FromUtf8(dialogs::text::kOK), this);
  cmdOK_->setGeometry(Twips(dialogs::layout::kPasswordOK, scale));
  // Enter in either text box then presses OK.
  cmdOK_->setDefault(true);
  cmdCancel_ = new QPushButton(FromUtf8(dialogs::text::kCancel), this);
  cmdCancel_->setGeometry(Twips(dialogs::layout::kPasswordCancel, scale));

  // Screen readers name each box by its label, without the colon.
  lblLabels_[0]->setBuddy(txtPassword_);
  lblLabels_[1]->setBuddy(txtPassword2_);
  txtPassword_->setAccessibleName(FromUtf8(dialogs::AccessibleName(dialogs::text::kPasswordLabel)));
  txtPassword2_->setAccessibleName(FromUtf8(dialogs::AccessibleName(dialogs::text::kConfirmLabel)));
  NameButtonsForScreenReaders(this);

  // The calls build one chain, so each must start from the widget the one before ended with.
  setTabOrder(txtPassword_, txtPassword2_);
  setTabOrder(txtPassword2_, cmdOK_);
  setTabOrder(cmdOK_, cmdCancel_);

  connect(cmdOK_, &QPushButton::clicked, this, &frmPassword::OnOK);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmPassword::OnCancel);
}

// The constructor does not call this, so it must run after each change of SaveMode. Both colours
// come from the application's palette, because the box's own Base may still hold the button colour
// of an earlier call.
void frmPassword::FormSetting() {
  txtPassword2_->setEnabled(SaveMode);
  QPalette palette = txtPassword2_->palette();
  const QPalette system = QApplication::palette();
  palette.setColor(QPalette::Base, system.color(SaveMode ? QPalette::Base : QPalette::Button));
  txtPassword2_->setPalette(palette);
}

void frmPassword::Show() {
  exec();
}

void frmPassword::showEvent(QShowEvent* event) {
  KeepOffTaskbar(this);
  // Clears the result of an earlier showing, so that only an OK in this one counts.
  succeeded_ = false;
  QDialog::showEvent(event);
  txtPassword_->setFocus(Qt::OtherFocusReason);
}

void frmPassword::OnOK() {
  const QString p = txtPassword_->text();
  const dialogs::PasswordCheck check =
      dialogs::CheckPassword(SaveMode, p.toStdU16String(), txtPassword2_->text().toStdU16String());
  if (check != dialogs::PasswordCheck::kAccept) {
    MsgBox(this, FromUtf8(dialogs::MessageOf(check)), MessageStyle::kNone);
    // After kNoPassword there is nothing to clear or select: both texts were equal and empty.
    if (dialogs::StartsOver(check)) txtPassword2_->clear();
    txtPassword_->setFocus(Qt::OtherFocusReason);
    // Anchored at the start, the caret at the end: the next key replaces it.
    if (dialogs::StartsOver(check)) {
      txtPassword_->setSelection(0, static_cast<int>(p.size()));
    }
    return;
  }
  // Written on acceptance only. After a cancel strPassword_ keeps its earlier value, so succeeded_
  // has to be read first. Both are set before done ends the exec in Show.
  strPassword_ = p;
  succeeded_ = true;
  done(Accepted);
}

void frmPassword::OnCancel() {
  succeeded_ = false;
  done(Rejected);
}

// Escape and the close box arrive here and so count as Cancel. OnCancel ends with done, not
// reject, which would call back into this override without end.
void frmPassword::reject() {
  OnCancel();
}

}  // namespace zav::qt
