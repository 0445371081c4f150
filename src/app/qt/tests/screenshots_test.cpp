// Renders every window as the user sees it, checks that no text is cut off,
// and, when ZAV_SCREENSHOT_DIR names a folder, saves the pictures there.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/qt/frm_main.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/save_dialog.h"
#include "dialogs/qt/tests/modal.h"
#include "dialogs/qt/tests/palettes.h"
#include "dialogs/qt/tests/text_fit.h"
#include "dialogs/qt/ui.h"
#include "runs/runs.h"

namespace zav::qt {

class ScreenshotsTest : public QObject {
  Q_OBJECT

 private:
  static void Save(QWidget& window, const QString& name, QSize size) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPixmap picture = window.grab();
    if (size.isValid()) QCOMPARE(picture.deviceIndependentSize().toSize(), size);
    const QString folder = qEnvironmentVariable("ZAV_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    const QString file = QDir(folder).filePath(name + ".png");
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(picture.save(file));
  }

  // Every label's text can be read on the window's face.
  static void AllTextsReadable(QWidget& window) {
    const QColor face = window.palette().color(QPalette::Window);
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      const QColor ink = label->palette().color(label->foregroundRole());
      QVERIFY2(
          test::Contrast(ink, face) >= 4.5,
          qPrintable(QStringLiteral("%1: %2 on %3").arg(label->text(), ink.name(), face.name())));
    }
  }

  // The password dialog in the mode given, with a password typed when it
  // asks for two.
  static void Fill(frmPassword& d, bool saveMode) {
    d.SaveMode = saveMode;
    d.FormSetting();
    if (saveMode) d.txtPassword()->setText(QStringLiteral("secret"));
  }

  // Every label and button shows its whole text.
  static void AllTextsFit(QWidget& window) {
    const QStringList cut = test::CutTexts(&window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
  }

 private slots:
  void initTestCase() { SetUpApplication(*qApp); }
  // Qt Test calls this after each test function, failed ones included.
  void cleanup() { test::CancelPendingAnswers(); }

  void mainWindow() {
    frmMain w;
    // The window has not been shown yet, so the widths measured are those its constructor left.
    AllTextsFit(w);
    Save(w, QStringLiteral("main"), QSize(193, 54));
  }

  void password() {
    QWidget owner;
    frmPassword d(&owner);
    Fill(d, true);
    AllTextsFit(d);
    Save(d, QStringLiteral("password"), QSize(250, 103));
  }

  void passwordPlain() {
    QWidget owner;
    frmPassword d(&owner);
    Fill(d, false);
    Save(d, QStringLiteral("password-plain"), QSize(250, 103));
  }

  void progress() {
    frmProgress p;
    p.Show();
    p.SetProgressValue(40);
    AllTextsFit(p);
    Save(p, QStringLiteral("progress"), QSize(257, 56));
  }

  // Qt's own dialog, in Japanese whatever the locale.
  void saveDialog() {
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("report.txt")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.close();
    SaveDialog dialog;
    dialog.DefaultExt = QStringLiteral("zav");
    dialog.DialogTitle = FromUtf8(runs::text::kSaveTitle);
    dialog.Flags = kOfnOverwritePrompt | kOfnHideReadOnly | kOfnPathMustExist;
    dialog.FileName = source.fileName() + QStringLiteral(".zav");
    dialog.Filter = FromUtf8(runs::text::kZavFilter);
    QPixmap picture;
    test::WhenModal<QFileDialog>([&picture](QFileDialog* d) {
      // As the user sees it, once the proposal in its name box has the focus.
      QTRY_VERIFY(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->hasFocus());
      picture = d->grab();
      d->reject();
    });
    dialog.ShowSave(nullptr);
    QVERIFY(!picture.isNull());
    const QString folder = qEnvironmentVariable("ZAV_SCREENSHOT_DIR");
    if (!folder.isEmpty()) QVERIFY(picture.save(QDir(folder).filePath("save.png")));
  }

  void about() {
    frmAbout d(nullptr);
    AllTextsFit(d);
    Save(d, QStringLiteral("about"), QSize(391, 201));
  }

  // Under a larger desktop font (qt6ct's "Noto Sans CJK JP,11", say) the
  // dialogs grow with it, every text whole.
  void largerFont_data() {
    QTest::addColumn<qreal>("points");
    QTest::newRow("11 pt") << 11.0;
    QTest::newRow("14 pt") << 14.0;
  }

  void largerFont() {
    QFETCH(qreal, points);
    const test::AppFont font(QStringLiteral("Noto Sans CJK JP"), points);
    const QString folder = QStringLiteral("font-%1/").arg(points);
    QWidget owner;
    {
      frmPassword d(&owner);
      Fill(d, true);
      AllTextsFit(d);
      Save(d, folder + QStringLiteral("password"), {});
    }
    {
      frmProgress p;
      p.Show();
      p.SetProgressValue(40);
      AllTextsFit(p);
      Save(p, folder + QStringLiteral("progress"), {});
    }
    frmAbout d(nullptr);
    AllTextsFit(d);
    Save(d, folder + QStringLiteral("about"), {});
  }

  // Under a dark palette, as a dark or high-contrast desktop gives it, every
  // window draws with the palette's colours and its texts stay readable.
  void darkPalette() {
    test::AppPalette dark(test::DarkPalette());
    QWidget owner;
    {
      frmMain w;
      AllTextsReadable(w);
      Save(w, QStringLiteral("dark/main"), QSize(193, 54));
    }
    for (const bool saveMode : {true, false}) {
      frmPassword d(&owner);
      Fill(d, saveMode);
      AllTextsReadable(d);
      Save(d, saveMode ? QStringLiteral("dark/password") : QStringLiteral("dark/password-plain"),
           QSize(250, 103));
    }
    {
      frmProgress p;
      p.Show();
      p.SetProgressValue(40);
      Save(p, QStringLiteral("dark/progress"), QSize(257, 56));
    }
    frmAbout d(nullptr);
    AllTextsReadable(d);
    Save(d, QStringLiteral("dark/about"), QSize(391, 201));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::ScreenshotsTest)
#include "screenshots_test.moc"
