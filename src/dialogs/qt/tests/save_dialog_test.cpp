#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

#include "dialogs/qt/save_dialog.h"
#include "dialogs/qt/tests/file_dialogs.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/tests/palettes.h"
#include "dialogs/qt/tests/text_fit.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

namespace {

// The title and filter the encryption run gives (the runs' texts, which this
// library does not see; the windows' tests take them from runs::text).
const QString kTitle = QStringLiteral("ファイル名を指定");
const QString kZavFilter = QStringLiteral("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav");

// The settings of the encryption run's Save dialog for a source in dir.
SaveDialog EncryptionDialog(const QDir& dir) {
  SaveDialog dialog;
  dialog.DefaultExt = QStringLiteral("zav");
  dialog.DialogTitle = kTitle;
  dialog.CancelError = true;
  dialog.Flags = kOfnOverwritePrompt | kOfnHideReadOnly | kOfnPathMustExist;
  dialog.FileName = dir.filePath(QStringLiteral("a.txt.zav"));
  dialog.Filter = kZavFilter;
  return dialog;
}

QLineEdit* NameBox(QFileDialog* dialog) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The decryption's filter, which lists every file.
const QString kEveryFile = QStringLiteral("すべてのﾌｧｲﾙ (*.*)|*.*");

// Enters `folder` as typing its path into the name box and pressing Enter
// does, which leaves the box empty; true once the dialog shows it, read by
// its model, and has dealt with what that brings. A folder read before, as
// the dialog reads one to complete a path typed, is read no more.
bool Enter(QFileDialog* dialog, const QString& folder, bool readBefore) {
  auto* files = dialog->findChild<QFileSystemModel*>();
  QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
  const auto read = [&] {
    return std::any_of(loaded.begin(), loaded.end(), [&](const QList<QVariant>& signal) {
      return QDir(signal.first().toString()) == QDir(folder);
    });
  };
  if (readBefore) {
    files->fetchMore(files->index(folder));
    if (!QTest::qWaitFor(read, 10000)) return false;
  }
  NameBox(dialog)->clear();
  dialog->setDirectory(folder);
  const bool entered =
      QTest::qWaitFor([&] { return dialog->directory() == QDir(folder) && read(); }, 10000);
  QCoreApplication::sendPostedEvents();
  return entered;
}

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { test::CancelPendingAnswers(); }

