/*
 * Does the dialogs' work that needs no window: growing a layout with its font, placing a window,
 * judging a password pair, making texts and running the stop flag. ScaleFor turns two font
 * measures into a LayoutScale, which the Scaled overloads apply. CheckPassword gives an outcome
 * that MessageOf turns into text. StopProtocol alone keeps state between calls.
 */
#include "dialogs/dialogs.h"

#include <algorithm>
#include <cmath>

namespace zav::dialogs {

namespace {

// Lets growth through only: 6 to 7.5 gives 1.25, 6 to 5 gives 1.
double Ratio(double design, double actual) {
  // Written so that a NaN fails the test and keeps the axis as made.
  if (!(design > 0) || !(actual > design) || !std::isfinite(actual)) return 1;
  return actual / design;
}

int Grown(int twips, double by) {
  return static_cast<int>(std::lround(twips * by));
}

}  // namespace

LayoutScale ScaleFor(FontMeasure design, FontMeasure actual) {
  return {Ratio(design.averageWidth, actual.averageWidth), Ratio(design.height, actual.height)};
}

Rect Scaled(Rect place, LayoutScale scale) {
  return {Grown(place.left, scale.x), Grown(place.top, scale.y), Grown(place.width, scale.x),
          Grown(place.height, scale.y)};
}

Size Scaled(Size size, LayoutScale scale) {
  return {Grown(size.width, scale.x), Grown(size.height, scale.y)};
}

Point Scaled(Point point, LayoutScale scale) {
  return {Grown(point.x, scale.x), Grown(point.y, scale.y)};
}

Point CentredWithin(Size size, Rect around, Rect work) {
  const int left = around.left + (around.width - size.width) / 2;
  const int top = around.top + (around.height - size.height) / 2;
  // max must stay outermost. For a window 1200 wide in a work area 1000 wide from 0, the inner min
  // gives at most -200 and max brings it back to 0, so the left edge wins.
  return {std::max(work.left, std::min(left, work.left + work.width - size.width)),
          std::max(work.top, std::min(top, work.top + work.height - size.height))};
}

PasswordCheck CheckPassword(bool saveMode, std::u16string_view password,
                            std::u16string_view confirmation, const keys::System& system) {
  // Plain mode leaves before the confirmation is looked at, so its text cannot matter there.
  if (!saveMode) return PasswordCheck::kAccept;
  // A difference comes first: an empty password beside a typed confirmation
  // is a mismatch, not a missing password.
  if (password != confirmation) return PasswordCheck::kMismatch;
  if (password.empty()) return PasswordCheck::kNoPassword;
  if (!keys::CanProtect(password, system)) return PasswordCheck::kUnusableCharacter;
  return PasswordCheck::kAccept;
}

std::string_view MessageOf(PasswordCheck check, const keys::System& system) {
  switch (check) {
    case PasswordCheck::kMismatch:
      return text::kMismatch;
    case PasswordCheck::kNoPassword:
      return text::kNoPassword;
    case PasswordCheck::kUnusableCharacter:
      return keys::ProtectingCodePage(system.codePage) == 932 ? text::kUnusableCharacter
                                                              : text::kUnusableCharacterNot932;
    case PasswordCheck::kAccept:
      break;
  }
  return {};
}

// Scans bytes, which suits UTF-8: "&", "(" and ")" never occur inside a longer character. A last
// "&" has nothing to mark and is kept; in "&OK" only the "&" is dropped.
std::string AccessibleName(std::string_view caption) {
  std::string name;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&' || i + 1 == caption.size()) {
      name += caption[i];
    } else if (caption[i + 1] == '&') {
      name += '&';
      // Steps over the second "&", which would otherwise be taken for a marker.
      ++i;
    } else if (name.ends_with('(') && i + 2 < caption.size() && caption[i + 2] == ')') {
      name.pop_back();  // "(&S)" goes whole
      i += 2;
    }
  }
  for (std::string_view colon : {":", "："}) {
    if (name.ends_with(colon)) {
      // Cuts by the colon's bytes, since the full-width one takes three.
      name.resize(name.size() - colon.size());
      break;
    }
  }
  return name;
}

// With the flag clear, a loaded window needs two requests: the first sets the flag and is refused,
// the second succeeds. After Stop the first succeeds.
bool StopProtocol::QueryUnload() {
  if (!loaded_) return true;
  if (!stopCommand_) {
    stopCommand_ = true;
    return false;
  }
  stopCommand_ = false;
  loaded_ = false;
  return true;
}

bool ProgressKeyStops(ProgressKey key, bool stopFocused) {
  return stopFocused && (key == ProgressKey::kSpace || key == ProgressKey::kEnter);
}

std::string ProductVersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t revision) {
  return "製品 ﾊﾞｰｼﾞｮﾝ" + std::string(21, ' ') + std::string(kVersionValueMarker) +
         std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
}

std::string FormatVersionText(int formatVersion) {
  return "ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ" + std::string(10, ' ') + std::string(kVersionValueMarker) +
         std::to_string(formatVersion) + ".0.0";
}

}  // namespace zav::dialogs
