// What a screen reader finds of each window: the real forms on an X server
// and a real AT-SPI bus, read over D-Bus by pyatspi, as Orca reads them
// (tests/atspi_tree.py), never through Qt's own interfaces.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/qt/frm_main.h"
#include "dialogs/dialogs.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {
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

// The reader (tests/atspi_tree.py) started for this program.
void StartReader(QProcess& reader, QStringList arguments) {
  static const QString python = ScreenReaderPython();
  reader.start(python, QStringList{QStringLiteral(ZAV_ATSPI_TREE)} + arguments);
}

// What the reader printed once it has ended, as JSON; none when it failed.
// The events go on meanwhile, so that the program answers the reader.
QJsonDocument ReaderOutput(QProcess& reader) {
  if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 30000)) {
    reader.kill();
    reader.waitForFinished();
  }
  const QByteArray out = reader.readAllStandardOutput();
  if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
    qWarning("the reader failed: %s", reader.readAllStandardError().constData());
    return {};
  }
  return QJsonDocument::fromJson(out);
}

QString ThisProgram() {
  return QString::number(QCoreApplication::applicationPid());
}

// The windows of this program that are on screen, as the bus shows them.
QJsonArray ReadWindows(int windows) {
  QProcess reader;
  StartReader(reader, {ThisProgram(), QString::number(windows)});
  return ReaderOutput(reader).array();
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
// What a screen reader reads of a control with this caption: the caption
// without its access-key marker or colon.
std::string Read(std::string_view caption) {
  return dialogs::AccessibleName(caption);
}

struct Expected {
  const char* role;
  std::string name;
  std::string_view labelledBy = {};  // none when empty
};

void ExpectObjects(const QJsonArray& windows, const char* windowRole, std::string_view windowName,
                   const std::vector<Expected>& expected) {
  const QString windowText = FromUtf8(windowName);
  const QJsonObject window = Find(windows, windowRole, windowText);
  QVERIFY2(!window.isEmpty(), qPrintable(windowText));
  for (const Expected& e : expected) {
    const QJsonObject object = Find(window, e.role, FromUtf8(e.name));
    QVERIFY2(
        !object.isEmpty(),
        qPrintable(QStringLiteral("%1 \"%2\" in %3").arg(e.role, FromUtf8(e.name), windowText)));
    if (!e.labelledBy.empty()) {
      QCOMPARE(Strings(object[QStringLiteral("relations")][QStringLiteral("labelled-by")]),
               QStringList{FromUtf8(e.labelledBy)});
      // And the label names the box back.
      const QJsonObject label = Find(window, QStringLiteral("label"), FromUtf8(e.labelledBy));
      QCOMPARE(Strings(label[QStringLiteral("relations")][QStringLiteral("label-for")]),
               QStringList{FromUtf8(e.name)});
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
    const QString japanese = FromUtf8(app::text::kDropHereDescription);
    const QString english = FromUtf8(app::text::kDropHereDescriptionEnglish);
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
    ExpectObjects(windows, "frame", dialogs::text::kAppTitle,
                  {{"label", std::string(app::text::kDropHere)}});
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
    dialog.SaveMode = true;
    dialog.FormSetting();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ExpectObjects(
        ReadWindows(2), "dialog", dialogs::text::kPasswordTitle,
        {{"password text", Read(dialogs::text::kPasswordLabel), dialogs::text::kPasswordLabel},
         {"password text", Read(dialogs::text::kConfirmLabel), dialogs::text::kConfirmLabel},
         {"push button", Read(dialogs::text::kOK)},
         {"push button", Read(dialogs::text::kCancel)}});
  }

  void progressWindow() {
    frmProgress progress;
    progress.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    ExpectObjects(ReadWindows(1), "frame", dialogs::text::kProgressTitle,
                  {{"progress bar", std::string(dialogs::text::kProgressTitle)},
                   {"push button", Read(dialogs::text::kStop)}});
    progress.SetStopCommand(true);
    QVERIFY(progress.Unload());
  }

  // The popup's items named as shown without the access-key marker, as the
  // buttons are; opened by the keyboard, its first item is selected, and a
  // screen reader is told so at once (a popup is no window of the program's
  // on the bus: a reader finds it by that news).
  void popupByKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
  }

  void popupByKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    frmMain w;
    w.Load();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QProcess reader;
    StartReader(reader, {QStringLiteral("--focus"), ThisProgram(), QStringLiteral("menu item")});
    QVERIFY(QTest::qWaitFor([&] { return reader.canReadLine(); }, 20000));
    QCOMPARE(reader.readLine(), QByteArray("ready\n"));
    QTest::keyClick(w.lblDnD(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(w.mnuPopup()->isVisible());
    const QJsonObject menu = ReaderOutput(reader).object();
    w.mnuPopup()->close();
    QCOMPARE(menu[QStringLiteral("role")].toString(), QStringLiteral("popup menu"));
    QStringList items;  // each shown item's name, "*" after the selected one
    for (const QJsonValue& child : menu[QStringLiteral("children")].toArray()) {
      const QJsonObject item = child.toObject();
      const QStringList states = Strings(item[QStringLiteral("states")]);
      if (item[QStringLiteral("role")] != QStringLiteral("menu item") ||
          !states.contains(QStringLiteral("showing"))) {
        continue;
      }
      const bool selected =
          states.contains(QStringLiteral("focused")) && states.contains(QStringLiteral("selected"));
      items << item[QStringLiteral("name")].toString() +
                   (selected ? QStringLiteral("*") : QString());
    }
    QCOMPARE(items, (QStringList{QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報...*"), QStringLiteral("終了")}));
  }

  // The buttons without their access-key markers.
  void versionDialog() {
    frmAbout about(nullptr);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    ExpectObjects(ReadWindows(1), "dialog", dialogs::text::kAboutTitle,
                  {{"push button", Read(dialogs::text::kOK)},
                   {"push button", Read(dialogs::text::kSysInfo)},
                   {"label", std::string(dialogs::text::kAppTitle)}});
  }
};

}  // namespace zav::qt

// Skipped (77) where no screen reader's view can be had: ctest's skip.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (zav::qt::ScreenReaderPython().isEmpty()) {
    std::puts("pyatspi is not installed: skipped");
    return 77;
  }
  zav::qt::AccessibilityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
