#pragma once
// Plays the user of a run: answers each password dialog from a script, reads
// and closes every message box, and watches the progress windows.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/tests/modal.h"

namespace zav::qt::test {

struct PasswordAnswer {
  enum Kind { kType, kCancel, kClose } kind = kType;
  QString password;
};

inline PasswordAnswer Type(const QString& password) {
  return {PasswordAnswer::kType, password};
}
inline PasswordAnswer Cancel() {
  return {PasswordAnswer::kCancel, {}};
}
inline PasswordAnswer CloseBox() {
  return {PasswordAnswer::kClose, {}};
}

class Answers : public QObject {
 public:
  struct Box {
    QString text;
    QMessageBox::Icon icon;
  };
  struct ProgressShown {
    int bar;
    bool stopCommand;
  };

  std::deque<PasswordAnswer> passwords;
  // Names for the real file dialogs in turn (the Open dialog's of Ctrl+O,
  // then the Save dialog's); a dialog is cancelled when none is left.
  std::deque<QString> saveAs;
  std::vector<Box> boxes;
  std::vector<bool> passwordModes;  // SaveMode of each password dialog shown
  std::vector<ProgressShown> progress;
  bool stopOnShow = false;  // press 中断 as soon as a progress window is up
  int saveDialogs = 0;      // Save dialogs shown
  // Called with each dialog once it is up, before it is answered.
  std::function<void(QWidget*)> onModal;

  Answers() {
    qApp->installEventFilter(this);
    connect(&timer_, &QTimer::timeout, this, &Answers::Tick);
    timer_.start(2);
  }
  ~Answers() override { qApp->removeEventFilter(this); }

  QStringList Texts() const {
    QStringList texts;
    for (const Box& box : boxes) texts << box.text;
    return texts;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* window = qobject_cast<frmProgress*>(watched)) {
        progress.push_back({window->ProgressBar()->value(), window->StopCommand()});
        if (stopOnShow) {
          QMetaObject::invokeMethod(window->cmdStop(), &QPushButton::click, Qt::QueuedConnection);
        }
      }
    }
    return false;
  }

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // Every answer closes its dialog; one still up after its answer fails
    // the test at once, rather than being answered again or left to hang.
    if (modal == answered_) {
      if (answeredDeadline_.hasExpired()) {
        answered_ = nullptr;
        FailNow("the answered dialog did not close");
      }
      return;
    }
    answered_ = modal;
    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* save = qobject_cast<QFileDialog*>(modal);
    auto* dialog = qobject_cast<frmPassword*>(modal);
    if (box != nullptr) boxes.push_back({box->text(), box->icon()});
    if (save != nullptr) ++saveDialogs;
    if (dialog != nullptr) passwordModes.push_back(dialog->SaveMode);
    if (onModal) {
      timer_.stop();  // no answer from inside the call
      onModal(modal);
      timer_.start(2);
      // A dialog that the call closed is not answered.
      if (!modal->isVisible()) return;
    }
    answeredDeadline_.setRemainingTime(DialogWaitMs());
    if (box != nullptr) {
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->reject();
      }
    } else if (save != nullptr) {
      if (saveAs.empty()) {
        save->reject();
      } else {
        const QString name = saveAs.front();
        saveAs.pop_front();
        ChooseName(save, name);  // the file dialog's own checks run
      }
    } else if (dialog != nullptr) {
      const PasswordAnswer answer = passwords.empty() ? Cancel() : passwords.front();
      if (!passwords.empty()) passwords.pop_front();
      switch (answer.kind) {
        case PasswordAnswer::kType:
          QTest::keyClicks(dialog->txtPassword(), answer.password);
          if (dialog->SaveMode) QTest::keyClicks(dialog->txtPassword2(), answer.password);
          QTest::keyClick(dialog->txtPassword(), Qt::Key_Return);
          break;
        case PasswordAnswer::kCancel:
          QTest::mouseClick(dialog->cmdCancel(), Qt::LeftButton);
          break;
        case PasswordAnswer::kClose:
          dialog->close();
          break;
      }
    }
  }

  QTimer timer_;
  QPointer<QWidget> answered_;
  QDeadlineTimer answeredDeadline_;
};

}  // namespace zav::qt::test