  // What each of the runs' Save dialogs lists: every file under
  // "すべてのﾌｧｲﾙ (*.*)", names without a dot too, and the protected files
  // in any case of letters under "ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)"; sizes and dates
  // written in Japanese whatever the locale (the test runs under C.UTF-8).
  void listsWhatItsTypeSays_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("encryption") << kZavFilter << QStringList{"B.ZAV", "c.zav", "d.Zav"};
    QTest::newRow("decryption") << kEveryFile
                                << QStringList{"B.ZAV", "a", "c.zav", "d.Zav", "e.txt"};
  }

  void listsWhatItsTypeSays() {
    QFETCH(QString, filter);
    QFETCH(QStringList, listed);
    QTemporaryDir temp;
    const QDir dir(temp.path());
    for (const char* name : {"a", "B.ZAV", "c.zav", "d.Zav", "e.txt"}) {
      QFile file(dir.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(1536, 'x'));
    }
    const QFileInfo c(dir.filePath(QStringLiteral("c.zav")));
    SaveDialog dialog = EncryptionDialog(dir);
    dialog.Filter = filter;
    QStringList shown;
    QString size, date;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      auto* files = d->findChild<QFileSystemModel*>();
      const QAbstractProxyModel* view = d->proxyModel();
      QVERIFY(files != nullptr && view != nullptr);
      // The names the list shows (not greyed out); Qt's model reads the
      // folder on a thread of its own.
      const auto names = [&] {
        const QModelIndex root = view->mapFromSource(files->index(dir.absolutePath()));
        QStringList enabled;
        for (int row = 0; row < view->rowCount(root); ++row) {
          const QModelIndex name = view->index(row, 0, root);
          if (!(view->flags(name) & Qt::ItemIsEnabled)) continue;
          enabled << name.data().toString();
          if (enabled.last() == QLatin1String("c.zav")) {
            size = view->index(row, 1, root).data().toString();
            date = view->index(row, 3, root).data().toString();
          }
        }
        enabled.sort();
        return enabled;
      };
      QTRY_COMPARE_WITH_TIMEOUT(names(), listed, 10000);
      shown = names();
      d->reject();
    });
    dialog.ShowSave(nullptr);
    QCOMPARE(shown, listed);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QCOMPARE(size, japanese.formattedDataSize(1536));
    QCOMPARE(date, japanese.toString(c.lastModified(), QLocale::ShortFormat));
  }

  // At the size it opens with, the list shows each name, size, type and
  // date of a Japanese user's folder whole, and its column labels, and the
  // dialog its own labels and buttons: in the light and the dark palette,
  // with the types named in Japanese, as on a Japanese desktop, or in the
  // locale's English; and the dialog stays on its screen.
  void columnsFit_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("japaneseTypes");
    QTest::newRow("light") << false << true;
    QTest::newRow("dark") << true << true;
    QTest::newRow("English types") << false << false;
  }

  void columnsFit() {
    QFETCH(bool, dark);
    QFETCH(bool, japaneseTypes);
    QVERIFY(InstallQtTranslations(*qApp));
    std::optional<test::AppPalette> palette;
    if (dark) palette.emplace(test::DarkPalette());
    std::optional<test::DefaultLocale> locale;
    if (japaneseTypes) locale.emplace(test::kJapanese);
    const test::JapaneseFolder folder;
    SaveDialog dialog = EncryptionDialog(QDir(folder.path()));
    dialog.Filter = kEveryFile;
    test::Shown shown;
    QStringList types, texts;
    QRect frame, work;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      shown = test::WaitUntilWhole(d, folder.names());
      types = test::Listed(d, 2);
      texts = test::CutTexts(d);
      frame = d->frameGeometry();
      work = d->screen()->availableGeometry();
      d->reject();
    });
    dialog.ShowSave(nullptr);
    QCOMPARE(shown.names, folder.names());
    QVERIFY2(shown.cut.isEmpty(), qPrintable(shown.cut.join(QStringLiteral("; "))));
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QStringLiteral("; "))));
    QVERIFY2(work.contains(frame), qPrintable(QStringLiteral("%1,%2 %3 x %4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
    // The folder gives the columns something to fit: several types, each
    // named in the language asked for.
    types.removeDuplicates();
    QVERIFY2(types.size() >= 5, qPrintable(types.join(QStringLiteral(", "))));
    for (const QString& type : types) {
      const bool japanese =
          std::any_of(type.begin(), type.end(), [](QChar c) { return c.unicode() >= 0x3000; });
      QVERIFY2(!japaneseTypes || japanese, qPrintable(type));
    }
  }

  // Each folder entered fits the columns to its own files, also one that
  // the dialog had read already; the dialog grows where they need it. A
  // dialog that the user has sized, or whose list shows no details, keeps
  // its size.
  void columnsFitEachFolder_data() {
    QTest::addColumn<QString>("before");  // what the user did before entering the folder
    QTest::addColumn<bool>("readBefore");
    QTest::newRow("new") << QString() << false;
    QTest::newRow("read before") << QString() << true;
    QTest::newRow("sized the dialog") << QStringLiteral("size") << true;
    QTest::newRow("chose the list without details") << QStringLiteral("list") << false;
  }

  void columnsFitEachFolder() {
    QFETCH(QString, before);
    QFETCH(bool, readBefore);
    QVERIFY(InstallQtTranslations(*qApp));
    const test::DefaultLocale locale(test::kJapanese);
    const test::JapaneseFolder narrow({{"メモ.txt", 5, "メモ\n"}}, {});
    // A long name, narrower than Qt makes the names' column, and a long type.
    const test::JapaneseFolder wide({{"第三四半期営業報告.pptx", 123456789, "PK\x03\x04"}}, {});
    SaveDialog dialog = EncryptionDialog(QDir(narrow.path()));
    dialog.Filter = kEveryFile;
    int opened = 0, entered = 0;
    test::Shown atFirst, inWide;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      atFirst = test::WaitUntilWhole(d, narrow.names());
      if (before == QLatin1String("size")) d->resize(d->width() + 8, d->height());
      if (before == QLatin1String("list")) d->setViewMode(QFileDialog::List);
      opened = d->width();
      if (!Enter(d, wide.path(), readBefore)) return;
      if (before.isEmpty()) inWide = test::WaitUntilWhole(d, wide.names());
      entered = d->width();
      d->reject();
    });
    dialog.ShowSave(nullptr);
    QVERIFY2(atFirst.cut.isEmpty(), qPrintable(atFirst.cut.join(QStringLiteral("; "))));
    if (!before.isEmpty()) {
      QCOMPARE(entered, opened);
      return;
    }
    QCOMPARE(inWide.names, wide.names());
    QVERIFY2(inWide.cut.isEmpty(), qPrintable(inWide.cut.join(QStringLiteral("; "))));
    QVERIFY2(entered > opened, qPrintable(QStringLiteral("%1 to %2").arg(opened).arg(entered)));
  }

  // The real dialog: proposed name in its folder, title, filter, and the
  // default extension added to a bare name.
  void realDialogProposesAndExtends() {
    QTemporaryDir temp;
    const QDir dir(temp.path());
    SaveDialog dialog = EncryptionDialog(dir);
    QString title, proposed, suffix, directory;
    QStringList filters;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      title = d->windowTitle();
      proposed = NameBox(d)->text();
      suffix = d->defaultSuffix();
      directory = d->directory().absolutePath();
      filters = d->nameFilters();
      test::ChooseName(d, QStringLiteral("out"));
    });
    QVERIFY(dialog.ShowSave(nullptr));
    QCOMPARE(title, kTitle);
    QCOMPARE(proposed, QStringLiteral("a.txt.zav"));
    QCOMPARE(directory, dir.absolutePath());
    QCOMPARE(suffix, QStringLiteral("zav"));
    QCOMPARE(filters, QStringList{QStringLiteral("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav) (*.[zZ][aA][vV])")});
    QCOMPARE(dialog.FileName, dir.filePath(QStringLiteral("out.zav")));
  }

  // A proposal whose name is not UTF-8 (here Shift-JIS): shown as Qt can
  // show it; kept unchanged it keeps its bytes, and a name typed instead is
  // taken as typed, in the proposal's folder.
  void namesThatAreNotUtf8_data() {
    QTest::addColumn<QString>("typed");  // empty: the proposal kept
    QTest::addColumn<QByteArray>("chosen");
    QTest::newRow("kept") << QString() << QByteArray("\x83\x66\x81\x5B\x83\x5E.txt.zav");
    QTest::newRow("typed") << QStringLiteral("out") << QByteArray("out.zav");
  }

  void namesThatAreNotUtf8() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, chosen);
    QTemporaryDir temp;
    const std::string folder = QFile::encodeName(temp.path()).toStdString();
    SaveDialog dialog = EncryptionDialog(QDir(temp.path()));
    dialog.FileNameBytes = folder + "/\x83\x66\x81\x5B\x83\x5E.txt.zav";
    dialog.FileName = QFile::decodeName(QByteArray::fromStdString(dialog.FileNameBytes));
    QString proposed;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      proposed = NameBox(d)->text();
      if (typed.isEmpty()) {
        QTest::keyClick(NameBox(d), Qt::Key_Return);
      } else {
        test::ChooseName(d, typed);
      }
    });
    QVERIFY(dialog.ShowSave(nullptr));
    QVERIFY2(proposed.endsWith(QStringLiteral(".txt.zav")), qPrintable(proposed));
    QCOMPARE(QByteArray::fromStdString(dialog.FileNameBytes),
             QByteArray::fromStdString(folder) + "/" + chosen);
  }

  void realDialogCancelled() {
    QTemporaryDir temp;
    SaveDialog dialog = EncryptionDialog(QDir(temp.path()));
    test::WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    QVERIFY(!dialog.ShowSave(nullptr));
  }

  void overwritePrompt_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("asked");
    QTest::newRow("prompt") << 2054 << true;
    QTest::newRow("no prompt") << 2052 << false;
  }

  void overwritePrompt() {
    QFETCH(int, flags);
    QFETCH(bool, asked);
    QTemporaryDir temp;
    const QDir dir(temp.path());
    QFile existing(dir.filePath(QStringLiteral("b.zav")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    SaveDialog dialog = EncryptionDialog(dir);
    dialog.Flags = flags;
    // A question where none belongs stays unanswered and fails the test.
    bool questioned = false;
    test::WhenModal<QFileDialog>([&questioned, asked](QFileDialog* d) {
      if (asked) {
        test::WhenModal<QMessageBox>([&questioned](QMessageBox* box) {
          questioned = true;
          if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
          } else {
            box->reject();
          }
        });
      }
      test::ChooseName(d, QStringLiteral("b.zav"));
    });
    QVERIFY(dialog.ShowSave(nullptr));
    QCOMPARE(questioned, asked);
    QCOMPARE(dialog.FileName, dir.filePath(QStringLiteral("b.zav")));
  }

  // Only existing folders: a name in a missing one is refused and the
  // dialog stays up.
  void pathMustExist() {
    QTemporaryDir temp;
    SaveDialog dialog = EncryptionDialog(QDir(temp.path()));
    bool warned = false;
    bool stillOpen = false;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      test::WhenModal<QMessageBox>([&, d](QMessageBox* box) {
        warned = box->text().contains(QStringLiteral("missing"));
        box->button(QMessageBox::Ok)->click();
        QTimer::singleShot(0, d, [&, d] {
          stillOpen = d->isVisible();
          d->reject();
        });
      });
      test::ChooseName(d, QStringLiteral("missing/c.zav"));
    });
    QVERIFY(!dialog.ShowSave(nullptr));
    QVERIFY(warned);
    QVERIFY(stillOpen);
  }

  // Qt's own dialog speaks Japanese like the rest of the program, here under
  // a C locale (the test runs with LANG=C.UTF-8), and its side panel is wide
  // enough for the Japanese names of its places.
  void japaneseWhateverTheLocale() {
    QVERIFY(QLocale::system().language() != QLocale::Japanese);
    QVERIFY(InstallQtTranslations(*qApp));
    QTemporaryDir temp;
    SaveDialog dialog = EncryptionDialog(QDir(temp.path()));
    QString label, save, cancel;
    int panel = 0, needed = -1;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      label = d->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
      auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      save = buttons->button(QDialogButtonBox::Save)->text();
      cancel = buttons->button(QDialogButtonBox::Cancel)->text();
      auto* sidebar = d->findChild<QListView*>(QStringLiteral("sidebar"));
      panel = sidebar->viewport()->width();
      needed = sidebar->sizeHintForColumn(0);
      d->reject();
    });
    dialog.ShowSave(nullptr);
    QCOMPARE(label, QStringLiteral("ファイル名(&N):"));
    QVERIFY2(save.startsWith(QStringLiteral("保存")), qPrintable(save));
    QCOMPARE(cancel, QStringLiteral("キャンセル"));
    QVERIFY2(needed > 0 && panel >= needed,
             qPrintable(QStringLiteral("panel %1, names %2").arg(panel).arg(needed)));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::SaveDialogTest)
#include "save_dialog_test.moc"
