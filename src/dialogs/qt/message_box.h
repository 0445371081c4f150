#pragma once
// The program's message boxes: caption "ZAV", one OK button, and the icon
// chosen by the style value the texts are written with.

#include <QString>
#include <vector>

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

// For tests, in place of the user: while one is in place, MsgBox shows
// nothing; it records each box here and returns as if OK had been pressed.
struct ShownMessage {
  QString text;
  MsgStyle style = kMsgNone;
};
class MessageBoxStandIn {
 public:
  MessageBoxStandIn();
  ~MessageBoxStandIn();
  MessageBoxStandIn(const MessageBoxStandIn&) = delete;
  MessageBoxStandIn& operator=(const MessageBoxStandIn&) = delete;

  std::vector<ShownMessage> shown;

 private:
  MessageBoxStandIn* outer_;
};

}  // namespace zav
