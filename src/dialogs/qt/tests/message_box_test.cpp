#include <QTest>

#include "dialogs/qt/message_box.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after each data row too, so an answer timer left by one row cannot act on the next row's
  // box.
  void cleanup() { test::CancelPendingAnswers(); }

  void styles_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::newRow("exclamation") << int(MessageStyle::kExclamation) << int(QMessageBox::Warning);
    QTest::newRow("information") << int(MessageStyle::kInformation)
                                 << int(QMessageBox::Information);
    QTest::newRow("none") << int(MessageStyle::kNone) << int(QMessageBox::NoIcon);
  }

  void styles() {
    QFETCH(int, style);
    QFETCH(int, icon);
    QWidget owner;
    owner.show();
    test::SeenBox seen;
    test::AnswerMessageBox(&seen);
    const QString text = QStringLiteral("ﾒｯｾｰｼﾞの本文。");  // any text, shown as given
    MsgBox(&owner, text, MessageStyle(style));
    QVERIFY(seen.seen);
    QCOMPARE(seen.title, kAppTitle);
    QCOMPARE(seen.text, text);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.owner, &owner);
  }

  // The tests' stand-in takes every box without showing one, nested ones
  // included, and the real boxes come back when it goes.
  void standIn() {
    {
      MessageBoxStandIn outer;
      {
        MessageBoxStandIn inner;
        MsgBox(nullptr, QStringLiteral("a"), MessageStyle::kInformation);
        QCOMPARE(inner.shown.size(), 1u);
      }
      MsgBox(nullptr, QStringLiteral("b"), MessageStyle::kExclamation);
      // Still 1 after two calls: "a" went to inner alone, and outer took over once inner was
      // destroyed.
      QCOMPARE(outer.shown.size(), 1u);
      QCOMPARE(outer.shown[0].text, QStringLiteral("b"));
      QCOMPARE(outer.shown[0].style, MessageStyle::kExclamation);
    }
    test::SeenBox seen;
    test::AnswerMessageBox(&seen);
    MsgBox(nullptr, QStringLiteral("c"), MessageStyle::kNone);
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, QStringLiteral("c"));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::MessageBoxTest)
#include "message_box_test.moc"
