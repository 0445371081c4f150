// A run is never doubled, cut short or frozen, and the program lets the
// user go when nothing is at stake, on an X server with a window manager, a
// session manager and a session bus, as on a user's desktop: a real drop
// starts the run. A drop during it is refused at every moment. Closes,
// logouts and quits are refused during its read, its pass and its write,
// while the run goes on to write the very bytes it would have written alone
// with the desktop's inhibitor held; during its Save dialog, its password
// dialog and its last message they end the program once the run has
// returned, with nothing written but what was done, the source untouched
// and no temporary file left. Run by tools/with_display.sh --x,
// dbus-run-session and tests/desktop/session_manager; with
// tests/desktop/with_slow_fs.sh, the window also answers the window
// manager's pings within a second while it reads and writes a file on a
// slow file system.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/main_window.h"
#include "app/qt/frm_main.h"
#include "app/qt/logout_inhibitor.h"
#include "app/qt/main_module.h"
#include "app/qt/tests/answers.h"
#include "dialogs/qt/tests/bytes.h"
#include "dialogs/qt/ui.h"
#include "digest/md5.h"
#include "format/stream.h"

namespace zav::qt {

namespace {

const QString kEncrypted = FromUtf8(runs::text::kEncrypted);
const QString kPassword = QStringLiteral("pw");

QByteArray Pattern(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

// The protected file the run writes for these bytes and the password,
// written by the format's streaming writer.
QByteArray Protected(const QByteArray& plain) {
  class Source : public format::ByteSource {
   public:
    explicit Source(const QByteArray& bytes) : bytes_(bytes) {}
    std::int64_t Read(std::span<std::uint8_t> buffer) override {
      const auto n =
          std::min<qsizetype>(static_cast<qsizetype>(buffer.size()), bytes_.size() - at_);
      std::memcpy(buffer.data(), bytes_.constData() + at_, static_cast<std::size_t>(n));
      at_ += n;
      return n;
    }

   private:
    const QByteArray& bytes_;
    qsizetype at_ = 0;
  };
  class Sink : public format::ByteSink {
   public:
    bool Write(std::span<const std::uint8_t> bytes) override {
      out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
      return true;
    }
    QByteArray out;
  };
  Source source(plain);
  Sink sink;
  const auto result = format::WriteProtected(source, static_cast<std::uint64_t>(plain.size()), sink,
                                             KeyText(kPassword.toStdU16String()));
  return result == format::Result::kOk ? sink.out : QByteArray();
}

void Put(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QByteArray Get(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps the window answering while a helper program talks to it.
int RunHelper(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  QDeadlineTimer deadline(30000);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    process.waitForFinished(1);
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (output != nullptr) *output = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Events go on for a while, so that whatever was sent is handled.
void Settle(int ms = 100) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The GNOME session manager's inhibitor as the session bus offers it, on a
// connection of its own: counts the holds granted and given back.
class FakeSessionManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")

 public:
  int held = 0;
  QString reason;
  quint32 window = 0;
  bool Register() {
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-sm")));
    return bus_->isConnected() &&
           bus_->registerObject(QStringLiteral("/org/gnome/SessionManager"), this,
                                QDBusConnection::ExportAllSlots) &&
           bus_->registerService(QString::fromLatin1(LogoutInhibitor::kGnomeService));
  }

 public slots:
  quint32 Inhibit(const QString& appId, quint32 toplevel, const QString& why, quint32 flags) {
    static_cast<void>(appId);
    if (flags & 1) {
      ++held;
      reason = why;
      window = toplevel;
    }
    return 42;
  }
  void Uninhibit(quint32 cookie) {
    if (cookie == 42) --held;
  }

 private:
  std::unique_ptr<QDBusConnection> bus_;
};

enum Moment { kRead, kSaveDialog, kPasswordDialog, kPass, kWrite, kMessage };

}  // namespace

class RunsGuardTest : public QObject {
  Q_OBJECT

 private:
  static QString Helper(const char* variable) { return qEnvironmentVariable(variable); }

  // What the desktop does at the moment: true when it was refused, or let
  // through, as it should be.
  bool Interfere(const QString& what, frmMain& window, const QString& other, bool refused) {
    const QString id = QString::number(window.winId());
    if (what == QLatin1String("drop")) {
      // A file manager's drop on the window, visible or not: refused.
      return RunHelper(Helper("ZAV_XDND_DROP"), {QStringLiteral("--window"), id, other}) == 1;
    }
    if (what == QLatin1String("close")) {
      const bool sent = RunHelper(Helper("ZAV_X_CLIENT"), {QStringLiteral("close"), id}) == 0;
      Settle();
      return sent;
    }
    if (what == QLatin1String("logout")) {
      const qsizetype before = Get(answers_).size();
      QFile control(Helper("ZAV_SESSION_CONTROL"));
      if (!control.open(QIODevice::WriteOnly)) return false;
      control.write("logout\n");
      control.close();
      QDeadlineTimer deadline(10000);
      while (Get(answers_).size() == before && !deadline.hasExpired()) Settle(10);
      return Get(answers_).mid(before) == (refused ? "cancelled\n" : "saved\n");
    }
    // What a session's end or another program asks of the application
    // (QCoreApplication::quit() does nothing outside exec()).
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    Settle();
    return true;
  }

  QString answers_;
  FakeSessionManager sessionManager_;
  bool bus_ = false;

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "runs on an X server (tools/with_display.sh --x)");
    QVERIFY2(!qEnvironmentVariableIsEmpty("SESSION_MANAGER"),
             "runs under tests/desktop/session_manager");
    answers_ = Helper("ZAV_SESSION_ANSWERS");
    bus_ = sessionManager_.Register();
    QVERIFY2(bus_, "runs on a session bus of its own (dbus-run-session)");
    MainModule::strCommandPath.clear();
  }
  void cleanup() { test::CancelPendingAnswers(); }

  void interferenceDuringARun_data() {
    QTest::addColumn<int>("moment");
    QTest::addColumn<QString>("interference");
    const char* moments[] = {"read", "Save dialog", "password dialog",
                             "pass", "write",       "completion message"};
    for (int moment = kRead; moment <= kMessage; ++moment) {
      for (const char* what : {"drop", "close", "logout", "quit"}) {
        QTest::addRow("%s during the %s", what, moments[moment]) << moment << QString(what);
      }
    }
  }

  void interferenceDuringARun() {
    QFETCH(int, moment);
    QFETCH(QString, interference);
    // Data is at stake while a file is read or written and while the pass
    // runs; a drop is refused throughout.
    const bool atStake = moment == kRead || moment == kPass || moment == kWrite;
    const bool ends = !atStake && interference != QLatin1String("drop");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    const QString target = dir.filePath(QStringLiteral("source.bin.zav"));
    // Three pieces to read and to write, so that both yield between them.
    const QByteArray plain = Pattern(9 << 20);
    Put(source, plain);
    Put(other, "another file");

    frmMain window;
    window.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy unloaded(&window, &frmMain::Unloaded);
    test::Answers user;
    user.passwords = {test::Type(kPassword)};
    user.saveAs = {target};

    int interfered = 0, asExpected = 0, heldAsExpected = 0;
    const auto interfere = [&] {
      ++interfered;
      // The desktop's inhibitor is held while data is at stake, and given
      // back while a dialog waits.
      QDeadlineTimer deadline(5000);
      const auto held = [&] {
        return window.logoutInhibitor().Held() && sessionManager_.held == 1;
      };
      const auto free = [&] {
        return !window.logoutInhibitor().Held() && sessionManager_.held == 0;
      };
      while (!(atStake ? held() : free()) && !deadline.hasExpired()) Settle(10);
      if (atStake ? held() : free()) ++heldAsExpected;
      if (Interfere(interference, window, other, !ends)) ++asExpected;
    };
    user.onModal = [&](QWidget* modal) {
      if ((moment == kSaveDialog && qobject_cast<QFileDialog*>(modal)) ||
          (moment == kPasswordDialog && qobject_cast<frmPassword*>(modal)) ||
          (moment == kMessage && qobject_cast<QMessageBox*>(modal))) {
        interfere();
      }
    };
    // The read: as it begins, before the Save dialog (from inside a posted
    // event, D-Bus's answers would wait for it). The pass: from its first
    // yield. The write: from the first yield between its pieces, once the
    // progress window has gone.
    bool passed = false;
    struct Watch : QObject {
      std::function<bool(QObject*, QEvent*)> filter;
      bool eventFilter(QObject* watched, QEvent* event) override { return filter(watched, event); }
    } watch;
    watch.filter = [&](QObject* watched, QEvent* event) {
      if (qobject_cast<frmProgress*>(watched) != nullptr) {
        if (event->type() == QEvent::Show && moment == kPass) {
          QTimer::singleShot(0, &window, [&] {
            QMetaObject::invokeMethod(&window, interfere, Qt::QueuedConnection);
          });
        }
        if (event->type() == QEvent::Hide) passed = true;
      }
      if (watched == &window && event->type() == QEvent::EnabledChange && !window.isEnabled() &&
          interfered == 0) {
        if (moment == kRead && user.saveDialogs == 0) interfere();
        if (moment == kWrite && passed) QTimer::singleShot(0, &window, interfere);
      }
      return false;
    };
    qApp->installEventFilter(&watch);

    // The run starts with a real drop, as from a file manager.
    const QPoint centre = window.mapToGlobal(window.rect().center());
    QCOMPARE(RunHelper(Helper("ZAV_XDND_DROP"),
                       {QString::number(centre.x()), QString::number(centre.y()), source}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(user.saveDialogs == 1 && !window.Running(), 15000);
    qApp->removeEventFilter(&watch);

    QCOMPARE(interfered, 1);
    QCOMPARE(asExpected, 1);
    QCOMPARE(heldAsExpected, 1);
    QCOMPARE(user.saveDialogs, 1);
    QTRY_VERIFY(!window.logoutInhibitor().Held());
    QTRY_COMPARE(sessionManager_.held, 0);
    const qsizetype files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size();
    if (ends) {
      // The program ends once the run has returned; the run ends as if the
      // dialog that waited had been cancelled. The completion message
      // waited after the file was written, which stays.
      QTRY_COMPARE(unloaded.count(), 1);
      QVERIFY(!window.isVisible());
      QCOMPARE(user.passwordModes.size(), moment == kSaveDialog ? 0u : 1u);
      QCOMPARE(user.Texts(), moment == kMessage ? QStringList{kEncrypted} : QStringList());
      ZAV_COMPARE_BYTES(Get(source), plain);
      if (moment == kMessage) {
        ZAV_COMPARE_BYTES(Get(target), Protected(plain));
        QCOMPARE(files, 3);
      } else {
        QVERIFY(!QFile::exists(target));
        QCOMPARE(files, 2);
      }
      return;
    }
    QCOMPARE(user.Texts(), QStringList{kEncrypted});
    QCOMPARE(user.passwordModes.size(), 1u);
    QCOMPARE(unloaded.count(), 0);
    QVERIFY(window.isVisible());
    ZAV_COMPARE_BYTES(Get(target), Protected(plain));
    QCOMPARE(files, 3);
    if (atStake) {
      QCOMPARE(sessionManager_.reason, FromUtf8(app::text::kRunUnderWay));
      QCOMPARE(sessionManager_.window, static_cast<quint32>(window.winId()));
    }

    // Idle again: the window closes as before.
    QCOMPARE(RunHelper(Helper("ZAV_X_CLIENT"),
                       {QStringLiteral("close"), QString::number(window.winId())}),
             0);
    QTRY_COMPARE(unloaded.count(), 1);
  }

  // On a slow file system (with_slow_fs.sh), the whole-file read before the
  // Save dialog and the write after the pass take seconds; the window
  // answers the window manager's pings within a second throughout.
  void answersPingsDuringLongReadsAndWrites() {
    const QString slow = qEnvironmentVariable("ZAV_SLOW_FOLDER");
    if (slow.isEmpty()) QSKIP("needs a slow file system (tests/desktop/with_slow_fs.sh)");
    QTemporaryDir dir(slow + QStringLiteral("/run.XXXXXX"));
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString target = dir.filePath(QStringLiteral("source.bin.zav"));
    const QByteArray plain = Pattern(24 << 20);
    Put(source, plain);

    frmMain window;
    window.Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::Answers user;
    user.passwords = {test::Type(kPassword)};
    user.saveAs = {target};
    QProcess pings;
    pings.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer run;
    run.start();
    pings.start(Helper("ZAV_X_CLIENT"), {QStringLiteral("ping"), QString::number(window.winId())});
    QVERIFY(pings.waitForStarted());
    window.Route(source);
    const qint64 seconds = run.elapsed() / 1000;
    pings.closeWriteChannel();  // the last pings are answered, then it ends
    QTRY_VERIFY_WITH_TIMEOUT(pings.state() == QProcess::NotRunning, 10000);
    qInfo("%s", pings.readAllStandardOutput().trimmed().constData());
    QCOMPARE(pings.exitCode(), 0);
    QCOMPARE(user.Texts(), QStringList{kEncrypted});
    ZAV_COMPARE_BYTES(Get(target), Protected(plain));
    // The file system was as slow as asked: the run took seconds.
    QVERIFY2(seconds >= 2, qPrintable(QStringLiteral("%1 s").arg(seconds)));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::RunsGuardTest)
#include "runs_guard_test.moc"
