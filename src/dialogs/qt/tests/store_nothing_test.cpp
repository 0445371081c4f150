// Qt's file dialogs store nothing: after the Save and the Open dialog, each
// accepted and cancelled, no file has appeared in the user's home (the test
// runs with a home of its own) — no history, no last folder, no settings.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/qt/open_dialog.h"
#include "dialogs/qt/save_dialog.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

namespace {

// Every file below the home, with its size.
QStringList FilesAtHome() {
  QStringList files;
  QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    files << it.filePath() + QStringLiteral(" ") + QString::number(it.fileInfo().size());
  }
  files.sort();
  return files;
}

}  // namespace

class StoreNothingTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QDir::homePath().endsWith(QLatin1String("store_nothing_home")),
             "runs with the home its ctest entry gives it");
    SetUpApplication(*qApp);
  }
  void cleanup() { test::CancelPendingAnswers(); }

  void fileDialogsLeaveNoFileBehind() {
    const QStringList before = FilesAtHome();
    QTemporaryDir temp;
    const QDir dir(temp.path());
    QFile existing(dir.filePath(QStringLiteral("report.pdf")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    for (const bool accept : {true, false}) {
      SaveDialog save;
      save.DialogTitle = QStringLiteral("ファイル名を指定");
      save.DefaultExt = QStringLiteral("zav");
      save.Flags = kOfnHideReadOnly | kOfnPathMustExist;
      save.FileName = dir.filePath(QStringLiteral("report.pdf.zav"));
      save.Filter = QStringLiteral("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav");
      test::WhenModal<QFileDialog>([accept](QFileDialog* d) {
        accept ? test::ChooseName(d, QStringLiteral("out")) : d->reject();
      });
      QCOMPARE(save.ShowSave(nullptr), accept);

      OpenDialog open;
      open.DialogTitle = QStringLiteral("ファイルを開く");
      open.Filter = QStringLiteral("すべてのﾌｧｲﾙ (*.*)|*.*");
      test::WhenModal<QFileDialog>([accept, &dir](QFileDialog* d) {
        d->setDirectory(dir);
        accept ? test::ChooseName(d, QStringLiteral("report.pdf")) : d->reject();
      });
      QCOMPARE(open.ShowOpen(nullptr), accept);
    }
    QCOMPARE(FilesAtHome(), before);
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::StoreNothingTest)
#include "store_nothing_test.moc"
