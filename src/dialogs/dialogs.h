#pragma once
// What the password, progress and version dialogs do in every window system:
// their texts, their layout in twips, the password check, the progress
// window's stop protocol and the version texts. Each window system keeps only
// its views of these. Texts are UTF-8.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "digest/key_rules.h"

namespace zav::dialogs {

namespace text {
// The application title: the main window's caption, the version dialog's
// title line and every message box's caption.
inline constexpr std::string_view kAppTitle = "ZAV";
inline constexpr std::string_view kOK = "OK";

inline constexpr std::string_view kPasswordTitle = "ﾊﾟｽﾜｰﾄﾞ";
inline constexpr std::string_view kPasswordLabel = "ﾊﾟｽﾜｰﾄﾞ:";
inline constexpr std::string_view kConfirmLabel = "確認入力:";
inline constexpr std::string_view kCancel = "ｷｬﾝｾﾙ";
inline constexpr std::string_view kMismatch = "ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。";
inline constexpr std::string_view kNoPassword = "ﾊﾟｽﾜｰﾄﾞが入力されていません。";
// With examples of what cannot be used: an emoji has a code in no ANSI code
// page, "€" none in 932's, though it has one in 1252's.
inline constexpr std::string_view kUnusableCharacter =
    "ﾊﾟｽﾜｰﾄﾞに使用できない文字（絵文字や「€」など）が含まれています。";
inline constexpr std::string_view kUnusableCharacterNot932 =
    "ﾊﾟｽﾜｰﾄﾞに使用できない文字（絵文字など）が含まれています。";

inline constexpr std::string_view kProgressTitle = "進行状況";
inline constexpr std::string_view kStop = "中断";

inline constexpr std::string_view kAboutTitle = "ﾊﾞｰｼﾞｮﾝ情報";
inline constexpr std::string_view kSysInfo = "ｼｽﾃﾑ情報(&S)...";
inline constexpr std::string_view kCopyright = "Copyright (C) The ZAV developers";
inline constexpr std::string_view kDisclaimer =
    "警告: この保護は内容を一見して読めなくするだけのもので、"
    "強固な暗号化ではありません。重要なファイルには使わないでください。";
// The font the labels ask for; systems without it use a Japanese fallback.
inline constexpr std::string_view kLabelFont = "ＭＳ Ｐゴシック";
}  // namespace text

// A place in a client area, in twips (1/1440 inch; 15 to a pixel at 96 dpi).
struct Rect {
  int left, top, width, height;
};
struct Size {
  int width, height;
};
struct Point {
  int x, y;
};

// How a layout made for one font grows with a larger one, as dialog units
// do: across by the ratio of the fonts' average character widths (over
// kAverageWidthSample's letters), down by that of their heights. A font no
// larger than the design keeps the layout exactly as made.
struct FontMeasure {
  double averageWidth, height;  // in one unit, the views' pixels
};
inline constexpr std::string_view kAverageWidthSample =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
struct LayoutScale {
  double x = 1, y = 1;
};
// Never below 1 on either axis; a measure that is not a positive number
// leaves that axis as made.
LayoutScale ScaleFor(FontMeasure design, FontMeasure actual);
// Twips grown by the scale, to the nearest twip: positions and widths by x,
// tops and heights by y.
Rect Scaled(Rect place, LayoutScale scale);
Size Scaled(Size size, LayoutScale scale);
Point Scaled(Point point, LayoutScale scale);

// Where a window of `size` opens: centred on `around`, then moved as little
// as needed to lie within the work area `work`, its top left corner first
// where it is larger than the work area, so that its caption stays within
// reach. All in one unit (the views use pixels).
Point CentredWithin(Size size, Rect around, Rect work);

namespace layout {
inline constexpr Size kPasswordClient{3750, 1545};
inline constexpr Rect kPasswordLabel{105, 150, 840, 270};
inline constexpr Rect kPasswordBox{960, 120, 2685, 345};
inline constexpr Rect kConfirmLabel{105, 540, 840, 270};
inline constexpr Rect kConfirmBox{960, 525, 2685, 345};
inline constexpr Rect kPasswordOK{495, 1020, 1140, 390};
inline constexpr Rect kPasswordCancel{2100, 1020, 1140, 390};

inline constexpr Size kProgressClient{3855, 840};
inline constexpr Rect kProgressBar{0, 0, 3855, 375};
inline constexpr Rect kProgressStop{1320, 480, 1215, 255};

inline constexpr Size kAboutClient{5865, 3015};
inline constexpr Rect kAboutIcon{240, 240, 540, 540};
inline constexpr Rect kAboutTitle{1050, 240, 4215, 480};
inline constexpr Rect kAboutVersion{1050, 780, 4215, 225};
inline constexpr Rect kAboutFormat{1050, 1080, 4215, 225};
inline constexpr Rect kAboutCopyright{240, 1440, 5055, 225};
inline constexpr Rect kAboutDisclaimer{255, 2025, 3870, 825};
inline constexpr Rect kAboutOK{4245, 2025, 1467, 345};
inline constexpr Rect kAboutSysInfo{4260, 2475, 1452, 345};
// The etched separator: a grey line of width 1 and a white one of width 2
// below it (colour::kGreyLine, kWhiteLine), from left to right at the given
// height.
inline constexpr int kGreyLineLeft = 225, kGreyLineTop = 1830;
inline constexpr int kWhiteLineLeft = 240, kWhiteLineTop = 1845;
inline constexpr int kLinesRight = 5657;
// The title's and the label font's sizes in points. The dialogs are laid
// out for a label font of kDialogPoints; a larger one grows them (ScaleFor).
inline constexpr double kAboutTitlePoints = 15.75;
inline constexpr double kDialogPoints = 9;
}  // namespace layout

// What a screen reader calls a control or a menu item with this caption:
// the caption without its access-key marker ("(&S)" of a Japanese caption,
// the "&" of any other; "&&" is one "&") and without a label's closing
// colon. A closing "..." stays, for buttons and items alike: it is shown,
// and tells that a dialog comes next. "ｼｽﾃﾑ情報(&S)..." is read
// "ｼｽﾃﾑ情報...", the label "ﾊﾟｽﾜｰﾄﾞ:" names its box "ﾊﾟｽﾜｰﾄﾞ".
std::string AccessibleName(std::string_view caption);

// A colour the forms fix, and the system colour that stands in for it under
// a high-contrast scheme (or a dark palette), where black text on the
// scheme's dark face could not be read. The system's colours are the
// scheme's, whatever it is: the forms then stay readable in every scheme.
struct Rgb {
  std::uint8_t red, green, blue;
};
enum class SystemColour { kWindowText, kButtonFace, kButtonShadow, kButtonHighlight };
struct FixedColour {
  Rgb fixed;
  SystemColour system;
};

namespace colour {
// The version dialog's title and warning text.
inline constexpr FixedColour kAboutText{{0, 0, 0}, SystemColour::kWindowText};
// The face of its picture box.
inline constexpr FixedColour kIconFace{{192, 192, 192}, SystemColour::kButtonFace};
// Its etched separator.
inline constexpr FixedColour kGreyLine{{128, 128, 128}, SystemColour::kButtonShadow};
inline constexpr FixedColour kWhiteLine{{255, 255, 255}, SystemColour::kButtonHighlight};
}  // namespace colour

// The outcome of OK in the password dialog. After kMismatch and
// kUnusableCharacter the view clears the confirmation box and selects the
// whole password box's text, focused, anchored at its start with the caret
// at its end (StartsOver); after kNoPassword it only focuses the password
// box. Each shows its message first and keeps the dialog open.
enum class PasswordCheck { kAccept, kMismatch, kNoPassword, kUnusableCharacter };
// Printed by its name, as a failed test shows it: "PasswordCheck::kAccept".
std::ostream& operator<<(std::ostream& out, PasswordCheck value);

// password and confirmation are compared exactly, unit by unit. Plain mode
// (saveMode false) accepts anything, the empty text included: a file made
// elsewhere may need any password. Confirmation mode refuses a password with
// a character that has no code under the system's protecting rule (an
// emoji, say), which would count alike with all other such characters.
PasswordCheck CheckPassword(bool saveMode, std::u16string_view password,
                            std::u16string_view confirmation,
                            const keys::System& system = keys::ThisSystem());
// The message for an outcome, empty for kAccept; a refused character is
// told with examples of the code page the system protects with.
std::string_view MessageOf(PasswordCheck check, const keys::System& system = keys::ThisSystem());
constexpr bool StartsOver(PasswordCheck check) {
  return check == PasswordCheck::kMismatch || check == PasswordCheck::kUnusableCharacter;
}

// The progress window's StopCommand and what its handlers do with it. True
// means the user asked to stop or the pass has ended, and only then may the
// window go. It belongs to the dialog object and outlives its window.
class StopProtocol {
 public:
  // The window is loaded: the flag is cleared (and the view sets its bar to 0).
  void Load() {
    stopCommand_ = false;
    loaded_ = true;
  }
  bool Loaded() const { return loaded_; }
  // The stop button: the flag is set (and the view hides the window).
  void Stop() { stopCommand_ = true; }
  // A request to unload the window, by the run or by the user closing it.
  // True: the window goes and the flag is cleared. False: refused, the flag
  // is set (a close by the user is a stop request) and the view hides the
  // window.
  bool QueryUnload();

