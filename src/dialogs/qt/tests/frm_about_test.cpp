#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/message_box.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/tests/palettes.h"
#include "dialogs/qt/ui.h"
#include "dialogs/sysinfo.h"
#include "version/version.h"

namespace zav::qt {

namespace {

const QString kUnavailable = FromUtf8(sysinfo::kUnavailable);

// A registry whose tool value is given, or missing.
class OneValueRegistry : public sysinfo::RegistryReader {
 public:
  explicit OneValueRegistry(std::string value) : value_(std::move(value)) {}
  bool OpenKey(sysinfo::KeyHandle, const std::string& keyName, std::uint32_t,
               sysinfo::KeyHandle& key) override {
    // An empty value makes even the tool's key fail to open, which is how the "no tool" row of
    // sysInfo gets its missing tool.
    if (keyName != sysinfo::kToolKey || value_.empty()) return false;
    // The number is arbitrary: QueryValue and CloseKey ignore the handle they are given.
    key = 7;
    return true;
  }
  bool QueryValue(sysinfo::KeyHandle, const std::string&, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t&) override {
    // The caller's buffer must have room for the whole value; the size argument stays as the
    // caller set it.
    std::copy(value_.begin(), value_.end(), data.begin());
    type = sysinfo::kRegSz;
    return true;
  }
  void CloseKey(sysinfo::KeyHandle) override {}

 private:
  std::string value_;
};

// Notes each path before answering, so a start that fails is recorded as well and can be told from
// one that was not tried.
class RecordingStarter : public sysinfo::ProgramStarter {
 public:
  bool works = true;
  std::vector<std::string> started;
  bool IsOrdinaryFile(const std::string&) override { return false; }
  bool Start(const std::string& path) override {
    started.push_back(path);
    return works;
  }
};

}  // namespace

class FrmAboutTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after every test function and row, failed ones included, so an answer still
  // waiting does not carry over to the next dialog.
  void cleanup() { test::CancelPendingAnswers(); }

  void texts() {
    frmAbout d(nullptr);
    QCOMPARE(d.windowTitle(), FromUtf8(dialogs::text::kAboutTitle));
    QCOMPARE(d.size(), QSize(391, 201));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(d.lblTitle()->text(), kAppTitle);
    QVERIFY(d.lblTitle()->font().bold());
    QCOMPARE(d.lblTitle()->font().pointSizeF(), 15.75);
    QCOMPARE(d.lblTitle()->font().families().first(), FromUtf8(dialogs::text::kLabelFont));
    QCOMPARE(d.lblVersion(0)->text(), QStringLiteral("製品 ﾊﾞｰｼﾞｮﾝ                     Ver.") +
                                          QString::fromLatin1(version::kText));
    QCOMPARE(d.lblVersion(1)->text(), QStringLiteral("ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ          Ver.1.0.0"));
    QCOMPARE(d.cmdOK()->text(), FromUtf8(dialogs::text::kOK));
    QCOMPARE(d.cmdSysInfo()->text(), FromUtf8(dialogs::text::kSysInfo));
    QVERIFY(d.cmdOK()->isDefault());
    QVERIFY(!d.lblCopyright()->text().isEmpty());
    QVERIFY(d.lblDisclaimer()->wordWrap());
    QCOMPARE(d.lblDisclaimer()->geometry(), QRect(17, 135, 258, 55));
    QCOMPARE(d.picIcon()->geometry(), QRect(16, 16, 36, 36));
    QCOMPARE(d.picIcon()->pixmap().size(), QSize(32, 32));
  }

  void productVersion_data() {
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("ending");
    QTest::newRow("this release") << 1 << 0 << 2 << "Ver.1.0.2";
    QTest::newRow("no leading zeros") << 1 << 12 << 345 << "Ver.1.12.345";
    // The largest quint16: passed through a signed 16-bit type it would print as -1.
    QTest::newRow("16-bit") << 65535 << 0 << 0 << "Ver.65535.0.0";
  }

