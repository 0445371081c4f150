// The dialogs under a larger desktop font, as qt6ct or a desktop's settings
// give it to Qt: their layout grows with the font, so that every text shows
// whole, and the desktop's font at the size the layout was made for gives
// the layout exactly as made.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/tests/text_fit.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

namespace {

enum Form { kPassword, kPasswordPlain, kProgress, kAbout };

std::unique_ptr<QWidget> Make(Form form, QWidget* owner) {
  switch (form) {
    case kPassword:
    case kPasswordPlain: {
      auto dialog = std::make_unique<frmPassword>(owner);
      dialog->SaveMode = form == kPassword;
      dialog->FormSetting();
      return dialog;
    }
    case kProgress: {
      auto window = std::make_unique<frmProgress>();
      window->Show();
      return window;
    }
    case kAbout:
      break;
  }
  return std::make_unique<frmAbout>(owner);
}

const char* const kFormNames[] = {"password", "password, plain", "progress", "version"};

}  // namespace

class LargerFontTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpApplication(*qApp); }

  void textsShowWhole_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<int>("form");
    struct Font {
      const char* name;
      const char* family;
      qreal points;
    };
    const Font fonts[] = {
        {"desktop's font, 9 pt", "", 9},
        {"Noto Sans CJK JP, 11 pt", "Noto Sans CJK JP", 11},
        {"Noto Sans CJK JP, 14 pt", "Noto Sans CJK JP", 14},
        {"DejaVu Sans, 11 pt", "DejaVu Sans", 11},
        {"DejaVu Sans, 14 pt", "DejaVu Sans", 14},
    };
    for (const Font& font : fonts) {
      for (int form = kPassword; form <= kAbout; ++form) {
        QTest::addRow("%s, %s", kFormNames[form], font.name)
            << QString::fromLatin1(font.family) << font.points << form;
      }
    }
  }

  // Every label's and button's text whole, and every control within the
  // window.
  void textsShowWhole() {
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(int, form);
    test::AppFont font(family, points);
    QWidget owner;
    const std::unique_ptr<QWidget> window = Make(Form(form), &owner);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QStringList cut = test::CutTexts(window.get());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (control->isWindow()) continue;
      QVERIFY2(window->rect().contains(control->geometry()),
               qPrintable(control->metaObject()->className()));
    }
  }

  // The size the layout was made for gives the layout in twips exactly, in
  // whatever family the desktop has.
  void designSizeKeepsTheLayout_data() {
    QTest::addColumn<QString>("family");
    QTest::newRow("desktop's font") << QString();
    QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans");
  }

  void designSizeKeepsTheLayout() {
    QFETCH(QString, family);
    test::AppFont font(family, 9);
    QWidget owner;
    const QSize made[] = {{250, 103}, {250, 103}, {257, 56}, {391, 201}};
    for (int form = kPassword; form <= kAbout; ++form) {
      QCOMPARE(Make(Form(form), &owner)->size(), made[form]);
    }
    frmPassword password(&owner);
    QCOMPARE(password.txtPassword2()->geometry(), QRect(64, 35, 179, 23));
    frmAbout about(&owner);
    QCOMPARE(about.lblDisclaimer()->geometry(), QRect(17, 135, 258, 55));
  }

  // As dialog units grow: in characters of the font, the windows keep
  // their size across and their lines down.
  void growsWithTheFont_data() {
    QTest::addColumn<qreal>("points");
    QTest::newRow("11 pt") << 11.0;
    QTest::newRow("14 pt") << 14.0;
  }

  void growsWithTheFont() {
    QFETCH(qreal, points);
    QWidget owner;
    const auto measure = [&owner](qreal size) {
      test::AppFont font(QStringLiteral("Noto Sans CJK JP"), size);
      const QFontMetricsF metrics(QApplication::font());
      const QSizeF window = frmAbout(&owner).size();
      return QSizeF(window.width() / metrics.horizontalAdvance(QStringLiteral("あ")),
                    window.height() / metrics.height());
    };
    const QSizeF made = measure(9), grown = measure(points);
    QVERIFY2(
        qAbs(grown.width() - made.width()) <= made.width() * 0.03,
        qPrintable(QStringLiteral("%1 against %2 across").arg(grown.width()).arg(made.width())));
    QVERIFY2(
        qAbs(grown.height() - made.height()) <= made.height() * 0.03,
        qPrintable(QStringLiteral("%1 against %2 down").arg(grown.height()).arg(made.height())));
  }

  // The check itself sees a text cut across, down, or by its wrapping.
  void theCheckSeesCutTexts_data() {
    QTest::addColumn<int>("kind");  // a label, a wrapped label, a button
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("cut");
    QTest::newRow("label, room enough") << 0 << QSize(200, 30) << false;
    QTest::newRow("label, too narrow") << 0 << QSize(40, 30) << true;
    QTest::newRow("label, too low") << 0 << QSize(200, 8) << true;
    QTest::newRow("wrapped, room enough") << 1 << QSize(60, 200) << false;
    QTest::newRow("wrapped, a line too many") << 1 << QSize(60, 20) << true;
    QTest::newRow("button, room enough") << 2 << QSize(200, 30) << false;
    QTest::newRow("button, too narrow") << 2 << QSize(40, 30) << true;
    QTest::newRow("button, too low") << 2 << QSize(200, 8) << true;
  }

  void theCheckSeesCutTexts() {
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(bool, cut);
    QWidget form;
    form.resize(300, 300);
    QWidget* control = nullptr;
    if (kind == 2) {
      control = new QPushButton(FromUtf8(dialogs::text::kSysInfo), &form);
    } else {
      auto* label = new QLabel(QStringLiteral("ファイルを開きます"), &form);
      label->setWordWrap(kind == 1);
      control = label;
    }
    control->setGeometry(QRect(QPoint(20, 20), size));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(!test::CutTexts(&form).isEmpty(), cut);
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::LargerFontTest)
#include "larger_font_test.moc"
