// The window's Japanese font on a desktop whose only Japanese font is none
// of the usual ones (the test's fontconfig set-up has just Noto Serif CJK
// beside DejaVu): the labels still ask for a Japanese face.
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include "dialogs/dialogs.h"
#include "dialogs/qt/ui.h"

namespace zav::qt {

class UiTest : public QObject {
  Q_OBJECT

 private slots:
  void labelsGetAJapaneseFaceFromFontconfig() {
    // Only with the set-up of its ctest entry (fonts-noto-cjk installed).
    if (QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")) ||
        !QFontDatabase::hasFamily(QStringLiteral("Noto Serif CJK JP"))) {
      QSKIP("needs the fontconfig set-up of its ctest entry");
    }
    QVERIFY(JapaneseFallbackFamilies().contains(QStringLiteral("Noto Serif CJK JP")));
    const QFont font = JapaneseFont(FromUtf8(dialogs::text::kLabelFont), 11.25);
    const QString family = QFontInfo(font).family();
    QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese),
             qPrintable(family));
  }
};

}  // namespace zav::qt

QTEST_MAIN(zav::qt::UiTest)
#include "ui_test.moc"
