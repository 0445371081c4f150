#pragma once
// What every window of the program shares: the title, the layout unit, the
// fonts, the icon and the language of Qt's own dialogs.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string_view>

#include "dialogs/dialogs.h"

class QApplication;
class QMenu;
class QPainter;

namespace zav::qt {

// The shared texts, which are UTF-8.
inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The application title: the main window's caption and every message box's.
inline const QString kAppTitle = FromUtf8(dialogs::text::kAppTitle);

// Layouts are given in twips; 15 twips make one logical pixel.
constexpr int Twips(int twips) {
  return (twips + 7) / 15;
}
inline QRect Twips(const dialogs::Rect& place) {
  return {Twips(place.left), Twips(place.top), Twips(place.width), Twips(place.height)};
}
inline QSize Twips(const dialogs::Size& size) {
  return {Twips(size.width), Twips(size.height)};
}
// The same, grown for a larger font (see LayoutScaleOf).
inline QRect Twips(const dialogs::Rect& place, dialogs::LayoutScale scale) {
  return Twips(dialogs::Scaled(place, scale));
}
inline QSize Twips(const dialogs::Size& size, dialogs::LayoutScale scale) {
  return Twips(dialogs::Scaled(size, scale));
}
inline QPoint Twips(const dialogs::Point& point, dialogs::LayoutScale scale) {
  const dialogs::Point at = dialogs::Scaled(point, scale);
  return {Twips(at.x), Twips(at.y)};
}

// A font's measure for dialogs::ScaleFor, in logical pixels.
dialogs::FontMeasure MeasureOf(const QFont& font);
// How a form laid out for a font of designPoints grows for `font`, the font
// it has (the desktop's, for the dialogs): the design is the same font at
// designPoints, so that the desktop's font at that size gives the layout
// exactly as made, and a larger one grows it as dialog units grow.
dialogs::LayoutScale LayoutScaleOf(const QFont& font, qreal designPoints);

// The font asked for by name, with installed Japanese UI fonts behind it so
// that every text renders where the named one is missing.
QFont JapaneseFont(const QString& family, qreal pointSize, bool bold = false);

// The fallback fonts lack the proportional kana of the named ones and run
// wider; this tightens the letter spacing (and, failing that, the size) of a
// one-line label until its text fits the label's width again.
void FitTextToWidth(QLabel* label);

// A label of one line of text, drawn where QLabel draws it, unless the
// text's ink would be cut there, which QLabel lets happen wherever the
// font's line is taller or wider than its glyphs (the Japanese fonts of
// Linux desktops have half as much line again as the fonts the layout was
// made for): then the ink is centred that way in the box, which holds it
// whole.
class OneLineLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Where the line starts, by the label's alignment: the left end of its
  // text and its baseline.
  QPointF LineOrigin() const;
  // Draws text from origin on, in the label's colour.
  void DrawAt(QPainter& painter, QPointF origin, const QString& text) const;
};

// The fonts tried after the named one: the usual Japanese faces of Linux
// desktops, then the one fontconfig prefers for Japanese.
QStringList JapaneseFallbackFamilies();

// Screen readers call every button of the form by its caption without the
// access-key marker ("ｼｽﾃﾑ情報...", where Qt would say "ｼｽﾃﾑ情報(S)...").
void NameButtonsForScreenReaders(QWidget* form);
// And every item of the menu by the same rule ("ﾊﾞｰｼﾞｮﾝ情報...", where Qt
// would say "ﾊﾞｰｼﾞｮﾝ情報(A)..."), its caption kept as it is shown. For a
// menu without submenus, before a screen reader first asks for its items
// (SetUpApplication having been called).
void NameMenuItemsForScreenReaders(QMenu* menu);

// A palette whose window colour is dark, as a dark or high-contrast desktop
// gives it: the forms then draw with its colours, not with their fixed ones.
bool DarkPalette(const QPalette& palette);
// The colour to draw with: the fixed one, or the palette's under a dark one.
QColor ColourOf(const dialogs::FixedColour& colour, const QPalette& palette);

// The application icon, drawn from our SVG at the sizes the window system asks.
QIcon ApplicationIcon();
QPixmap ApplicationPixmap(int size);

// Loads Qt's Japanese translation, whatever the user's language, so that Qt's
// own dialogs (the Save dialog, its overwrite question) speak the language of
// the rest of the program. False when it is not installed.
bool InstallQtTranslations(QApplication& app);

// Title, version, icon and the default font of the application; Qt's own
// texts in Japanese; dialogs centred on their owners; our plain top-level
// windows (the main window, the progress window) as frames to screen
// readers; and no settings stored.
void SetUpApplication(QApplication& app);

}  // namespace zav::qt
