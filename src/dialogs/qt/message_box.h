#pragma once
// The program's message boxes: caption "ZAV", one OK button, and the icon
// of its style.

#include <QString>
#include <vector>

#include "platform/message_style.h"

class QWidget;

namespace zav::qt {

// Shows the box modally over owner (centred on the screen without one) and
// returns when the user has closed it.
void MsgBox(QWidget* owner, const QString& text, MessageStyle style);

// For tests, in place of the user: while one is in place, MsgBox shows
// nothing; it records each box here and returns as if OK had been pressed.
struct ShownMessage {
  QString text;
  MessageStyle style = MessageStyle::kNone;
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

}  // namespace zav::qt
