#pragma once
// The palettes the windows are tested under: a dark one, as a dark or
// high-contrast desktop gives it, and the measure of whether a text can be
// read on its face.

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace zav::qt::test {

// White text on near-black faces; the 3-D shades lie on either side of the
// face, as the style derives them.
inline QPalette DarkPalette() {
  QPalette dark(QColor(48, 48, 48), QColor(24, 24, 24));
  for (QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
    dark.setColor(role, Qt::white);
  }
  dark.setColor(QPalette::Base, Qt::black);
  dark.setColor(QPalette::Highlight, QColor(26, 235, 255));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    dark.setColor(QPalette::Disabled, role, QColor(63, 242, 63));
  }
  return dark;
}

// The application's palette for as long as this lives.
class AppPalette {
 public:
  explicit AppPalette(const QPalette& palette) : saved_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~AppPalette() { QApplication::setPalette(saved_); }
  AppPalette(const AppPalette&) = delete;
  AppPalette& operator=(const AppPalette&) = delete;

 private:
  QPalette saved_;
};

// The contrast ratio of two colours, 1 to 21, by their relative luminance
// (WCAG 2); text is readable from 4.5 on.
inline double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace zav::qt::test
