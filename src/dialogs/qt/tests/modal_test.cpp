// The helper that answers dialogs in the tests must end a test whose dialog
// goes wrong, within seconds and with a failure, instead of leaving it to
// hang. Both functions here fail on purpose; ctest expects exactly these
// failures (see CMakeLists.txt).
#include <QElapsedTimer>
#include <QTest>

#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/tests/modal.h"

namespace zav::qt {

class ModalTest : public QObject {
  Q_OBJECT

 private slots:
  // A message box is expected, a password dialog comes instead.
  void dialogNeverComes() {
    test::WhenModal<QMessageBox>([](QMessageBox* box) { box->accept(); });
    frmPassword dialog(nullptr);
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    QVERIFY(clock.elapsed() < 8000);
  }

  // The answer leaves the dialog up.
  void dialogNeverCloses() {
    test::WhenModal<QDialog>([](QDialog*) {});
    frmPassword dialog(nullptr);
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    QVERIFY(clock.elapsed() < 13000);
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::ModalTest)
#include "modal_test.moc"
