// What a window manager shows of the program, on a private X server with a
// real window manager (see tools/with_display.sh --x): the progress window's
// taskbar hints and owner, and dialogs centred on their owner's frame. The
// positions and hints are read back from the X server, not from Qt.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/qt/frm_main.h"
#include "app/qt/main_module.h"
#include "app/qt/tests/answers.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/message_box.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/ui.h"
#include "dialogs/qt/window_manager.h"
#include "runs/runs.h"

namespace zav::qt {

namespace {

QString Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString Id(const QWidget* window) {
  return QString::number(window->winId());
}

// The window's frame on screen as the X server has it: the client's absolute
// position and size, grown by the frame extents the window manager set. An
// empty rectangle while the window manager has not framed it yet.
QRect FrameOnScreen(const QWidget* window) {
  const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Id(window)});
  auto field = [&info](const char* name) {
    const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"));
    return re.match(info).captured(1).toInt();
  };
  const QString extents = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id(window),
                                                        QStringLiteral("_NET_FRAME_EXTENTS")});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
  if (!m.hasMatch()) return {};
  const int left = m.captured(1).toInt(), right = m.captured(2).toInt();
  const int top = m.captured(3).toInt(), bottom = m.captured(4).toInt();
  return QRect(field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
               field("Width") + left + right, field("Height") + top + bottom);
}

// How far the centre of the dialog's frame lies from its owner's, once the
// dialog has been framed and has settled; a large value when it never did.
// Both frames read anew each time: on a busy machine the window manager may
// still be placing the owner too.
int OffCentre(const QWidget* dialog, const QWidget* owner) {
  int off = 9999;
  for (int i = 0; i < 60 && off > 2; ++i) {
    QTest::qWait(50);
    const QRect frame = FrameOnScreen(dialog);
    const QRect ownerFrame = FrameOnScreen(owner);
    if (frame.isEmpty() || ownerFrame.isEmpty()) continue;
    const QPoint d = frame.center() - ownerFrame.center();
    off = d.manhattanLength();
  }
  return off;
}

}  // namespace

class WindowManagerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "runs on an X server (tools/with_display.sh --x)");
    CentreDialogsOnOwners(*qApp);
    MainModule::strCommandPath.clear();
  }
  void cleanup() { test::CancelPendingAnswers(); }

  // No taskbar entry of its own, and owned by the main window, which is
  // hidden while the pass runs.
  void progressWindowStaysWithTheMainWindow() {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
      QFile file(source);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(40 << 20, 'x'));
    }
    frmMain window;
    window.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(!FrameOnScreen(&window).isEmpty());
    test::Answers user;
    user.passwords = {test::Type(QStringLiteral("pw"))};
    window.dlgFileSave().SetNextAnswer({false, dir.filePath(QStringLiteral("out.zav"))});

    QString state, owner;
    bool mainHidden = false;
    struct Watch : QObject {
      std::function<void(frmProgress*)> shown;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
          if (auto* progress = qobject_cast<frmProgress*>(watched)) shown(progress);
        }
        return false;
      }
    } watch;
    watch.shown = [&](frmProgress* progress) {
      // Read inside the pass's first yield, once the window is on screen.
      QTimer::singleShot(0, progress, [&, progress] {
        static_cast<void>(QTest::qWaitForWindowExposed(progress));
        QTest::qWait(100);
        mainHidden = !window.isVisible();
        state = Run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), Id(progress), QStringLiteral("_NET_WM_STATE")});
        owner = Run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), Id(progress), QStringLiteral("WM_TRANSIENT_FOR")});
        progress->cmdStop()->click();
      });
    };
    qApp->installEventFilter(&watch);
    window.EncryptFile(source);
    qApp->removeEventFilter(&watch);

    QVERIFY2(!state.isEmpty(), "the progress window was not inspected");
    QVERIFY(mainHidden);
    QVERIFY2(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)")).match(owner);
    QVERIFY2(id.hasMatch(), qPrintable(owner));
    QCOMPARE(id.captured(1).toULongLong(nullptr, 16), static_cast<qulonglong>(window.winId()));
  }

  // The frame's centre on the owner's frame's centre, within 2 px.
  void dialogsOpenCentredOnTheirOwner_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("password dialog") << 0;
    QTest::newRow("message box") << 1;
    QTest::newRow("version dialog") << 2;
  }

  void dialogsOpenCentredOnTheirOwner() {
    QFETCH(int, kind);
    frmMain window;
    window.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(!FrameOnScreen(&window).isEmpty());
    int off = -1;
    test::WhenModal<QDialog>([&](QDialog* dialog) {
      off = OffCentre(dialog, &window);
      dialog->reject();
    });
    switch (kind) {
      case 0: {
        frmPassword dialog(&window);
        dialog.Show();
        break;
      }
      case 1:
        MsgBox(&window, FromUtf8(runs::text::kEncrypted), MessageStyle::kInformation);
        break;
      default: {
        frmAbout dialog(&window);
        dialog.Show();
        break;
      }
    }
    QVERIFY2(off >= 0 && off <= 2, qPrintable(QStringLiteral("%1 px off centre").arg(off)));
  }

  // Near an edge of the screen a dialog larger than its owner moves inward,
  // so that all of it, its buttons too, can be reached.
  void dialogsStayOnTheScreen_data() {
    QTest::addColumn<int>("corner");
    QTest::newRow("bottom right") << 0;
    QTest::newRow("top left") << 1;
  }

  void dialogsStayOnTheScreen() {
    QFETCH(int, corner);
    frmMain window;
    window.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect work = window.screen()->availableGeometry();
    window.move(corner == 0 ? work.bottomRight() - QPoint(window.width(), window.height())
                            : work.topLeft() - QPoint(40, 20));
    QTRY_VERIFY(!FrameOnScreen(&window).isEmpty());
    QRect frame;
    test::WhenModal<QDialog>([&](QDialog* dialog) {
      // Settled: the same frame twice in a row.
      for (int i = 0; i < 60; ++i) {
        QTest::qWait(50);
        const QRect now = FrameOnScreen(dialog);
        if (!now.isEmpty() && now == frame) break;
        frame = now;
      }
      dialog->reject();
    });
    frmAbout dialog(&window);
    dialog.Show();
    QVERIFY2(work.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 outside the screen")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
  }

  // What each window asks of the window manager, read from the X server:
  // a fixed size, which the manager then neither resizes nor maximises; a
  // minimise box on the main window alone; the dialogs as dialogs, the
  // progress window as a tool window. (Openbox draws minimise and maximise
  // buttons on every frame whatever the hints say, by its own rule; those
  // it is not allowed to use do nothing.)
  void framesAsDesigned() {
    frmMain window;
    window.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    frmPassword password(&window);
    frmAbout about(&window);
    frmProgress progress(&window);
    password.show();
    about.show();
    progress.Show();
    struct Case {
      const char* name;
      QWidget* window;
      bool minimise;
      const char* type;
    };
    const Case cases[] = {
        {"the main window", &window, true, "_NET_WM_WINDOW_TYPE_NORMAL"},
        {"the password dialog", &password, false, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {"the version dialog", &about, false, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {"the progress window", &progress, false, "_NET_WM_WINDOW_TYPE_UTILITY"},
    };
    // The Motif hints' bits: functions, then decorations.
    constexpr uint kFunctions = 1, kDecorations = 2;
    constexpr uint kMinimiseFunction = 8, kMaximiseFunction = 16, kCloseFunction = 32;
    constexpr uint kMinimiseBox = 32, kMaximiseBox = 64, kTitle = 8;
    for (const Case& c : cases) {
      QVERIFY2(QTest::qWaitForWindowExposed(c.window), c.name);
      QString hints;
      // The manager sets the actions once it has framed the window.
      for (int i = 0; i < 60 && !hints.contains(QLatin1String("_NET_WM_ALLOWED_ACTIONS(")); ++i) {
        QTest::qWait(50);
        hints =
            Run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), Id(c.window), QStringLiteral("_MOTIF_WM_HINTS"),
                 QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
      }
      const QRegularExpressionMatch motif =
          QRegularExpression(
              QStringLiteral("_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = (\\w+), (\\w+), (\\w+)"))
              .match(hints);
      QVERIFY2(motif.hasMatch(), qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + hints));
      const uint flags = motif.captured(1).toUInt(nullptr, 0);
      const uint functions = motif.captured(2).toUInt(nullptr, 0);
      const uint decorations = motif.captured(3).toUInt(nullptr, 0);
      QVERIFY2((flags & kFunctions) && (flags & kDecorations), c.name);
      QCOMPARE((functions & kMinimiseFunction) != 0, c.minimise);
      QCOMPARE((decorations & kMinimiseBox) != 0, c.minimise);
      QVERIFY2(!(functions & kMaximiseFunction) && !(decorations & kMaximiseBox), c.name);
      QVERIFY2((functions & kCloseFunction) && (decorations & kTitle), c.name);
      const QString type =
          QRegularExpression(QStringLiteral("_NET_WM_WINDOW_TYPE\\(ATOM\\) = (\\w+)"))
              .match(hints)
              .captured(1);
      QCOMPARE(type, QString::fromLatin1(c.type));
      QVERIFY2(!hints.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")) &&
                   !hints.contains(QLatin1String("_NET_WM_ACTION_RESIZE")),
               qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + hints));
    }
    progress.SetStopCommand(true);
    progress.Unload();
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::WindowManagerTest)
#include "window_manager_test.moc"
