/*
 * Shows a modal box with one button and keeps the last message and a running count in file-level
 * variables for the two readers.
 */
#include "dialogs/message_box.h"

#include <QMessageBox>

#include "dialogs/ui.h"

namespace zav {
namespace {

ShownMessage lastMessage;
int messagesShown = 0;

QMessageBox::Icon IconOf(MsgStyle style) {
  switch (style) {
    case kMsgExclamation:
      return QMessageBox::Warning;
    case kMsgInformation:
      return QMessageBox::Information;
    case kMsgNone:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void MsgBox(QWidget* owner, const QString& text, MsgStyle style) {
  QMessageBox box(IconOf(style), kAppTitle, text, QMessageBox::Ok, owner);
  // Recorded before exec, which blocks until the box is closed, so both are current while it is
  // open.
  lastMessage = {text, style};
  ++messagesShown;
  box.exec();
}

ShownMessage LastMessage() {
  return lastMessage;
}

int MessagesShown() {
  return messagesShown;
}

}  // namespace zav
