// The desktop integration as installed: the entry validates, starts zav with
// the file, and the file manager's type database knows .zav in any case.
#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace zav::qt {

// Checks the staged install tree below ZAV_STAGE, which must be set before the run.
class DesktopTest : public QObject {
  Q_OBJECT

 private:
  static QString Share() { return qEnvironmentVariable("ZAV_STAGE") + QStringLiteral("/share"); }

 private slots:
  // Runs before the other tests, and a failure here skips them. The exit code is also nonzero when
  // the tool cannot be started.
  void initTestCase() {
    // What the package manager's trigger does after installing a MIME package.
    QCOMPARE(QProcess::execute(QStringLiteral("update-mime-database"), {Share() + "/mime"}), 0);
  }

  void entryValidatesAndOpensTheFile() {
    const QString entry = Share() + QStringLiteral("/applications/zav.desktop");
    // The validator is optional: without it only this block is skipped, and the checks on the
    // entry's keys still run.
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
      QProcess validate;
      validate.start(QStringLiteral("desktop-file-validate"), {entry});
      QVERIFY(validate.waitForFinished());
      QCOMPARE(validate.exitCode(), 0);
      // The output is searched as well, so a reported error fails the test even with exit code 0.
      QVERIFY2(!validate.readAllStandardOutput().contains("error"), "entry has errors");
    }
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    // The field code %f passes a single file, which fits a program that takes at most one.
    QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("zav %f"));
    QVERIFY(desktop.value(QStringLiteral("MimeType")).toString().contains("application/x-zav"));
    QVERIFY(QFile::exists(Share() + "/icons/hicolor/scalable/apps/zav.svg"));
  }

  void protectedFilesAreKnownInAnyCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("zav");
    QTest::newRow("lower") << "letter.zav" << true;
    QTest::newRow("upper") << "LETTER.ZAV" << true;
    QTest::newRow("mixed") << "Letter.Zav" << true;
    QTest::newRow("other") << "letter.zip" << false;
  }

  void protectedFilesAreKnownInAnyCase() {
    QFETCH(QString, name);
    QFETCH(bool, zav);
    // MatchExtension goes by the name alone, so these files need not exist. The database searches
    // the XDG data folders, not Share() itself, so the environment must list the stage there.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // For letter.zip the comparison gives false, which equals the expected false.
    QCOMPARE(type.name() == QStringLiteral("application/x-zav"), zav);
  }
};

}  // namespace zav::qt

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(zav::qt::DesktopTest)
#include "desktop_test.moc"