  bool StopCommand() const { return stopCommand_; }
  void SetStopCommand(bool value) { stopCommand_ = value; }

 private:
  bool stopCommand_ = false;
  bool loaded_ = false;
};

// The progress window's keys, alike in every window system. The focus is
// on 中断 when the window appears. A focused button is pressed by Space and
// by Enter on both platforms, so either key on the focused 中断 stops;
// Escape does nothing, since 中断 is not the cancel button; and the close
// box is a stop request (StopProtocol::QueryUnload).
enum class ProgressKey { kSpace, kEnter, kEscape, kOther };
// True when the key presses 中断 (the view then stops as its click does).
// A view lets no key of this window through to the system's own handling.
bool ProgressKeyStops(ProgressKey key, bool stopFocused);

// Where the value of either version text begins. The texts' runs of spaces
// line the two values up in the label font only; the views draw each value
// from this marker on at a column common to both, whatever font they get.
inline constexpr std::string_view kVersionValueMarker = "Ver.";
// "製品 ﾊﾞｰｼﾞｮﾝ", 21 spaces, "Ver." and major.minor.revision without leading zeros.
std::string ProductVersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t revision);
// "ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ", 10 spaces, "Ver." and the format version with ".0.0".
std::string FormatVersionText(int formatVersion);

}  // namespace zav::dialogs
