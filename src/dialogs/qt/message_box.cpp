#include "dialogs/qt/message_box.h"

#include <QMessageBox>
#include <utility>

#include "dialogs/qt/ui.h"

namespace zav::qt {
namespace {

MessageBoxStandIn* standIn = nullptr;

QMessageBox::Icon IconOf(MessageStyle style) {
  switch (style) {
    case MessageStyle::kExclamation:
      return QMessageBox::Warning;
    case MessageStyle::kInformation:
      return QMessageBox::Information;
    case MessageStyle::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void MsgBox(QWidget* owner, const QString& text, MessageStyle style) {
  if (standIn != nullptr) {
    standIn->shown.push_back({text, style});
    return;
  }
  QMessageBox box(IconOf(style), kAppTitle, text, QMessageBox::Ok, owner);
  box.exec();
}

MessageBoxStandIn::MessageBoxStandIn() : outer_(std::exchange(standIn, this)) {}

MessageBoxStandIn::~MessageBoxStandIn() {
  standIn = outer_;
}

}  // namespace zav::qt
