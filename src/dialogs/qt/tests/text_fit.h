#pragma once
// Whether a form shows its texts whole, as the user sees them.

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <typeinfo>

#include "dialogs/qt/ui.h"

namespace zav::qt::test {

// The application's font for as long as this lives: a family with the
// Japanese fonts behind it, as the program sets its font up, at a size;
// an empty family keeps the one the application has.
class AppFont {
 public:
  AppFont(const QString& family, qreal points) : saved_(QApplication::font()) {
    QFont font = saved_;
    if (!family.isEmpty()) font.setFamilies(QStringList{family} + JapaneseFallbackFamilies());
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~AppFont() { QApplication::setFont(saved_); }
  AppFont(const AppFont&) = delete;
  AppFont& operator=(const AppFont&) = delete;

 private:
  QFont saved_;
};

// The ink of a label's text as it is drawn, without the clip of its box,
// in a transparent picture with a margin of `margin` around the box.
inline QImage InkOf(QLabel* label, int margin) {
  QImage picture(label->size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  if (typeid(*label) == typeid(QLabel)) {
    // QLabel's own drawing: the text in its contents rect, by its alignment
    // and wrapping, clipped to the rect wherever it does not fit; with a
    // buddy, "&N" is drawn as an underlined N.
    QPainter painter(&picture);
    painter.setFont(label->font());
    painter.setPen(Qt::black);
    const int flags = static_cast<int>(label->alignment()) |
                      (label->wordWrap() ? Qt::TextWordWrap : 0) |
                      (label->buddy() != nullptr ? Qt::TextShowMnemonic : 0) | Qt::TextDontClip;
    painter.drawText(label->contentsRect().translated(margin, margin), flags, label->text());
    return picture;
  }
  // A label that draws itself within its contents rect: drawn once more
  // with a margin of its own around the box, the box left where it was.
  const QRect place = label->geometry();
  const QMargins margins = label->contentsMargins();
  label->setContentsMargins(margins + QMargins(margin, margin, margin, margin));
  label->setGeometry(place.adjusted(-margin, -margin, margin, margin));
  label->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
  label->setGeometry(place);
  label->setContentsMargins(margins);
  return picture;
}

// The labels and buttons of the form whose text is cut, each as "text:
// why"; empty when every text shows whole. A label's text is cut where more
// than half a pixel's ink lies outside its box (a line too wide, a line too
// tall for its font, a wrapped line too many); the faint edge of a glyph
// that leans a little over is not. A button's caption must fit within the
// room its style leaves inside the bevel.
inline QStringList CutTexts(QWidget* form) {
  QStringList cut;
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    constexpr int kMargin = 16;
    const QImage ink = InkOf(label, kMargin);
    const QRect box(QPoint(kMargin, kMargin), label->size());
    int outside = 0;
    for (int y = 0; y < ink.height(); ++y) {
      for (int x = 0; x < ink.width(); ++x) {
        if (!box.contains(x, y) && qAlpha(ink.pixel(x, y)) >= 128) ++outside;
      }
    }
    if (outside > 0) {
      cut << QStringLiteral("%1: %2 pixels of ink outside its %3 x %4 box")
                 .arg(label->text())
                 .arg(outside)
                 .arg(label->width())
                 .arg(label->height());
    }
  }
  for (QPushButton* button : form->findChildren<QPushButton*>()) {
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QString caption = QString(button->text()).remove(QLatin1Char('&'));
    const QFontMetricsF metrics(button->font());
    const QRectF ink = metrics.tightBoundingRect(caption);
    if (metrics.horizontalAdvance(caption) > room.width() || ink.height() > room.height()) {
      cut << QStringLiteral("%1: %2 x %3 in %4 x %5")
                 .arg(caption)
                 .arg(metrics.horizontalAdvance(caption))
                 .arg(ink.height())
                 .arg(room.width())
                 .arg(room.height());
    }
  }
  return cut;
}

}  // namespace zav::qt::test
