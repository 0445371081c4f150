// Protecting and restoring files through the window, its real dialogs and
// the Save dialog's seam, as a user would.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/qt/frm_main.h"
#include "app/qt/main_module.h"
#include "app/qt/tests/answers.h"
#include "dialogs/qt/tests/bytes.h"
#include "dialogs/qt/ui.h"
#include "runs/runs.h"

#include <sys/resource.h>

#include <csignal>

namespace zav::qt {

namespace {

// Drives the real main window end to end and checks what a user would see and what ends up on
// disk. Each test puts files into a fresh temporary directory, queues answers for the dialogs to
// come, and routes a path into the window. The dialogs take those answers while the route call is
// still running, so everything must be queued beforehand and results can be checked as soon as it
// returns. The checks compare the recorded message texts, the bytes of the files and the number of
// directory entries, so that a stray or half-written file shows up too.
const QString kEncrypted = FromUtf8(runs::text::kEncrypted);
const QString kEncryptStopped = FromUtf8(runs::text::kEncryptStopped);
const QString kDecrypted = FromUtf8(runs::text::kDecrypted);
const QString kWrong = FromUtf8(runs::text::kWrongPassword);
const QString kEmpty = FromUtf8(runs::text::kEmpty);
const QString kUnsupported = FromUtf8(runs::text::kUnsupported);
const QString kCannotWrite = FromUtf8(runs::text::kCannotWrite);

// Repeatable bytes in which neighbouring blocks differ. The low byte of i * 131 repeats every 256
// bytes, and i >> 9 changes the pattern every 512: byte 0 is 0, while byte 512 is 0 ^ 1 = 1.
// Blocks that were swapped, lost or doubled therefore fail a comparison.
QByteArray Pattern(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows, with init and cleanup around every run. A failing QVERIFY or QCOMPARE only
// returns from the function it stands in, so a failure inside a helper is recorded but the calling
// test goes on.
class RunsWindowTest : public QObject {
  Q_OBJECT

 private:
  QString P(const QString& name) const { return dir_->path() + QLatin1Char('/') + name; }
  // An existing file is truncated, and the QFile closes on return, so the content is complete
  // before the window reads it.
  static void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // The marker keeps a file that cannot be opened distinct from an empty one.
  static QByteArray Get(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  static QByteArray Golden(const char* name) {
    return Get(QStringLiteral(ZAV_TEST_DATA_DIR "/") + QLatin1String(name));
  }
  // Hidden entries count too, so a leftover temporary file with a leading dot is noticed.
  int Entries() const {
    return static_cast<int>(QDir(dir_->path())
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                                .size());
  }

  // One run from the window, the Save dialog answered with `target` (empty: cancel).
  void Run(const QString& source, const QString& target) {
    // The first member means cancelled, the second is the chosen path. It has to be set before
    // Route, which runs the dialogs before it returns.
    window_->dlgFileSave().SetNextAnswer({target.isEmpty(), target});
    window_->Route(source);
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->Processing());
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<frmMain> window_;
  // Answers the dialogs from its queues, in order, and records the message boxes, password modes
  // and progress windows that appeared.
  std::unique_ptr<test::Answers> user_;

 private slots:
  void init() {
    // The path outlives a single window, so it is cleared before Load lest one test's value reach
    // the next.
    MainModule::strCommandPath.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    window_ = std::make_unique<frmMain>();
    window_->Load();
    user_ = std::make_unique<test::Answers>();
  }
  // Reverse order of init: the directory goes last, after the window that worked on its files. Qt
  // Test calls this after a failed test as well.
  void cleanup() {
    user_.reset();
    window_.reset();
    dir_.reset();
  }

  void encryptThenDecryptRestoresTheFile() {
    const QByteArray plain = Pattern(123457);  // twelve chunks and a remainder
    Put(P("doc.bin"), plain);
    user_->passwords = {test::Type(QStringLiteral("pass word"))};
    Run(P("doc.bin"), P("doc.bin.zav"));
    QCOMPARE(user_->Texts(), QStringList{kEncrypted});
    QCOMPARE(user_->boxes.back().icon, QMessageBox::Information);
    // Protection adds 36 bytes whatever the length: 123457 becomes 123493 here, and one byte
    // becomes 37 in targetsAreReplacedWhole.
    QCOMPARE(Get(P("doc.bin.zav")).size(), plain.size() + 36);
    QCOMPARE(user_->passwordModes, std::vector<bool>{true});  // typed twice
    const auto& settings = *window_->dlgFileSave().LastSettings();
    QCOMPARE(settings.DialogTitle, FromUtf8(runs::text::kSaveTitle));
    QCOMPARE(settings.DefaultExt, QStringLiteral("zav"));
    QCOMPARE(settings.Flags, 2054);
    QCOMPARE(settings.FileName, P("doc.bin.zav"));
    QCOMPARE(settings.Filter, FromUtf8(runs::text::kZavFilter));

    // With the source gone, the bytes compared below can only come from the protected file.
    QFile::remove(P("doc.bin"));
    user_->passwords = {test::Type(QStringLiteral("pass word"))};
    Run(P("doc.bin.zav"), P("doc.bin"));
    QCOMPARE(user_->Texts(), (QStringList{kEncrypted, kDecrypted}));
    ZAV_COMPARE_BYTES(Get(P("doc.bin")), plain);
    QCOMPARE(window_->dlgFileSave().LastSettings()->FileName, P("doc.bin"));
    QCOMPARE(window_->dlgFileSave().LastSettings()->Filter, FromUtf8(runs::text::kAllFilter));
  }

  // A file whose name is not UTF-8 (Shift-JIS, from a Windows archive) is
  // protected beside itself under its own bytes and ".zav" when the user
  // keeps the name the Save dialog shows, and restored under its own bytes.
  void aNameThatIsNotUtf8KeepsItsBytes() {
    // The raw bytes are appended after encoding, so they never pass through a QString. 0x83 cannot
    // begin a UTF-8 character.
    const std::string name = QFile::encodeName(P("")).toStdString() + "\x83\x66\x81\x5B\x83\x5E";
    const QByteArray plain = Pattern(20001);
    std::ofstream(name, std::ios::binary) << plain.toStdString();
    // What the dialog displays for such a name. Decoding loses the invalid bytes, so the window
    // cannot rebuild the file name from this text alone.
    const auto shown = [](const std::string& bytes) {
      return QFile::decodeName(QByteArray::fromStdString(bytes));
    };
    user_->passwords = {test::Type(QStringLiteral("pw"))};
    window_->dlgFileSave().SetNextAnswer({false, shown(name + ".zav")});
    // Run takes a QString and would lose the bytes, hence the direct call with a path made from
    // them.
    window_->Route(runs::Path(name));
    QCOMPARE(user_->Texts(), QStringList{kEncrypted});
    // Opens by exact bytes, so it succeeds only if the output kept the source's name.
    std::ifstream made(name + ".zav", std::ios::binary);
    QVERIFY(made.good());

    std::remove(name.c_str());
    user_->passwords = {test::Type(QStringLiteral("pw"))};
    window_->dlgFileSave().SetNextAnswer({false, shown(name)});
    window_->Route(runs::Path(name + ".zav"));
    QCOMPARE(user_->Texts(), (QStringList{kEncrypted, kDecrypted}));
    std::ifstream restored(name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(restored), {}};
    ZAV_COMPARE_BYTES(bytes, plain);
  }

  // The keyboard's way from Ctrl+O: the real Open dialog, the real Save
  // dialog, the password twice, and the golden protected file.
  void keyboardRouteFromCtrlO() {
    Put(P("ascii.txt"), Golden("ascii.txt"));
    // The first name answers the Open dialog, the second the Save dialog; the check for an empty
    // queue below proves that both were asked.
    user_->saveAs = {P("ascii.txt"), P("out.zav")};
    user_->passwords = {test::Type(QStringLiteral("correct horse"))};
    // Until the window is active there may be no focus widget to receive the key.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(user_->Texts(), QStringList{kEncrypted});
    QCOMPARE(user_->passwordModes, std::vector<bool>{true});
    // The same content and password must give the same bytes each time, or a stored golden file
    // could not match.
    ZAV_COMPARE_BYTES(Get(P("out.zav")), Golden("ascii.txt.zav"));
    QVERIFY(user_->saveAs.empty());
    QVERIFY(window_->isVisible());
  }

  void wrongPasswordThenTheRightOne() {
    Put(P("a.zav"), Golden("chunks.txt.zav"));
    user_->passwords = {test::Type(QStringLiteral("chunks")), test::Type(QStringLiteral("chunk"))};
    Run(P("a.zav"), P("a.txt"));
    QCOMPARE(user_->Texts(), (QStringList{kWrong, kDecrypted}));
    QCOMPARE(user_->boxes.front().icon, QMessageBox::Warning);
    ZAV_COMPARE_BYTES(Get(P("a.txt")), Golden("chunks.txt"));
    QCOMPARE(user_->passwordModes, (std::vector<bool>{false, false}));
    // A fresh progress window for each attempt: stop request clear, bar at 0.
    QCOMPARE(user_->progress.size(), 2u);
    for (const auto& shown : user_->progress) {
      QCOMPARE(shown.bar, 0);
      QVERIFY(!shown.stopCommand);
    }
  }

  void cancelledDialogsWriteNothing_data() {
    QTest::addColumn<bool>("decrypt");
    QTest::addColumn<int>("passwords");   // answers typed before the cancel
    QTest::addColumn<int>("cancelKind");  // 0 Save dialog, 1 Cancel, 2 title-bar close
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("save dialog, encryption") << false << 0 << 0 << QStringList{};
    QTest::newRow("password, encryption") << false << 0 << 1 << QStringList{};
    QTest::newRow("password closed, encryption") << false << 0 << 2 << QStringList{};
    QTest::newRow("password, first attempt") << true << 0 << 1 << QStringList{};
    QTest::newRow("password, later attempt") << true << 1 << 2 << QStringList{kWrong};
    // The completion message comes before the Save dialog, so a cancel here still leaves
    // kDecrypted among the messages but no new file.
    QTest::newRow("save dialog after the completion") << true << 1 << 0 << QStringList{kDecrypted};
  }

  void cancelledDialogsWriteNothing() {
    QFETCH(bool, decrypt);
    QFETCH(int, passwords);
    QFETCH(int, cancelKind);
    QFETCH(QStringList, messages);
    Put(P("plain.txt"), QByteArray("plain"));
    Put(P("p.zav"), Golden("ascii.txt.zav"));
    Put(P("target"), QByteArray("existing target"));
    const QString right = QStringLiteral("correct horse");
    // A typed password leads up to the cancel: the right one to reach the Save dialog, a wrong one
    // to reach a second attempt. Encryption rows list 0 passwords, so the branch below queues the
    // one needed when the Save dialog is cancelled.
    if (decrypt && passwords == 1) {
      user_->passwords.push_back(test::Type(cancelKind == 0 ? right : QStringLiteral("wrong")));
    } else if (!decrypt && cancelKind == 0) {
      user_->passwords.push_back(test::Type(right));
    }
    if (cancelKind == 1) user_->passwords.push_back(test::Cancel());
    if (cancelKind == 2) user_->passwords.push_back(test::CloseBox());
    // Except in the Save dialog rows a valid target is offered, so only the password cancel can be
    // what prevents the write.
    Run(decrypt ? P("p.zav") : P("plain.txt"), cancelKind == 0 ? QString() : P("target"));
    QCOMPARE(user_->Texts(), messages);
    ZAV_COMPARE_BYTES(Get(P("target")), QByteArray("existing target"));
    QCOMPARE(Entries(), 3);
  }

  void stopWritesNothingAndTheWindowCanClose() {
    Put(P("big"), Pattern(500000));
    Put(P("target"), QByteArray("existing target"));
    user_->passwords = {test::Type(QStringLiteral("pw"))};
    user_->stopOnShow = true;
    Run(P("big"), P("target"));
    QCOMPARE(user_->Texts(), QStringList{kEncryptStopped});
    QCOMPARE(user_->boxes.back().icon, QMessageBox::Information);
    ZAV_COMPARE_BYTES(Get(P("target")), QByteArray("existing target"));
    // Just the source and the old target: no partial output stays behind.
    QCOMPARE(Entries(), 2);
    QSignalSpy unloaded(window_.get(), &frmMain::Unloaded);
    window_->close();
    QCOMPARE(unloaded.count(), 1);
  }

  void filesRefusedBeforeThePassword_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty source") << QByteArray() << "e.txt" << kEmpty;
    QTest::newRow("empty protected file") << QByteArray() << "e.zav" << kEmpty;
    // The explicit size 2 keeps the zero byte, which would otherwise end the literal. The rest of
    // the golden file is unchanged.
    QTest::newRow("version 2") << QByteArray("\x02\x00", 2) + Golden("ascii.txt.zav").mid(2)
                               << "v.zav" << kUnsupported;
    // Exactly the 36 bytes of overhead with no content; the shortest file holding data has 37.
    QTest::newRow("36 bytes") << Golden("ascii.txt.zav").left(36) << "s.zav" << kUnsupported;
  }

  void filesRefusedBeforeThePassword() {
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, message);
    Put(P(name), content);
    Run(P(name), P("out"));
    QCOMPARE(user_->Texts(), QStringList{message});
    QCOMPARE(user_->boxes.back().icon, QMessageBox::Warning);
    // Neither the password dialog nor the Save dialog was reached, so the answer Run set stays
    // unused.
    QVERIFY(user_->passwordModes.empty());
    QVERIFY(!window_->dlgFileSave().LastSettings());
    QCOMPARE(Entries(), 1);
  }

  void alteredLengthFieldIsAlwaysAWrongPassword() {
    QByteArray file = Golden("ascii.txt.zav");
    file[3] = '\x01';
    Put(P("x.zav"), file);
    // Each rejection brings the password dialog back, so the cancel is needed to end the run.
    user_->passwords = {test::Type(QStringLiteral("correct horse")), test::Type(QString()),
                        test::Cancel()};
    Run(P("x.zav"), P("out"));
    QCOMPARE(user_->Texts(), (QStringList{kWrong, kWrong}));
    // Unlike an ordinary wrong password, which shows a progress window per attempt, this one is
    // rejected before any appears.
    QVERIFY(user_->progress.empty());
    QCOMPARE(Entries(), 1);
  }

  void targetsAreReplacedWhole() {
    // The source chosen as its own target, then restored over a longer file.
    Put(P("one"), QByteArray("Z"));
    user_->passwords = {test::Type(QStringLiteral("a")), test::Type(QStringLiteral("a"))};
    Run(P("one"), P("one"));
    ZAV_COMPARE_BYTES(Get(P("one")), Golden("one-byte.txt.zav"));  // 37 bytes
    QVERIFY(QFile::rename(P("one"), P("one.zav")));
    // Longer than the result on purpose: writing over it in place would leave Z followed by 4999
    // old bytes.
    Put(P("long"), QByteArray(5000, 'L'));
    Run(P("one.zav"), P("long"));
    ZAV_COMPARE_BYTES(Get(P("long")), QByteArray("Z"));
    QCOMPARE(user_->Texts(), (QStringList{kEncrypted, kDecrypted}));
    QCOMPARE(Entries(), 2);
  }

  void failedWriteKeepsTheOldTarget() {
    Put(P("big"), Pattern(300000));
    Put(P("target"), QByteArray("existing target"));
    user_->passwords = {test::Type(QStringLiteral("pw"))};
    // By default, exceeding the file size limit ends the process. Ignored, the signal leaves the
    // write to fail with an error the window can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered, so the saved value can be put back without privileges. The
    // 300000-byte source is already written by now, as it would exceed the 100000 allowed.
    rlimit small = saved;
    small.rlim_cur = 100000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Route is called directly and the limit restored before any check, since a failing check
    // returns at once and would leave the limit on later tests. The checks Run makes follow at the
    // end.
    window_->dlgFileSave().SetNextAnswer({false, P("target")});
    window_->Route(P("big"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(user_->Texts(), QStringList{kCannotWrite});
    QCOMPARE(user_->boxes.back().icon, QMessageBox::Warning);
    ZAV_COMPARE_BYTES(Get(P("target")), QByteArray("existing target"));
    QCOMPARE(Entries(), 2);
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->Processing());
  }
};

}  // namespace zav::qt

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file rather than in a header.
QTEST_MAIN(zav::qt::RunsWindowTest)
#include "runs_window_test.moc"
