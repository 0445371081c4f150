#pragma once
// The program's message boxes: caption "ZAV", one OK button, and the icon
// chosen by the style value the texts are written with.

#include <QString>

class QWidget;

namespace zav {

enum MsgStyle : int {
  kMsgNone = 0,
  kMsgExclamation = 48,  // a failure of the input
  kMsgInformation = 64,  // a completion or a requested stop
};

// Shows the box modally over owner (centred on the screen without one) and
// returns when the user has closed it.
void MsgBox(QWidget* owner, const QString& text, MsgStyle style);

// For tests: the last box shown, readable once it has been answered.
struct ShownMessage {
  QString text;
  MsgStyle style = kMsgNone;
};
ShownMessage LastMessage();
int MessagesShown();

}  // namespace zav
