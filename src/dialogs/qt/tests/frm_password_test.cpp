#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "dialogs/dialogs.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/message_box.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

namespace {
const QString kMismatch = FromUtf8(dialogs::text::kMismatch);
const QString kEmpty = FromUtf8(dialogs::text::kNoPassword);
// Here a new file takes code page 932's codes, which lack "€".
const QString kUnusable = FromUtf8(dialogs::text::kUnusableCharacter);

// Typed where a keyboard types it; what it does not (an emoji's surrogate
// pair, "€", kana) comes in whole, as from an input method.
void Enter(QLineEdit* box, const QString& text) {
  box->setFocus();
  const bool typed =
      std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (typed) {
    QTest::keyClicks(box, text);
  } else {
    box->insert(text);
  }
}
}  // namespace

class FrmPasswordTest : public QObject {
  Q_OBJECT

 private:
  // A dialog configured by the callers' sequence and shown over an owner.
  struct Shown {
    QWidget owner;
    frmPassword dialog{&owner};
    explicit Shown(bool saveMode) {
      owner.resize(300, 200);
      owner.show();
      dialog.SaveMode = saveMode;
      dialog.FormSetting();
      dialog.setModal(true);
      dialog.show();
      QApplication::setActiveWindow(&dialog);
    }
  };

 private slots:
  // Qt Test calls this after each test function and each data row. An answer that was armed but
  // never used fails that row here instead of firing into the next one.
  void cleanup() { test::CancelPendingAnswers(); }

  void layoutAndTexts() {
    Shown s(true);
    frmPassword& d = s.dialog;
    QCOMPARE(d.windowTitle(), FromUtf8(dialogs::text::kPasswordTitle));
    QCOMPARE(d.size(), QSize(250, 103));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(d.lblLabels(0)->text(), FromUtf8(dialogs::text::kPasswordLabel));
    QCOMPARE(d.lblLabels(1)->text(), FromUtf8(dialogs::text::kConfirmLabel));
    QCOMPARE(d.cmdOK()->text(), FromUtf8(dialogs::text::kOK));
    QCOMPARE(d.cmdCancel()->text(), FromUtf8(dialogs::text::kCancel));
    QCOMPARE(d.txtPassword()->geometry(), QRect(64, 8, 179, 23));
    QCOMPARE(d.cmdCancel()->geometry(), QRect(140, 68, 76, 26));
    for (QLineEdit* box : {d.txtPassword(), d.txtPassword2()}) {
      QCOMPARE(box->echoMode(), QLineEdit::Password);
      QCOMPARE(box->maxLength(), 1000);
      QVERIFY(box->text().isEmpty());
    }
    QVERIFY(!d.Succeeded());
    QVERIFY((d.geometry().center() - s.owner.geometry().center()).manhattanLength() <= 2);
  }

  void modes_data() {
    QTest::addColumn<bool>("saveMode");
    QTest::newRow("confirmation") << true;
    QTest::newRow("plain") << false;
  }

  // FormSetting enables and colours the confirmation box; the focus order
  // skips it when disabled.
  void modes() {
    QFETCH(bool, saveMode);
    Shown s(saveMode);
    frmPassword& d = s.dialog;
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // Focus may arrive through the event loop a little after activation, so this retries instead
    // of comparing once.
    QTRY_COMPARE(QApplication::focusWidget(), d.txtPassword());
    QCOMPARE(d.txtPassword2()->isEnabled(), saveMode);
    const QColor expected =
        QApplication::palette().color(saveMode ? QPalette::Base : QPalette::Button);
    QCOMPARE(d.txtPassword2()->palette().color(QPalette::Base), expected);

    QList<QWidget*> order;
    // Four Tabs go once round the cycle. With the confirmation box enabled that ends back on the
    // password box; without it the cycle has three stops, so the fourth Tab lands on OK a second
    // time.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget();
    }
    const QList<QWidget*> expectedOrder =
        saveMode ? QList<QWidget*>{d.txtPassword2(), d.cmdOK(), d.cmdCancel(), d.txtPassword()}
                 : QList<QWidget*>{d.cmdOK(), d.cmdCancel(), d.txtPassword(), d.cmdOK()};
    QCOMPARE(order, expectedOrder);