  void productVersion() {
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, ending);
    const QString text =
        FromUtf8(dialogs::ProductVersionText(quint16(major), quint16(minor), quint16(revision)));
    QCOMPARE(text, QStringLiteral("製品 ﾊﾞｰｼﾞｮﾝ") + QString(21, QLatin1Char(' ')) + ending);
  }

  // "Ver." starts at the same column in both version lines, in whatever
  // font the labels got and at several sizes of it: the first ink after the
  // long run of spaces.
  void versionValuesLineUp_data() {
    QTest::addColumn<qreal>("pointSize");
    // Zero stands for the application's font as it is, since the test sets a size only when it is
    // above 0.
    QTest::newRow("default") << 0.0;
    QTest::newRow("small") << 7.5;
    QTest::newRow("large") << 12.0;
  }

  void versionValuesLineUp() {
    QFETCH(qreal, pointSize);
    const QFont saved = QApplication::font();
    if (pointSize > 0) {
      QFont font = QApplication::font();
      font.setPointSizeF(pointSize);
      QApplication::setFont(font);
    }
    frmAbout d(nullptr);
    int starts[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      const QImage image = d.lblVersion(i)->grab().toImage();
      const QColor background = image.pixelColor(image.width() - 1, 0);
      auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
          if (image.pixelColor(x, y) != background) return true;
        }
        return false;
      };
      // The widest gap between two inked columns is the run of spaces.
      int last = -1, widest = 0;
      for (int x = 0; x < image.width(); ++x) {
        if (!inked(x)) continue;
        if (last >= 0 && x - last > widest) {
          widest = x - last;
          starts[i] = x;
        }
        last = x;
      }
    }
    QApplication::setFont(saved);
    QVERIFY(starts[0] > 0);
    QVERIFY2(std::abs(starts[0] - starts[1]) <= 1,
             qPrintable(QStringLiteral("Ver. at %1 and %2").arg(starts[0]).arg(starts[1])));
    // The texts stay as they are, spaces included.
    QCOMPARE(d.lblVersion(0)->text(), FromUtf8(dialogs::ProductVersionText(1, 0, 2)));
  }

  void coloursAndEtchedSeparator_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("normal palette") << false;
    QTest::newRow("dark palette") << true;
  }

  // Black text, a grey picture face and a grey line with a white one below
  // it; under a dark palette, the palette's text, face and shades, so that
  // every text stays readable.
  void coloursAndEtchedSeparator() {
    QFETCH(bool, dark);
    // Put in place before the dialog is made, because the dialog keeps the colours of the palette
    // it is made under.
    test::AppPalette palette(dark ? test::DarkPalette() : QApplication::palette());
    frmAbout d(nullptr);
    const QPalette& shown = d.palette();
    const QColor text = dark ? shown.color(QPalette::WindowText) : QColor(Qt::black);
    const QColor face = dark ? shown.color(QPalette::Button) : QColor(192, 192, 192);
    const QColor grey = dark ? shown.color(QPalette::Dark) : QColor(128, 128, 128);
    const QColor white = dark ? shown.color(QPalette::Light) : QColor(255, 255, 255);
    QCOMPARE(d.lblTitle()->palette().color(QPalette::WindowText), text);
    QCOMPARE(d.lblDisclaimer()->palette().color(QPalette::WindowText), text);
    QCOMPARE(d.picIcon()->palette().color(QPalette::Window), face);
    for (QLabel* label : d.findChildren<QLabel*>()) {
      const QColor ink = label->palette().color(label->foregroundRole());
      QVERIFY2(test::Contrast(ink, shown.color(QPalette::Window)) >= 4.5,
               qPrintable(label->text()));
    }
    const QImage image = d.grab().toImage();
    // Near the left edge, in the middle and near the right edge of the 391-pixel width, so that a
    // line that stops short fails.
    for (int x : {16, 200, 377}) {
      QCOMPARE(image.pixelColor(x, 122), grey);
      QCOMPARE(image.pixelColor(x, 123), white);
      QCOMPARE(image.pixelColor(x, 124), white);
    }
    // Together with the rows above, this fixes the white line at exactly two rows, 123 and 124.
    QVERIFY(image.pixelColor(200, 125) != white);
  }

  void closingKeys_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }

  void closingKeys() {
    QFETCH(int, key);
    QWidget owner;
    owner.show();
    frmAbout d(&owner);
    QWidget* focused = nullptr;
    QTimer::singleShot(0, &d, [&d, &focused, key] {
      focused = d.focusWidget();
      QTest::keyClick(&d, Qt::Key(key));
    });
    QTimer::singleShot(3000, &d, &QDialog::reject);  // a safety net, not the path tested
    QElapsedTimer elapsed;
    elapsed.start();
    d.Show();
    QVERIFY(elapsed.elapsed() < 2500);
    QCOMPARE(focused, d.cmdOK());
    QVERIFY(!d.isVisible());
  }

  void sysInfo_data() {
    QTest::addColumn<QString>("toolPath");
    QTest::addColumn<bool>("startWorks");
    QTest::addColumn<bool>("message");
    QTest::newRow("started") << "/opt/tool" << true << false;
    QTest::newRow("start fails") << "/opt/tool" << false << true;
    // The starter would succeed here, so the message can come only from the missing path.
    QTest::newRow("no tool") << "" << true << true;
  }

  // Through the button and its access key; the dialog stays open either way.
  void sysInfo() {
    QFETCH(QString, toolPath);
    QFETCH(bool, startWorks);
    QFETCH(bool, message);
    OneValueRegistry registry(toolPath.toStdString());
    RecordingStarter starter;
    starter.works = startWorks;
    frmAbout d(nullptr, &registry, &starter);
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));

    int starts = 0;
    for (bool byKey : {false, true}) {
      test::SeenBox seen;
      std::optional<MessageBoxStandIn> none;
      if (message) {
        test::AnswerMessageBox(&seen);
      } else {
        none.emplace();
      }
      if (byKey) {
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::keyClick(&d, Qt::Key_S, Qt::AltModifier);  // clicks the button a moment later
      } else {
        QTest::mouseClick(d.cmdSysInfo(), Qt::LeftButton);
      }
      if (!toolPath.isEmpty()) ++starts;
      QTRY_COMPARE(int(starter.started.size()), starts);
      if (message) {
        QTRY_VERIFY(seen.seen);
        QCOMPARE(seen.text, kUnavailable);
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.title, kAppTitle);
        QCOMPARE(seen.owner, &d);
      }
      if (none) QVERIFY(none->shown.empty());
      QVERIFY(d.isVisible());
    }
    for (const std::string& path : starter.started)
      QCOMPARE(QString::fromStdString(path), toolPath);
  }

  void qtStarter() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("MSINFO32.EXE"));
    // On Unix a leading dot makes a file hidden, and that alone must be enough for IsOrdinaryFile
    // to refuse it.
    const QString hidden = dir.filePath(QStringLiteral(".MSINFO32.EXE"));
    for (const QString& name : {plain, hidden}) {
      QFile file(name);
      // Opening for writing creates the file, empty; QFile closes it at the end of each round.
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const auto starter = platform::SystemProgramStarter();
    QVERIFY(starter->IsOrdinaryFile(plain.toStdString()));
    QVERIFY(!starter->IsOrdinaryFile(hidden.toStdString()));
    QVERIFY(!starter->IsOrdinaryFile(dir.path().toStdString()));
    QVERIFY(!starter->IsOrdinaryFile(dir.filePath(QStringLiteral("none")).toStdString()));
    QVERIFY(!starter->Start(""));
    QVERIFY(!starter->Start(dir.filePath(QStringLiteral("none")).toStdString()));
    // A program that exits at once with success, so the test leaves nothing running.
    QVERIFY(starter->Start("/bin/true"));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::FrmAboutTest)
#include "frm_about_test.moc"
