#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <fstream>
#include <optional>

#include "app/main_window.h"
#include "app/qt/frm_main.h"
#include "app/qt/main_module.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/message_box.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/ui.h"
#include "runs/runs.h"

namespace zav::qt {

namespace {

// Routed files are real, one byte long: encryption of one asks for a target
// (the Save dialog's seam tells which file), decryption refuses it at once.
const QString kUnsupported = FromUtf8(runs::text::kUnsupported);

// One directory for the whole program, made on first use and removed at exit, so a path put into a
// data row is still valid when the test runs.
QString Dir() {
  static QTemporaryDir dir;
  return dir.path();
}

// Opening for writing truncates, so a name used again by a later row is still one byte long.
QString OneByteFile(const QString& name) {
  const QString path = Dir() + QLatin1Char('/') + name;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write("x");
  return path;
}

// The index follows the order of the names arrays in the data functions: 0 window, 1 frame, 2
// label.
QWidget* Surface(frmMain& window, int index) {
  switch (index) {
    case 1:
      return window.fraDnD();
    case 2:
      return window.lblDnD();
    default:
      return &window;
  }
}

// The caller owns the result. Only the kinds that get routed need real files; "web" and "mixed"
// are to be refused by their URLs alone. Any other kind gives plain text that looks like a path,
// which must not pass for a file.
QMimeData* Data(const QString& kind) {
  auto* data = new QMimeData;
  if (kind == QLatin1String("files")) {
    data->setUrls({QUrl::fromLocalFile(OneByteFile(QStringLiteral("first.txt"))),
                   QUrl::fromLocalFile(OneByteFile(QStringLiteral("second.zav")))});
  } else if (kind == QLatin1String("zav")) {
    data->setUrls({QUrl::fromLocalFile(OneByteFile(QStringLiteral("Report.ZAV")))});
  } else if (kind == QLatin1String("web")) {
    data->setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
  } else if (kind == QLatin1String("mixed")) {
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                   QUrl(QStringLiteral("https://example.org/b.txt"))});
  } else {
    data->setText(QStringLiteral("/tmp/first.txt"));
  }
  return data;
}

// Must be called before a data function adds its own columns, because the rows stream the surface
// first.
void AddSurfaces() {
  QTest::addColumn<int>("surface");
}

}  // namespace

class FrmMainTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every row, also a failed one, so that an answer armed for a dialog that never came
  // up does not reach the next row's dialog.
  void cleanup() { test::CancelPendingAnswers(); }

  // Load reads this global; a path left by an earlier test would start a run in the next window.
  void init() { MainModule::strCommandPath.clear(); }

  // While a whole file is read or written; repeated calls do not stack, and
  // a window that goes leaves no busy cursor behind.
  void busyCursor() {
    QVERIFY(QApplication::overrideCursor() == nullptr);
    {
      frmMain w;
      w.SetBusy(true);
      // Qt stacks override cursors, so a second one pushed here would outlast the single
      // SetBusy(false) below.
      w.SetBusy(true);
      QVERIFY(QApplication::overrideCursor() != nullptr);
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      w.SetBusy(false);
      QVERIFY(QApplication::overrideCursor() == nullptr);
      w.SetBusy(false);
      QVERIFY(QApplication::overrideCursor() == nullptr);
      // Left busy on purpose: the window's destructor at the end of this block has to take the
      // cursor back.
      w.SetBusy(true);
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // While busy the window takes no input, and its label says so as any
  // disabled label does: greyed.
  void busyGreysTheLabel() {
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.lblDnD()->clearFocus();  // no focus mark in either picture
    const QImage idle = w.lblDnD()->grab().toImage();
    w.SetBusy(true);
    const QImage busy = w.lblDnD()->grab().toImage();
    w.SetBusy(false);
    QVERIFY(busy != idle);
    QCOMPARE(w.lblDnD()->grab().toImage(), idle);
  }

  void window() {
    frmMain w;
    w.Load();
    QCOMPARE(w.windowTitle(), kAppTitle);
    QCOMPARE(w.size(), QSize(193, 54));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(w.findChild<QMenuBar*>() == nullptr);
    QCOMPARE(w.fraDnD()->geometry(), QRect(8, 0, 177, 49));
    QVERIFY(w.fraDnD()->title().isEmpty());
    QCOMPARE(w.lblDnD()->parentWidget(), w.fraDnD());
    QCOMPARE(w.lblDnD()->geometry(), QRect(8, 16, 161, 17));
    QCOMPARE(w.lblDnD()->text(), FromUtf8(app::text::kDropHere));
    QVERIFY(w.lblDnD()->alignment() & Qt::AlignHCenter);
    QCOMPARE(w.lblDnD()->font().families().first(), FromUtf8(dialogs::text::kLabelFont));
    QCOMPARE(w.lblDnD()->font().pointSizeF(), 11.25);
    QVERIFY(!w.lblDnD()->font().bold());
    const QRect screen = w.screen()->availableGeometry();
    QVERIFY(qAbs(w.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w.geometry().center().y() - screen.center().y()) <= 1);
  }

  void popupItems() {
    frmMain w;
    QCOMPARE(w.mnuPopup()->title(), FromUtf8(app::text::kPopup));
    // The shared table, item for item.
    const QList<QAction*> items = w.mnuPopup()->actions();
    QCOMPARE(items.size(), qsizetype(app::kPopupItems.size()));
    for (std::size_t i = 0; i < app::kPopupItems.size(); ++i) {
      const app::PopupItem& item = app::kPopupItems[i];
      const QAction* action = items[qsizetype(i)];
      QCOMPARE(action, w.PopupItem(item.name));
      QCOMPARE(action->isSeparator(), item.Separator());
      if (!item.Separator()) QCOMPARE(action->text(), FromUtf8(item.caption));
      QCOMPARE(action->isVisible(), item.visible);
      QCOMPARE(action->data().toInt(), static_cast<int>(item.command));
    }
  }

  // Three surfaces by three buttons give nine rows, and the right button alone opens the popup.
  void popupOnRightRelease_data() {
    AddSurfaces();
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("popup");
    const char* names[] = {"window", "frame", "label"};
    for (int surface = 0; surface < 3; ++surface) {
      QTest::addRow("%s, right", names[surface]) << surface << int(Qt::RightButton) << true;
      QTest::addRow("%s, left", names[surface]) << surface << int(Qt::LeftButton) << false;
      QTest::addRow("%s, middle", names[surface]) << surface << int(Qt::MiddleButton) << false;
    }
  }

  void popupOnRightRelease() {
    QFETCH(int, surface);
    QFETCH(int, button);
    QFETCH(bool, popup);
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* target = Surface(w, surface);
    // The window's own margin lies left of the frame.
    const QPoint at = surface == 0 ? QPoint(3, 20) : QPoint(5, 5);
    QTest::mousePress(target, Qt::MouseButton(button), {}, at);
    QVERIFY(!w.mnuPopup()->isVisible());  // the release opens it, not the press
    QTest::mouseRelease(target, Qt::MouseButton(button), {}, at);
    QCOMPARE(w.mnuPopup()->isVisible(), popup);
    if (popup) QCOMPARE(w.mnuPopup()->pos(), target->mapToGlobal(at));
    // Opened by the mouse, no item is selected until the mouse goes there.
    QCOMPARE(w.mnuPopup()->activeAction(), nullptr);
    w.mnuPopup()->close();
    QCOMPARE(w.findChildren<QMenu*>().size(), 1);  // one menu, never a second one
  }

  // The window's focus is on the drop label; Shift+F10 and the Menu key open
  // the popup at the label's centre (96, 24), with the popup's own items and
  // its first one selected.
  void popupKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
  }

  void popupKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.lblDnD());
    QVERIFY(w.hasFocus());
    QTest::keyClick(w.lblDnD(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(w.mnuPopup()->isVisible());
    QCOMPARE(w.mnuPopup()->pos(), w.mapToGlobal(QPoint(96, 24)));
    QCOMPARE(w.mnuPopup()->actions().size(), qsizetype(app::kPopupItems.size()));
    QCOMPARE(w.mnuPopup()->activeAction(), w.PopupItem("mnuPopupAbout"));
    w.mnuPopup()->close();
  }

  void openKey_data() {
    QTest::addColumn<QString>("name");  // the file chosen; none: cancelled
    QTest::addColumn<bool>("decrypt");
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("a file") << "chosen.txt" << false;
    // The suffix is in upper case, so that a chosen name too is matched in any case.
    QTest::newRow("a protected file") << "Chosen.ZAV" << true;
  }

  // Ctrl+O opens the Open dialog over the window; the chosen file is routed
  // as a dropped one.
  void openKey() {
    QFETCH(QString, name);
    QFETCH(bool, decrypt);
    const QString path = name.isEmpty() ? QString() : OneByteFile(name);
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.dlgFileSave().SetNextAnswer({true, {}});
    MessageBoxStandIn boxes;
    QString title;
    QWidget* owner = nullptr;
    test::WhenModal<QFileDialog>([&](QFileDialog* d) {
      title = d->windowTitle();
      owner = d->parentWidget();
      if (path.isEmpty()) {
        d->reject();
      } else {
        test::ChooseName(d, path);
      }
    });
    QTest::keyClick(w.lblDnD(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(title, FromUtf8(app::text::kOpenTitle));
    QCOMPARE(owner, &w);
    if (decrypt) {
      QCOMPARE(boxes.shown.size(), 1u);
      QCOMPARE(boxes.shown[0].text, kUnsupported);
    } else {
      QVERIFY(boxes.shown.empty());
      QCOMPARE(w.dlgFileSave().LastSettings().has_value(), !path.isEmpty());
      if (!path.isEmpty()) {
        QCOMPARE(w.dlgFileSave().LastSettings()->FileName, path + QStringLiteral(".zav"));
      }
    }
  }

  void dragOver_data() {
    AddSurfaces();
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("accepted");
    const char* names[] = {"window", "frame", "label"};
    for (int surface = 0; surface < 3; ++surface) {
      QTest::addRow("%s, files", names[surface]) << surface << "files" << true;
      QTest::addRow("%s, text", names[surface]) << surface << "text" << false;
      QTest::addRow("%s, web link", names[surface]) << surface << "web" << false;
      // One web link spoils the list, even with a local file in front of it.
      QTest::addRow("%s, file and link", names[surface]) << surface << "mixed" << false;
    }
  }

  // Copy for a local file list, no drop for anything else. Qt delivers the
  // moves and the drop to the widget that took the enter, and nothing at all
  // when none did.
  void dragOver() {
    QFETCH(int, surface);
    QFETCH(QString, data);
    QFETCH(bool, accepted);
    frmMain w;
    w.Load();
    QWidget* target = Surface(w, surface);
    // The drag events keep a bare pointer to the data, so it has to outlive them all.
    std::unique_ptr<QMimeData> mime(Data(data));
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime.get(),
                          Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // The source offers move and link as well; the window has to settle on copy, so that the
    // source does not delete its file after a move.
    QCOMPARE(enter.dropAction(), accepted ? Qt::CopyAction : Qt::IgnoreAction);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    // The event starts out as an ignored move, so both its acceptance and the copy action checked
    // below must come from the handler.
    move.setDropAction(Qt::MoveAction);
    move.ignore();
    QApplication::sendEvent(target, &move);
    QCOMPARE(move.isAccepted(), accepted);
    if (accepted) QCOMPARE(move.dropAction(), Qt::CopyAction);
    // Ends the drag as a real one ends when it goes away without a drop.
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
  }

  void drop_data() {
    AddSurfaces();
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("routed");  // empty: nothing happens
    QTest::addColumn<bool>("decrypt");
    const char* names[] = {"window", "frame", "label"};
    for (int surface = 0; surface < 3; ++surface) {
      // The list's second file is second.zav, so a run on the wrong file would show up as a
      // decryption.
      QTest::addRow("%s, several files", names[surface])
          << surface << "files" << QString(Dir() + QStringLiteral("/first.txt")) << false;
      QTest::addRow("%s, protected file", names[surface])
          << surface << "zav" << QString(Dir() + QStringLiteral("/Report.ZAV")) << true;
      QTest::addRow("%s, text", names[surface]) << surface << "text" << QString() << false;
    }
  }

  // Only the first file of a drop is routed; other data is ignored.
  void drop() {
    QFETCH(int, surface);
    QFETCH(QString, data);
    QFETCH(QString, routed);
    QFETCH(bool, decrypt);
    frmMain w;
    w.Load();
    w.dlgFileSave().SetNextAnswer({true, {}});
    QWidget* target = Surface(w, surface);
    std::unique_ptr<QMimeData> mime(Data(data));
    test::SeenBox seen;
    // The decryption's refusal is a real box, read back; any other box would
    // go to the stand-in.
    std::optional<MessageBoxStandIn> others;
    if (decrypt) {
      test::AnswerMessageBox(&seen);
    } else {
      others.emplace();
    }
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    dropEvent.ignore();
    QApplication::sendEvent(target, &dropEvent);
    QCOMPARE(dropEvent.isAccepted(), !routed.isEmpty());
    if (routed.isEmpty()) {
      QTest::qWait(50);
      QVERIFY(others->shown.empty());
      QVERIFY(!w.dlgFileSave().LastSettings());
      return;
    }
    QCOMPARE(dropEvent.dropAction(), Qt::CopyAction);
    // The run starts after the drop has been answered.
    QVERIFY(!seen.seen);
    QVERIFY(!w.dlgFileSave().LastSettings());
    if (decrypt) {
      QTRY_VERIFY(seen.seen);
      QCOMPARE(seen.text, kUnsupported);
      QCOMPARE(seen.icon, QMessageBox::Warning);
      QCOMPARE(seen.title, kAppTitle);
      QCOMPARE(seen.owner, &w);
    } else {
      QTRY_VERIFY(w.dlgFileSave().LastSettings().has_value());
      QCOMPARE(w.dlgFileSave().LastSettings()->FileName, routed + QStringLiteral(".zav"));
      QVERIFY(others->shown.empty());  // cancelled without a word
    }
  }

  void routing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("decrypt");
    QTest::newRow("lower") << "a.zav" << true;
    QTest::newRow("upper") << "A.ZAV" << true;
    QTest::newRow("mixed") << "b.zAv" << true;
    // The shortest name that counts: four characters, all of them suffix.
    QTest::newRow("only the suffix") << ".zav" << true;
    QTest::newRow("no dot") << "azav" << false;
    // What counts is the end of the name, so a ".zav" further in does not make a file protected.
    QTest::newRow("suffix inside") << "a.zav.txt" << false;
    QTest::newRow("shorter than four") << "zav" << false;
    QTest::newRow("other") << "a.txt" << false;
  }

  void routing() {
    QFETCH(QString, name);
    QFETCH(bool, decrypt);
    // Tested on the bare name here and on a full path through Route below; both must agree.
    QCOMPARE(frmMain::IsProtectedFileName(name), decrypt);
    const QString path = OneByteFile(name);
    frmMain w;
    w.Load();
    w.dlgFileSave().SetNextAnswer({true, {}});
    MessageBoxStandIn boxes;
    // Route returns when the run is over, so the results are read at once, unlike after a drop.
    w.Route(path);
    if (decrypt) {
      QCOMPARE(boxes.shown.size(), 1u);
      QCOMPARE(boxes.shown[0].text, kUnsupported);
      QCOMPARE(boxes.shown[0].style, MessageStyle::kExclamation);
      // The refusal comes before any target is asked for.
      QVERIFY(!w.dlgFileSave().LastSettings());
    } else {
      QVERIFY(boxes.shown.empty());
      QCOMPARE(w.dlgFileSave().LastSettings()->FileName, path + QStringLiteral(".zav"));
    }
  }

  // The command-line file is routed inside the load, once the window is up.
  void commandLineRunsInsideTheLoad() {
    MainModule::strCommandPath =
        QFile::encodeName(OneByteFile(QStringLiteral("Letter.Zav"))).toStdString();
    frmMain w;
    bool visibleDuringRun = false;
    QString text;
    // A real box is needed, because the visible window is checked while the box is up. It is armed
    // before Load, which does not return until the box is closed.
    test::WhenModal<QMessageBox>([&](QMessageBox* box) {
      visibleDuringRun = w.isVisible();
      text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    w.Load();
    QVERIFY(visibleDuringRun);
    QCOMPARE(text, kUnsupported);
    QVERIFY(w.isVisible());
    // Processing must be off again after the run, or the window would refuse to close.
    QVERIFY(!w.Processing());
  }

  // Names as the file system's bytes, from a drop's file list (its percent
  // escapes decoded) and from the command line, also where they are not
  // UTF-8: "データ.txt" in Shift-JIS, as a Windows archive gives it, and é in
  // Latin-1. The Save dialog shows the proposal as it can and keeps its bytes.
  void namesThatAreNotUtf8_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("fromDrop");
    // A hex escape runs on for as long as hex digits follow. Here each ends at a backslash or the
    // dot; a letter from a to f straight after one would be swallowed into it.
    const QByteArray shiftJis("\x83\x66\x81\x5B\x83\x5E.txt");
    const QByteArray latin1("caf\xE9.txt");
    QTest::newRow("Shift-JIS, dropped") << shiftJis << true;
    QTest::newRow("Latin-1, dropped") << latin1 << true;
    QTest::newRow("Shift-JIS, command line") << shiftJis << false;
  }

  void namesThatAreNotUtf8() {
    QFETCH(QByteArray, name);
    QFETCH(bool, fromDrop);
    // Joined as bytes, because a QString could not carry the name through unchanged.
    const std::string path = QFile::encodeName(Dir()).toStdString() + "/" + name.toStdString();
    // The temporary stream closes at the end of the statement, so the byte is on file before the
    // window reads it.
    std::ofstream(path, std::ios::binary) << "x";
    frmMain w;
    w.dlgFileSave().SetNextAnswer({true, {}});
    MessageBoxStandIn boxes;
    if (fromDrop) {
      w.Load();
      QMimeData mime;
      // Set as raw bytes, so that the list arrives just as written. The slash is left out of the
      // encoding to keep the path's parts; "caf\xE9.txt" becomes "caf%E9.txt", and the comment
      // line must be skipped.
      mime.setData(QStringLiteral("text/uri-list"),
                   "# a comment line\r\nfile://" +
                       QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
      // Qt hands the drop to the widget that took the drag's enter.
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
      QApplication::sendEvent(&w, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
      QApplication::sendEvent(&w, &drop);
      QVERIFY(drop.isAccepted());
    } else {
      MainModule::strCommandPath = path;
      w.Load();
    }
    // After a drop the run is still queued and needs the event loop; after a command-line load the
    // value is already there.
    QTRY_VERIFY(w.dlgFileSave().LastSettings().has_value());
    QVERIFY(boxes.shown.empty());  // read like any other file
    const SaveDialogSettings& proposed = *w.dlgFileSave().LastSettings();
    // The bytes must match exactly, while the text form below is checked at its end only, since
    // the undecodable part has no faithful text.
    QCOMPARE(proposed.FileNameBytes, path + ".zav");
    QVERIFY(proposed.FileName.endsWith(QStringLiteral(".txt.zav")));
    std::remove(path.c_str());
  }

  // Only local files make a file list: file:///path, or the host's own name.
  void fileListsOfOtherHosts_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("files");
    QTest::newRow("no host") << QByteArray("file:///tmp/a%20b.txt\r\n") << 1;
    QTest::newRow("localhost") << QByteArray("file://localhost/tmp/a.txt\r\n") << 1;
    // This line ends in a bare line feed, which has to end an entry just as the usual pair does.
    QTest::newRow("this machine") << QByteArray("file://" + QSysInfo::machineHostName().toUtf8() +
                                                "/tmp/a.txt\n")
                                  << 1;
    QTest::newRow("another machine") << QByteArray("file://elsewhere.example/tmp/a.txt\r\n") << 0;
    // One foreign entry empties the whole result; the local file beside it is not picked out.
    QTest::newRow("a web address among files")
        << QByteArray("file:///tmp/a.txt\r\nhttps://example.org/b\r\n") << 0;
    // A decoded zero byte would cut the name short in C file calls and so name another file, here
    // "/tmp/a".
    QTest::newRow("a NUL in a name") << QByteArray("file:///tmp/a%00b\r\n") << 0;
    QTest::newRow("two files and a comment")
        << QByteArray("#c\r\nfile:///tmp/a\r\nfile:///tmp/b\r\n") << 2;
  }

  void fileListsOfOtherHosts() {
    QFETCH(QByteArray, list);
    QFETCH(int, files);
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), list);
    // A static function of the data alone, so no window is needed.
    const std::vector<runs::Path> dropped = frmMain::DroppedFiles(&mime);
    QCOMPARE(static_cast<int>(dropped.size()), files);
    // rfind from position 0 is a test for a prefix; the first entry must stay first.
    if (files > 0) QVERIFY(dropped.front().native().rfind("/tmp/a", 0) == 0);
    // The escape "%20" has to come out as a real space.
    if (list.startsWith("file:///tmp/a%20b")) QCOMPARE(dropped.front().native(), "/tmp/a b.txt");
  }

  void noCommandLineFileOpensIdle() {
    frmMain w;
    MessageBoxStandIn boxes;
    // init has emptied the command-line path, so the load has nothing to route.
    w.Load();
    QVERIFY(w.isVisible());
    QVERIFY(boxes.shown.empty());
  }

  void closeRequests_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("processing");
    // Four causes, each idle and processing, make eight rows.
    for (const char* cause : {"close", "window system", "all windows", "exit"}) {
      QTest::addRow("%s while idle", cause) << cause << false;
      QTest::addRow("%s while processing", cause) << cause << true;
    }
  }

  // Refused exactly while Processing, whatever asks; otherwise the window
  // goes and says so.
  void closeRequests() {
    QFETCH(QString, cause);
    QFETCH(bool, processing);
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Set by hand with no run behind it, so that this flag alone has to cause the refusal.
    w.SetProcessing(processing);
    // Must be listening before the close, which sends the signal while it is handled.
    QSignalSpy unloaded(&w, &frmMain::Unloaded);
    MessageBoxStandIn boxes;
    if (cause == QLatin1String("close")) {
      w.close();
    } else if (cause == QLatin1String("window system")) {
      // Goes through the QWindow, the way a close button of the window manager arrives.
      w.windowHandle()->close();
    } else if (cause == QLatin1String("all windows")) {
      QApplication::closeAllWindows();
    } else {
      w.PopupItem("mnuPopupExit")->trigger();
    }
    QCOMPARE(w.isVisible(), processing);
    // Exactly one signal for a window that goes, since the program quits on it, and none for a
    // refused close.
    QCOMPARE(unloaded.count(), processing ? 0 : 1);
    QVERIFY(boxes.shown.empty());
  }

  // The drop label marks its focus with the style's focus frame, as the
  // style shows it: Fusion once the keyboard has been used in the window,
  // the Windows style whenever the label has the focus. A window that is
  // not active shows none.
  void focusMark_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("beforeKeys");
    QTest::newRow("Fusion") << "Fusion" << false;
    QTest::newRow("Windows") << "Windows" << true;
  }

  void focusMark() {
    QFETCH(QString, style);
    QFETCH(bool, beforeKeys);
    const QString saved = QApplication::style()->name();
    QApplication::setStyle(style);
    struct Restore {
      QString style;
      ~Restore() { QApplication::setStyle(style); }
    } restore{saved};
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.lblDnD()->hasFocus());
    const QImage focused = w.lblDnD()->grab().toImage();
    w.lblDnD()->clearFocus();
    const QImage unmarked = w.lblDnD()->grab().toImage();
    w.lblDnD()->setFocus(Qt::OtherFocusReason);
    QCOMPARE(w.lblDnD()->grab().toImage() != unmarked, beforeKeys);
    QCOMPARE(focused != unmarked, beforeKeys);
    // Tab keeps the focus on the label, the window's only control.
    QTest::keyClick(w.lblDnD(), Qt::Key_Tab);
    QVERIFY(w.lblDnD()->hasFocus());
    QVERIFY2(w.lblDnD()->grab().toImage() != unmarked, "no mark after a key");
    // Another window active: the label keeps the window's focus, unmarked.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY(!w.isActiveWindow());
    QCOMPARE(w.lblDnD()->grab().toImage(), unmarked);
  }

  void aboutFromThePopup() {
    frmMain w;
    w.Load();
    QWidget* owner = nullptr;
    QPoint centre;
    test::WhenModal<frmAbout>([&owner, &centre](frmAbout* about) {
      owner = about->parentWidget();
      centre = about->geometry().center();
      about->close();
    });
    // Returns after the dialog has closed, so the owner and centre captured by reference are set
    // by then.
    w.PopupItem("mnuPopupAbout")->trigger();
    QCOMPARE(owner, &w);
    // The two centres are each rounded to whole pixels, so one pixel of difference per axis is
    // allowed.
    QVERIFY((centre - w.geometry().center()).manhattanLength() <= 2);
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::FrmMainTest)
#include "frm_main_test.moc"
