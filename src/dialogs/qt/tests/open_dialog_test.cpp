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
#include <optional>

#include "dialogs/qt/open_dialog.h"
#include "dialogs/qt/save_dialog.h"
#include "dialogs/qt/tests/file_dialogs.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/tests/palettes.h"
#include "dialogs/qt/tests/text_fit.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

namespace {

// The title and filter the main window gives (its texts, which this library
// does not see; the window's tests take them from app::text).
const QString kTitle = QStringLiteral("ファイルを開く");
const QString kFilter = QStringLiteral("すべてのﾌｧｲﾙ (*.*)|*.*|ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav");

// What the dialog shows in its list of file types, and what its list of
// files matches with the type chosen.
struct Types {
  QStringList shown;
  QList<QStringList> patterns;
};

// Selects each type in turn, because the model holds only the patterns of the type selected at the
// moment. The model and the combo box are internals of Qt's own dialog, the latter found by its
// object name.
Types TypesOf(QFileDialog* dialog) {
  Types types;
  auto* model = dialog->findChild<QFileSystemModel*>();
  for (const QString& filter : dialog->nameFilters()) {
    dialog->selectNameFilter(filter);
    types.patterns << model->nameFilters();
  }
  auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  for (int i = 0; i < combo->count(); ++i) types.shown << combo->itemText(i);
  // Back to the first type; otherwise the last one would stay selected for whatever the caller
  // does next.
  dialog->selectNameFilter(dialog->nameFilters().first());
  return types;
}

}  // namespace

class OpenDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // A failure here stops the whole run; realDialog needs the translation for its button text.
  void initTestCase() { QVERIFY(InstallQtTranslations(*qApp)); }
  void cleanup() { test::CancelPendingAnswers(); }

  void nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    // Qt takes the last parenthesised group as the patterns, so the description keeps its own
    // "(*.*)". Letters become pairs matching either case: zav gives [zZ][aA][vV].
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
    dialog.DialogTitle = kTitle;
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
    QCOMPARE(title, kTitle);
    QCOMPARE(mode, QFileDialog::ExistingFile);
    QVERIFY2(open.startsWith(QStringLiteral("開く")), qPrintable(open));
    QCOMPARE(types.shown, (QStringList{QStringLiteral("すべてのﾌｧｲﾙ (*.*)"),
                                       QStringLiteral("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)")}));
    QCOMPARE(types.patterns,
             (QList<QStringList>{{QStringLiteral("*")}, {QStringLiteral("*.[zZ][aA][vV]")}}));
    QCOMPARE(dialog.FileName, QDir::toNativeSeparators(dir.filePath(QStringLiteral("notes"))));
  }

  // At the size it opens with, the list shows each name, size, type and
  // date of a Japanese user's folder whole, and the dialog its labels and
  // buttons, in the light and the dark palette.
  void columnsFit_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }

  void columnsFit() {
    QFETCH(bool, dark);
    std::optional<test::AppPalette> palette;
    if (dark) palette.emplace(test::DarkPalette());
    const test::DefaultLocale locale(test::kJapanese);
    const test::JapaneseFolder folder;
    OpenDialog dialog;
    dialog.DialogTitle = kTitle;
    dialog.Filter = kFilter;
    test::Shown shown;
    QStringList texts;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      d->setDirectory(folder.path());
      shown = test::WaitUntilWhole(d, folder.names());
      texts = test::CutTexts(d);
      d->reject();
    });
    QVERIFY(!dialog.ShowOpen(nullptr));
    QCOMPARE(shown.names, folder.names());
    QVERIFY2(shown.cut.isEmpty(), qPrintable(shown.cut.join(QStringLiteral("; "))));
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QStringLiteral("; "))));
  }

  void cancelled() {
    OpenDialog dialog;
    dialog.Filter = kFilter;
    test::WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    QVERIFY(!dialog.ShowOpen(nullptr));
    QVERIFY(dialog.FileName.isEmpty());
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::OpenDialogTest)
#include "open_dialog_test.moc"
