#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "cipher/passes.h"
#include "dialogs/dialogs.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

namespace {
const std::string kKeyText = "0123456789abcdef0123456789abcdef";
}  // namespace

class FrmProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void layout() {
    frmProgress p;
    p.Show();
    QCOMPARE(p.windowTitle(), FromUtf8(dialogs::text::kProgressTitle));
    QCOMPARE(p.size(), QSize(257, 56));
    QCOMPARE(p.minimumSize(), p.maximumSize());
    QCOMPARE(p.windowType(), Qt::Tool);
    QVERIFY(!(p.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(p.ProgressBar()->geometry(), QRect(0, 0, 257, 25));
    QCOMPARE(p.ProgressBar()->minimum(), 0);
    QCOMPARE(p.ProgressBar()->maximum(), 100);
    QCOMPARE(p.cmdStop()->geometry(), QRect(88, 32, 81, 17));
    QCOMPARE(p.cmdStop()->text(), FromUtf8(dialogs::text::kStop));
    QVERIFY(!p.cmdStop()->isDefault());
    QVERIFY(!p.cmdStop()->autoDefault());
  }

  // The focus is on 中断 once the window is up; Space or Enter on it stops,
  // Escape does nothing.
  void keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("stops");
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("a letter") << int(Qt::Key_S) << false;
  }

  void keys() {
    QFETCH(int, key);
    QFETCH(bool, stops);
    frmProgress p;
    p.Show();
    p.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p));
    QCOMPARE(QApplication::focusWidget(), p.cmdStop());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(p.StopCommand(), stops);
    QCOMPARE(p.isVisible(), !stops);
    QVERIFY(p.IsLoaded());
  }

  // Each row is a script of steps, and the state it leaves:
  //   s show   b stop button   c user close   u run's unload
  //   e the pass ends (sets StopCommand)   v the pass moves the bar to 40
  void protocol_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("stopCommand");
    QTest::addColumn<int>("lastUnload");  // -1 no unload, else its result
    QTest::addColumn<int>("bar");
    QTest::newRow("load clears the flag, bar at 0") << "s" << true << true << false << -1 << 0;
    QTest::newRow("stop button") << "svb" << false << true << true << -1 << 40;
    QTest::newRow("user close is a stop request") << "svc" << false << true << true << -1 << 40;
    QTest::newRow("unload while running is refused") << "su" << false << true << true << 0 << 0;
    QTest::newRow("then a second unload goes") << "suu" << false << false << false << 1 << 0;
    QTest::newRow("stop, then the run's unload") << "sbu" << false << false << false << 1 << 0;
    QTest::newRow("pass ended, run's unload") << "seu" << false << false << false << 1 << 0;
    QTest::newRow("stop button after the end") << "seb" << false << true << true << -1 << 0;
    QTest::newRow("user close after the end") << "sec" << false << false << false << -1 << 0;
    QTest::newRow("...and the run's unload") << "secu" << false << false << false << 1 << 0;
    QTest::newRow("a fresh load after an unload") << "sveus" << true << true << false << 1 << 0;
    QTest::newRow("unload of an unloaded window") << "u" << false << false << true << 1 << 0;
  }

  void protocol() {
    QFETCH(QString, steps);
    QFETCH(bool, visible);
    QFETCH(bool, loaded);
    QFETCH(bool, stopCommand);
    QFETCH(int, lastUnload);
    QFETCH(int, bar);
    frmProgress p;
    // A flag left True by an earlier use does not survive a load.
    p.SetStopCommand(true);
    p.Unload();
    p.SetStopCommand(true);
    int unloadResult = -1;
    for (QChar step : steps) {
      switch (step.toLatin1()) {
        case 's':
          p.Show();
          break;
        case 'b':
          QTest::mouseClick(p.cmdStop(), Qt::LeftButton);
          break;
        case 'c':
          p.close();
          break;
        case 'u':
          unloadResult = p.Unload() ? 1 : 0;
          break;
        case 'e':
          p.SetStopCommand(true);
          break;
        case 'v':
          p.SetProgressValue(40);
          break;
      }
    }
    QCOMPARE(p.isVisible(), visible);
    QCOMPARE(p.IsLoaded(), loaded);
    QCOMPARE(p.StopCommand(), stopCommand);
    QCOMPARE(unloadResult, lastUnload);
    if (loaded) QCOMPARE(p.ProgressBar()->value(), bar);
  }

  // The yield delivers the user's stop to the pass, which ends after the
  // chunk it is in; the run's unload then goes through.
  void stopReachesThePass_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("byClose");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("transformed");
    QTest::newRow("stop button") << 30000 << false << int(PassResult::kStopped) << 10000;
    QTest::newRow("close box") << 30000 << true << int(PassResult::kStopped) << 10000;
    QTest::newRow("short pass is not stopped") << 9999 << false << int(PassResult::kDone) << 9999;
  }

  void stopReachesThePass() {
    QFETCH(int, length);
    QFETCH(bool, byClose);
    QFETCH(int, result);
    QFETCH(int, transformed);
    frmProgress p;
    p.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    // Posted now, delivered by the first yield inside the pass.
    QTimer::singleShot(0, &p, [&p, byClose] {
      if (byClose) {
        p.close();
      } else {
        QTest::mouseClick(p.cmdStop(), Qt::LeftButton);
      }
    });
    const std::vector<std::uint8_t> original(static_cast<std::size_t>(length), 0x5A);
    std::vector<std::uint8_t> payload = original;
    std::vector<std::uint8_t> check;
    std::int16_t checkLength = 0;
    const std::int32_t payloadLength = length;
    QCOMPARE(int(EncryptBuffer(payload, kKeyText, check, payloadLength, checkLength, p)), result);
    QVERIFY(p.StopCommand());
    QVERIFY(!p.isVisible());

    std::size_t changed = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] != original[i]) changed = i + 1;
    }
    QVERIFY(changed <= std::size_t(transformed));
    QVERIFY(changed > std::size_t(transformed) - 100);  // XOR with 0 is rare, not a run of them
    QVERIFY(
        std::equal(payload.begin() + transformed, payload.end(), original.begin() + transformed));
    QVERIFY(p.Unload());
    QVERIFY(!p.StopCommand());
  }

  // A pass to its end moves the bar and leaves the window ready to go.
  void completedPass() {
    frmProgress p;
    p.Show();
    std::vector<std::uint8_t> payload(25000, 1);
    std::vector<std::uint8_t> check;
    std::int16_t checkLength = 0;
    const std::int32_t payloadLength = 25000;
    QCOMPARE(int(EncryptBuffer(payload, kKeyText, check, payloadLength, checkLength, p)),
             int(PassResult::kDone));
    QCOMPARE(p.ProgressBar()->value(), 80);
    QVERIFY(p.isVisible());
    QVERIFY(p.StopCommand());
    QVERIFY(p.Unload());
    QVERIFY(!p.isVisible());
    QVERIFY(!p.StopCommand());
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::FrmProgressTest)
#include "frm_progress_test.moc"
