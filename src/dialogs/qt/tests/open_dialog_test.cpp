#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/qt/open_dialog.h"
#include "dialogs/qt/save_dialog.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/ui.h"

namespace zav {

namespace {

const QString kFilter = QStringLiteral("すべてのﾌｧｲﾙ (*.*)|*.*|ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav");

// What the dialog shows in its list of file types, and what its list of
// files matches with the type chosen.
struct Types {
  QStringList shown;
  QList<QStringList> patterns;
};

Types TypesOf(QFileDialog* dialog) {
  Types types;
  auto* model = dialog->findChild<QFileSystemModel*>();
  for (const QString& filter : dialog->nameFilters()) {
    dialog->selectNameFilter(filter);
    types.patterns << model->nameFilters();
  }
  auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  for (int i = 0; i < combo->count(); ++i) types.shown << combo->itemText(i);
  dialog->selectNameFilter(dialog->nameFilters().first());
  return types;
}

}  // namespace

class OpenDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(InstallQtTranslations(*qApp)); }
  void cleanup() { test::CancelPendingAnswers(); }

  void nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    QTest::newRow("Ctrl+O's") << kFilter
                              << QStringList{
                                     QStringLiteral("すべてのﾌｧｲﾙ (*.*) (*)"),
                                     QStringLiteral("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav) (*.[zZ][aA][vV])")};
    QTest::newRow("several patterns")
        << "Texts|*.txt;*.md" << QStringList{QStringLiteral("Texts (*.[tT][xX][tT] *.[mM][dD])")};
    QTest::newRow("digits and kana keep their one case")
        << "A|*.7z;*.ｶﾅ" << QStringList{QStringLiteral("A (*.7[zZ] *.ｶﾅ)")};
    QTest::newRow("a pattern without its description") << "A" << QStringList{};
    QTest::newRow("none") << "" << QStringList{};
  }

  void nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, qt);
    QCOMPARE(FileDialogNameFilters(filter), qt);
  }

  // The real dialog, in Japanese under a C locale: its title and its types
  // as given, "*.*" listing names without a dot too; an existing file is
  // chosen.
  void realDialog() {
    QTemporaryDir temp;
    const QDir dir(temp.path());
    QFile notes(dir.filePath(QStringLiteral("notes")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    OpenDialog dialog;
    dialog.DialogTitle = QStringLiteral("ファイルを開く");
    dialog.Filter = kFilter;
    QString title, open;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    Types types;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      title = d->windowTitle();
      mode = d->fileMode();
      open = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                 ->button(QDialogButtonBox::Open)
                 ->text();
      types = TypesOf(d);
      d->setDirectory(dir);
      test::ChooseName(d, QStringLiteral("notes"));
    });
    QVERIFY(dialog.ShowOpen(nullptr));
    QCOMPARE(title, QStringLiteral("ファイルを開く"));
    QCOMPARE(mode, QFileDialog::ExistingFile);
    QVERIFY2(open.startsWith(QStringLiteral("開く")), qPrintable(open));
    QCOMPARE(types.shown, (QStringList{QStringLiteral("すべてのﾌｧｲﾙ (*.*)"),
                                       QStringLiteral("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)")}));
    QCOMPARE(types.patterns,
             (QList<QStringList>{{QStringLiteral("*")}, {QStringLiteral("*.[zZ][aA][vV]")}}));
    QCOMPARE(dialog.FileName, QDir::toNativeSeparators(dir.filePath(QStringLiteral("notes"))));
  }

  void cancelled() {
    OpenDialog dialog;
    dialog.Filter = kFilter;
    test::WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    QVERIFY(!dialog.ShowOpen(nullptr));
    QVERIFY(dialog.FileName.isEmpty());
  }
};

}  // namespace zav

QTEST_MAIN(zav::OpenDialogTest)
#include "open_dialog_test.moc"
