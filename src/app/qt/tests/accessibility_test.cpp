// What a screen reader finds of each window: the real forms on an X server
// and a real AT-SPI bus, read over D-Bus by pyatspi, as Orca reads them
// (tests/atspi_tree.py), never through Qt's own interfaces.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/qt/frm_main.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/ui.h"

namespace zav {
namespace {

// The interpreter that has pyatspi: Debian's own, also where another python3
// comes first on the PATH.
QString ScreenReaderPython() {
  for (const QString& python : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
        probe.exitCode() == 0) {
      return python;
    }
  }
  return {};
}

// The windows of this program that are on screen, as the bus shows them.
// The events go on meanwhile, so that the program answers the reader.
QJsonArray ReadWindows(int windows) {
  static const QString python = ScreenReaderPython();
  QProcess reader;
  reader.start(python,
               {QStringLiteral(ZAV_ATSPI_TREE), QString::number(QCoreApplication::applicationPid()),
                QString::number(windows)});
  if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 30000)) {
    reader.kill();
    reader.waitForFinished();
  }
  const QByteArray out = reader.readAllStandardOutput();
  if (reader.exitCode() != 0) {
    qWarning("the reader failed: %s", reader.readAllStandardError().constData());
    return {};
  }
  return QJsonDocument::fromJson(out).array();
}

// The first object of this role and name, depth first.
QJsonObject Find(const QJsonValue& tree, const QString& role, const QString& name) {
  if (tree.isArray()) {
    for (const QJsonValue& item : tree.toArray()) {
      const QJsonObject found = Find(item, role, name);
      if (!found.isEmpty()) return found;
    }
    return {};
  }
  const QJsonObject object = tree.toObject();
  if (object[QStringLiteral("role")] == role && object[QStringLiteral("name")] == name) {
    return object;
  }
  return Find(object[QStringLiteral("children")], role, name);
}

QStringList Strings(const QJsonValue& list) {
  QStringList strings;
  for (const QJsonValue& item : list.toArray()) strings << item.toString();
  return strings;
}

// One object a screen reader must find: within the window of this role and
// name, an object of this role and name, labelled by the given label's text.
struct Expected {
  const char* role;
  const char* name;
  const char* labelledBy = nullptr;
};

void ExpectObjects(const QJsonArray& windows, const char* windowRole, const char* windowName,
                   const std::vector<Expected>& expected) {
  const QJsonObject window = Find(windows, windowRole, QString::fromUtf8(windowName));
  QVERIFY2(!window.isEmpty(), windowName);
  for (const Expected& e : expected) {
    const QJsonObject object = Find(window, e.role, QString::fromUtf8(e.name));
    QVERIFY2(!object.isEmpty(), qPrintable(QStringLiteral("%1 \"%2\" in %3")
                                               .arg(e.role, QString::fromUtf8(e.name),
                                                    QString::fromUtf8(windowName))));
    if (e.labelledBy != nullptr) {
      QCOMPARE(Strings(object[QStringLiteral("relations")][QStringLiteral("labelled-by")]),
               QStringList{QString::fromUtf8(e.labelledBy)});
      // And the label names the box back.
      const QJsonObject label =
          Find(window, QStringLiteral("label"), QString::fromUtf8(e.labelledBy));
      QCOMPARE(Strings(label[QStringLiteral("relations")][QStringLiteral("label-for")]),
               QStringList{QString::fromUtf8(e.name)});
    }
  }
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpApplication(*qApp); }

  // A frame, not a filler, whose drop label is read: it has the focus, and
  // tells of Ctrl+O in the locale's language alone, so that a voice does
  // not read one language's words in another's.
  void mainWindow_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("description");
    const QString japanese = QStringLiteral(
        "ファイルをここにドラッグ＆ドロップするか、Ctrl+O キーを押してファイルを選んでください。");
    const QString english = QStringLiteral("Drop a file here, or press Ctrl+O to open one.");
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan) << japanese;
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << english;
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << english;
    QTest::newRow("C") << QLocale::c() << english;
  }

  void mainWindow() {
    QFETCH(QLocale, locale);
    QFETCH(QString, description);
    const QLocale saved;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&saved] { QLocale::setDefault(saved); });
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QJsonArray windows = ReadWindows(1);
    ExpectObjects(windows, "frame", "ZAV", {{"label", "ここにドラッグ＆ドロップ"}});
    const QJsonObject label = Find(windows, QStringLiteral("label"), w.lblDnD()->text());
    const QStringList states = Strings(label[QStringLiteral("states")]);
    QVERIFY2(
        states.contains(QStringLiteral("focusable")) && states.contains(QStringLiteral("focused")),
        qPrintable(states.join(QLatin1Char(' '))));
    QCOMPARE(label[QStringLiteral("description")].toString(), description);
  }

  // The boxes named by their labels without the colon, and labelled by them;
  // the buttons by their captions.
  void passwordDialog() {
    frmMain owner;
    owner.Load();
    frmPassword dialog(&owner);
    dialog.SetSaveMode(true);
    dialog.FormSetting();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ExpectObjects(ReadWindows(2), "dialog", "ﾊﾟｽﾜｰﾄﾞ",
                  {{"password text", "ﾊﾟｽﾜｰﾄﾞ", "ﾊﾟｽﾜｰﾄﾞ:"},
                   {"password text", "確認入力", "確認入力:"},
                   {"push button", "OK"},
                   {"push button", "ｷｬﾝｾﾙ"}});
  }

  void progressWindow() {
    frmProgress progress;
    progress.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    ExpectObjects(ReadWindows(1), "frame", "進行状況",
                  {{"progress bar", "進行状況"}, {"push button", "中断"}});
    progress.SetStopCommand(true);
    QVERIFY(progress.Unload());
  }

  // The buttons without their access-key markers.
  void versionDialog() {
    frmAbout about(nullptr);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    ExpectObjects(ReadWindows(1), "dialog", "ﾊﾞｰｼﾞｮﾝ情報",
                  {{"push button", "OK"}, {"push button", "ｼｽﾃﾑ情報..."}, {"label", "ZAV"}});
  }
};

}  // namespace zav

// Skipped (77) where no screen reader's view can be had: ctest's skip.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (zav::ScreenReaderPython().isEmpty()) {
    std::puts("pyatspi is not installed: skipped");
    return 77;
  }
  zav::AccessibilityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
