#pragma once
// Answering the program's modal dialogs from a test: a timer waits for the
// dialog to become the active modal widget, then acts on it like a user.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs/qt/tests/text_fit.h"

namespace zav::qt::test {

// How long a dialog may take to come, and to close once answered.
inline int DialogWaitMs() {
  bool set = false;
  const int ms = qEnvironmentVariableIntValue("ZAV_TEST_DIALOG_WAIT_MS", &set);
  return set ? ms : 5000;
}

// Ends every modal dialog still up, so that a test whose dialog went wrong
// returns and reports instead of waiting for its timeout.
inline void CloseModalDialogs() {
  for (int i = 0; i < 10; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
}

// Fails the running test at once, from a timer as well as from its body.
inline void FailNow(const char* what) {
  QTest::qFail(what, __FILE__, __LINE__);
  CloseModalDialogs();
}

// Calls act with the next modal widget of type T once it is up. The test
// fails at once when none comes within DialogWaitMs, or when the one acted
// on has not closed that long afterwards.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setObjectName(QStringLiteral("zav.test.answer"));
  const QDeadlineTimer deadline(DialogWaitMs());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, act] {
    if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
      if (widget->isVisible()) {
        timer->stop();
        timer->deleteLater();
        const QPointer<T> answered(widget);
        act(widget);
        auto* closing = new QTimer(qApp);
        closing->setObjectName(QStringLiteral("zav.test.closing"));
        const QDeadlineTimer closeDeadline(DialogWaitMs());
        QObject::connect(closing, &QTimer::timeout, closing, [closing, closeDeadline, answered] {
          const bool closed = answered.isNull() || !answered->isVisible();
          if (!closed && !closeDeadline.hasExpired()) return;
          closing->stop();
          closing->deleteLater();
          if (!closed) FailNow("the answered dialog did not close");
        });
        closing->start(5);
        return;
      }
    }
    if (deadline.hasExpired()) {
      timer->stop();
      timer->deleteLater();
      FailNow("the dialog the test answers did not come");
    }
  });
  timer->start(5);
}

// At the end of a test: an answer still waiting means its dialog never
// came, which fails the test; watches on answered dialogs just go.
inline void CancelPendingAnswers() {
  for (QTimer* timer : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
    if (timer->objectName() == QLatin1String("zav.test.answer")) {
      // A stopped one has answered and waits for its deletion.
      const bool waiting = timer->isActive();
      delete timer;
      if (waiting) QTest::qFail("a dialog the test answers did not come", __FILE__, __LINE__);
    } else if (timer->objectName() == QLatin1String("zav.test.closing")) {
      delete timer;
    }
  }
}

// Types name (a name in the dialog's folder, or a whole path) into a file
// dialog's name box and presses Enter, as a user does once the dialog has
// the keyboard focus. Until then the dialog is not what the user sees: Qt
// leaves a focused name box alone for selectFile(), and puts a name chosen
// in the list into one that is not focused, so an answer given before the
// dialog is active would choose by the moment it came.
inline void ChooseName(QFileDialog* dialog, const QString& name) {
  auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!QTest::qWaitFor([box] { return box->hasFocus(); }, DialogWaitMs())) {
    FailNow("the file dialog's name box did not get the keyboard focus");
    return;
  }
  box->clear();
  QTest::keyClicks(box, name);
  QTest::keyClick(box, Qt::Key_Return);
}

// What the user saw in a message box.
struct SeenBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner = nullptr;
  QStringList cut;  // its texts that it cuts (CutTexts): none when all show whole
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
      seen->cut = CutTexts(box);
    }
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  });
}

}  // namespace zav::qt::test