    if (!saveMode) {
      // The disabled box takes no input.
      QTest::keyClicks(d.txtPassword2(), QStringLiteral("abc"));
      QVERIFY(d.txtPassword2()->text().isEmpty());
    }
  }

  void accepted_data() {
    QTest::addColumn<bool>("saveMode");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("plain, empty") << false << QString() << QString();
    QTest::newRow("plain, text") << false << QStringLiteral("Secret 1") << QString();
    QTest::newRow("confirmed") << true << QStringLiteral("Pass word")
                               << QStringLiteral("Pass word");
    // The wave dash counts as its twin, which code page 932 has; restoring
    // takes any password, since a file made elsewhere may need it.
    QTest::newRow("wave dash, protecting")
        << true << QStringLiteral("波〜線") << QStringLiteral("波〜線");
    QTest::newRow("emoji, restoring") << false << QStringLiteral("key\U0001F511") << QString();
  }

  void accepted() {
    QFETCH(bool, saveMode);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    Shown s(saveMode);
    MessageBoxStandIn boxes;
    Enter(s.dialog.txtPassword(), password);
    Enter(s.dialog.txtPassword2(), confirmation);
    QTest::mouseClick(s.dialog.cmdOK(), Qt::LeftButton);
    QVERIFY(!s.dialog.isVisible());
    QCOMPARE(s.dialog.result(), int(QDialog::Accepted));
    QVERIFY(s.dialog.Succeeded());
    QCOMPARE(s.dialog.strPassword(), password);
    QVERIFY(boxes.shown.empty());
  }

  void refused_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::newRow("both empty") << QString() << QString() << kEmpty;
    QTest::newRow("password empty") << QString() << QStringLiteral("x") << kMismatch;
    QTest::newRow("confirmation empty") << QStringLiteral("abc") << QString() << kMismatch;
    QTest::newRow("case differs") << QStringLiteral("Abc") << QStringLiteral("abc") << kMismatch;
    // "€" has no code in code page 932, which a new file takes here; the
    // halves of an emoji's surrogate pair have none anywhere.
    QTest::newRow("euro sign") << QStringLiteral("Ωé€") << QStringLiteral("Ωé€") << kUnusable;
    QTest::newRow("emoji") << QStringLiteral("key\U0001F511") << QStringLiteral("key\U0001F511")
                           << kUnusable;
  }

  // A refused OK tells why without an icon, keeps the dialog open and leaves
  // the boxes ready for the correction: after a mismatch or a character
  // without a code the confirmation emptied and the password selected, so
  // that the next keystroke replaces it; after no password at all the
  // password box focused.
  void refused() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    Shown s(true);
    frmPassword& d = s.dialog;
    Enter(d.txtPassword(), password);
    Enter(d.txtPassword2(), confirmation);

    test::SeenBox seen;
    test::AnswerMessageBox(&seen);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);

    QVERIFY(seen.seen);
    QCOMPARE(seen.title, kAppTitle);
    QCOMPARE(seen.text, message);
    QVERIFY2(seen.cut.isEmpty(), qPrintable(seen.cut.join(QStringLiteral("; "))));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(d.isVisible());
    QVERIFY(!d.Succeeded());
    QCOMPARE(d.txtPassword()->text(), password);
    QCOMPARE(d.focusWidget(), d.txtPassword());
    if (message != kEmpty) {
      QVERIFY(d.txtPassword2()->text().isEmpty());
      QCOMPARE(d.txtPassword()->selectedText(), password);
      if (!password.isEmpty()) QCOMPARE(d.txtPassword()->selectionStart(), 0);
      QCOMPARE(d.txtPassword()->cursorPosition(), password.size());
      QTest::keyClicks(d.txtPassword(), QStringLiteral("new"));
      QCOMPARE(d.txtPassword()->text(), QStringLiteral("new"));
    } else {
      QVERIFY(!d.txtPassword()->hasSelectedText());
    }
  }

  void keys_data() {
    QTest::addColumn<int>("focus");  // 0 password box, 1 OK, 2 Cancel
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("Enter in the box") << 0 << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << 0 << int(Qt::Key_Enter) << true;
    QTest::newRow("Enter on OK") << 1 << int(Qt::Key_Return) << true;
    // Enter on a focused Cancel presses Cancel, although Enter in the password box acts as OK.
    QTest::newRow("Enter on Cancel") << 2 << int(Qt::Key_Return) << false;
    QTest::newRow("Escape in the box") << 0 << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape on OK") << 1 << int(Qt::Key_Escape) << false;
  }

  void keys() {
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(bool, succeeded);
    Shown s(false);
    frmPassword& d = s.dialog;
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTest::keyClicks(d.txtPassword(), QStringLiteral("pw"));
    // The casts give the conditional operator one common type for a line edit and a button.
    QWidget* target = focus == 0   ? static_cast<QWidget*>(d.txtPassword())
                      : focus == 1 ? static_cast<QWidget*>(d.cmdOK())
                                   : static_cast<QWidget*>(d.cmdCancel());
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    // Each key closes the dialog, so only Succeeded tells acceptance from cancelling.
    QVERIFY(!d.isVisible());
    QCOMPARE(d.Succeeded(), succeeded);
  }

  // The title-bar close counts as Cancel, also after an accepted showing.
  void closeCountsAsCancel() {
    Shown s(false);
    frmPassword& d = s.dialog;
    QTest::keyClicks(d.txtPassword(), QStringLiteral("first"));
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    QVERIFY(d.Succeeded());

    // exec blocks, so the close is queued first and runs once exec's event loop is turning.
    // Succeeded is true from the first showing at this point and must be false again afterwards.
    QTimer::singleShot(0, &d, [&d] { d.close(); });
    QCOMPARE(d.exec(), int(QDialog::Rejected));
    QVERIFY(!d.isVisible());
    QVERIFY(!d.Succeeded());
  }

  // The caller's modal showing returns once OK has hidden the dialog.
  void modalShowingReturnsOnOK() {
    QWidget owner;
    owner.show();
    frmPassword d(&owner);
    d.SaveMode = true;
    d.FormSetting();
    QTimer::singleShot(0, &d, [&d] {
      QTest::keyClicks(d.txtPassword(), QStringLiteral("pw"));
      QTest::keyClicks(d.txtPassword2(), QStringLiteral("pw"));
      QTest::keyClick(d.txtPassword2(), Qt::Key_Return);
    });
    d.Show();
    QVERIFY(d.Succeeded());
    QCOMPARE(d.strPassword(), QStringLiteral("pw"));
  }

  void thousandCharacters() {
    Shown s(true);
    // One character over the limit of 1000, so the last keystroke must be dropped.
    const QString text(1001, QLatin1Char('k'));
    QTest::keyClicks(s.dialog.txtPassword(), text);
    QCOMPARE(s.dialog.txtPassword()->text(), text.left(1000));
    s.dialog.txtPassword2()->setFocus();
    s.dialog.txtPassword2()->insert(text);  // a paste is cut as well
    QCOMPARE(s.dialog.txtPassword2()->text().size(), 1000);
    // Both boxes were cut to the same 1000 characters, so they still match and OK accepts.
    QTest::mouseClick(s.dialog.cmdOK(), Qt::LeftButton);
    QCOMPARE(s.dialog.strPassword(), text.left(1000));
  }

  void masksWithAsterisks() {
    Shown s(true);
    // The box is passed along because a style may answer this hint differently for each widget.
    QCOMPARE(s.dialog.txtPassword()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                        nullptr, s.dialog.txtPassword()),
             int('*'));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::FrmPasswordTest)
#include "frm_password_test.moc"
