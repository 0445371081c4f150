#pragma once
// Answering the program's modal dialogs from a test: a timer waits for the
// dialog to become the active modal widget, then acts on it like a user.

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace zav::test {

// Calls act with the next modal widget of type T once it is up. Gives up
// silently after five seconds, so that a missing dialog fails the test's
// own checks instead of hanging it.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setObjectName(QStringLiteral("zav.test.answer"));
  const QDeadlineTimer deadline(5000);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, act] {
    if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
      if (widget->isVisible()) {
        timer->stop();
        timer->deleteLater();
        act(widget);
        return;
      }
    }
    if (deadline.hasExpired()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(5);
}

// Drops the answers still waiting, so that none outlives its test.
inline void CancelPendingAnswers() {
  for (QTimer* timer :
       qApp->findChildren<QTimer*>(QStringLiteral("zav.test.answer"), Qt::FindDirectChildrenOnly)) {
    delete timer;
  }
}

// What the user saw in a message box.
struct SeenBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner = nullptr;
};

// Reads the next message box into seen (when given) and presses its OK.
inline void AnswerMessageBox(SeenBox* seen = nullptr) {
  WhenModal<QMessageBox>([seen](QMessageBox* box) {
    if (seen) {
      seen->seen = true;
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      seen->buttons = box->standardButtons();
      seen->owner = box->parentWidget();
    }
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  });
}

}  // namespace zav::test
