// The dialogs' behaviour that every window system shares.
#include "dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <limits>

#include "digest/codepage.h"

namespace zav::dialogs {
namespace {

TEST(CheckPassword, OutcomesByMode) {
  const keys::System onLinux{0, nullptr};
  const keys::System onWindows1252{1252, &Cp1252Code};
  struct Case {
    bool saveMode;
    std::u16string password, confirmation;
    PasswordCheck expected;
    const keys::System* system = nullptr;
  };
  const Case cases[] = {
      {false, u"", u"", PasswordCheck::kAccept},  // plain mode takes the empty text
      {false, u"pw", u"other", PasswordCheck::kAccept},
      {true, u"", u"", PasswordCheck::kNoPassword},
      {true, u"", u"x", PasswordCheck::kMismatch},  // not the empty-password message
      {true, u"x", u"", PasswordCheck::kMismatch},
      {true, u"Secret", u"secret", PasswordCheck::kMismatch},  // case counts
      {true, u"pw ", u"pw", PasswordCheck::kMismatch},
      {true, u"髙橋〜", u"髙橋〜", PasswordCheck::kAccept},  // 〜 as its twin ～
      {true, u"pw", u"pw", PasswordCheck::kAccept},
      // A character without a code under the protecting rule: refused only
      // where a new file is made, and only once the two agree.
      {true, u"Ωé€", u"Ωé€", PasswordCheck::kUnusableCharacter, &onLinux},
      {true, u"Ωé€", u"Ωé€", PasswordCheck::kAccept, &onWindows1252},  // Ω as O, €
      {true, u"髙橋", u"髙橋", PasswordCheck::kUnusableCharacter, &onWindows1252},
      {true, u"key\U0001F511", u"key\U0001F511", PasswordCheck::kUnusableCharacter, &onLinux},
      {true, u"key\U0001F511", u"key", PasswordCheck::kMismatch, &onLinux},
      {false, u"key\U0001F511", u"", PasswordCheck::kAccept, &onLinux},
  };
  for (const Case& c : cases) {
    const PasswordCheck check =
        c.system ? CheckPassword(c.saveMode, c.password, c.confirmation, *c.system)
                 : CheckPassword(c.saveMode, c.password, c.confirmation, onLinux);
    EXPECT_EQ(c.expected, check) << c.saveMode << " [" << c.password.size() << "] ["
                                 << c.confirmation.size() << "]";
  }
  EXPECT_EQ("ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。", MessageOf(PasswordCheck::kMismatch));
  EXPECT_EQ("ﾊﾟｽﾜｰﾄﾞが入力されていません。", MessageOf(PasswordCheck::kNoPassword));
  EXPECT_TRUE(MessageOf(PasswordCheck::kAccept).empty());
  // After these the view starts over: the confirmation emptied, the password selected.
  EXPECT_TRUE(StartsOver(PasswordCheck::kMismatch));
  EXPECT_TRUE(StartsOver(PasswordCheck::kUnusableCharacter));
  EXPECT_FALSE(StartsOver(PasswordCheck::kNoPassword));
}

// The refusal's examples are characters that the system's protecting code
// page lacks: "€" has a code in 1252 and in 936, none in 932.
TEST(CheckPassword, TheRefusalsExamplesAreRefusedWhereItIsShown) {
  const std::string_view with = "ﾊﾟｽﾜｰﾄﾞに使用できない文字（絵文字や「€」など）が含まれています。";
  const std::string_view without = "ﾊﾟｽﾜｰﾄﾞに使用できない文字（絵文字など）が含まれています。";
  struct Case {
    const char* what;
    keys::System system;
    std::string_view message;
    PasswordCheck euro;
  };
  const Case cases[] = {
      {"no ANSI code page", {0, nullptr}, with, PasswordCheck::kUnusableCharacter},
      {"UTF-8 as the ANSI code page", {65001, nullptr}, with, PasswordCheck::kUnusableCharacter},
      {"code page 1252", {1252, &Cp1252Code}, without, PasswordCheck::kAccept},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, MessageOf(PasswordCheck::kUnusableCharacter, c.system)) << c.what;
    EXPECT_EQ(c.euro, CheckPassword(true, u"€", u"€", c.system)) << c.what;
    EXPECT_EQ(PasswordCheck::kUnusableCharacter,
              CheckPassword(true, u"\U0001F511", u"\U0001F511", c.system))
        << c.what;
  }
}

TEST(AccessibleName, WithoutAccessKeyMarkerOrColon) {
  struct Case {
    std::string_view caption, name;
  };
  const Case cases[] = {
      {text::kSysInfo, "ｼｽﾃﾑ情報..."},
      {"ﾊﾞｰｼﾞｮﾝ情報(&A)...", "ﾊﾞｰｼﾞｮﾝ情報..."},
      {text::kPasswordLabel, "ﾊﾟｽﾜｰﾄﾞ"},
      {text::kConfirmLabel, "確認入力"},
      {"全角：", "全角"},
      {text::kOK, "OK"},
      {text::kStop, "中断"},
      {"&Open", "Open"},
      {"Save &As", "Save As"},
      {"A && B", "A & B"},
      {"(&S)", ""},
      {"x(&)", "x()"},
      {"Trailing &", "Trailing &"},
      {"a:b", "a:b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, AccessibleName(c.caption)) << c.caption;
}

TEST(StopProtocol, UnloadGoesOnlyOnceStopped) {
  StopProtocol p;
  EXPECT_TRUE(p.QueryUnload());  // nothing loaded: nothing to refuse
  p.Load();
  EXPECT_FALSE(p.StopCommand());
  // Refused while the flag is clear, and the refusal is a stop request.
  EXPECT_FALSE(p.QueryUnload());
  EXPECT_TRUE(p.StopCommand());
  EXPECT_TRUE(p.Loaded());
  // The second request goes and clears the flag.
  EXPECT_TRUE(p.QueryUnload());
  EXPECT_FALSE(p.StopCommand());
  EXPECT_FALSE(p.Loaded());
}

TEST(StopProtocol, StopThenUnloadAndAFreshLoad) {
  StopProtocol p;
  p.Load();
  p.Stop();
  EXPECT_TRUE(p.StopCommand());
  EXPECT_TRUE(p.Loaded());  // hidden, still loaded
  EXPECT_TRUE(p.QueryUnload());
  EXPECT_FALSE(p.StopCommand());

  // A pass that ends sets the flag itself; the run's unload then goes.
  p.Load();
  p.SetStopCommand(true);
  EXPECT_TRUE(p.QueryUnload());
  EXPECT_FALSE(p.StopCommand());
  // The flag belongs to the object: it keeps its value while unloaded.
  p.SetStopCommand(true);
  EXPECT_TRUE(p.QueryUnload());
  EXPECT_TRUE(p.StopCommand());
  p.Load();
  EXPECT_FALSE(p.StopCommand());
}

TEST(CentredWithin, OnTheOwnerAndInsideTheWorkArea) {
  const Rect work{0, 0, 1280, 1000};
  struct Case {
    const char* what;
    Size size;
    Rect around;
    Point at;
  };
  const Case cases[] = {
      {"centred on its owner", {200, 100}, {500, 400, 100, 50}, {450, 375}},
      {"owner at the right edge", {400, 300}, {1180, 400, 100, 50}, {880, 275}},
      {"owner at the bottom", {400, 300}, {500, 960, 100, 50}, {350, 700}},
      {"owner off the top left", {400, 300}, {-300, -200, 100, 50}, {0, 0}},
      {"larger than the work area", {1500, 1100}, {500, 400, 100, 50}, {0, 0}},
  };
  for (const Case& c : cases) {
    const Point at = CentredWithin(c.size, c.around, work);
    EXPECT_EQ(c.at.x, at.x) << c.what;
    EXPECT_EQ(c.at.y, at.y) << c.what;
  }
  // A work area that does not start at 0 (a panel on the left or at the top).
  const Point at = CentredWithin({200, 100}, {0, 0, 100, 50}, {60, 30, 1000, 800});
  EXPECT_EQ(60, at.x);
  EXPECT_EQ(30, at.y);
}

TEST(LayoutScale, GrowsWithALargerFontOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FontMeasure design{7, 17.5};
  struct Case {
    const char* what;
    FontMeasure design, actual;
    double x, y;
  };
  const Case cases[] = {
      {"the design font", design, design, 1, 1},
      {"a quarter larger", design, {8.75, 21.875}, 1.25, 1.25},
      {"smaller", design, {5.6, 14}, 1, 1},
      {"wider, not taller", design, {10.5, 14}, 1.5, 1},
      {"taller, not wider", design, {7, 35}, 1, 2},
      {"no design measure", {0, 0}, {8.75, 21.875}, 1, 1},
      {"a negative design measure", {-7, -17.5}, {8.75, 21.875}, 1, 1},
      {"not a number", {nan, 17.5}, {8.75, nan}, 1, 1},
      {"unbounded", design, {inf, inf}, 1, 1},
  };
  for (const Case& c : cases) {
    const LayoutScale scale = ScaleFor(c.design, c.actual);
    EXPECT_DOUBLE_EQ(c.x, scale.x) << c.what;
    EXPECT_DOUBLE_EQ(c.y, scale.y) << c.what;
  }
}

TEST(LayoutScale, ScalesTwipsToTheNearestTwip) {
  // As made: every place of every dialog stays exactly where it was.
  for (const Rect& r : {layout::kPasswordLabel, layout::kConfirmBox, layout::kPasswordCancel,
                        layout::kProgressStop, layout::kAboutTitle, layout::kAboutDisclaimer}) {
    const Rect same = Scaled(r, LayoutScale{});
    EXPECT_EQ(r.left, same.left);
    EXPECT_EQ(r.top, same.top);
    EXPECT_EQ(r.width, same.width);
    EXPECT_EQ(r.height, same.height);
  }
  const Rect grown = Scaled(layout::kConfirmLabel, {1.25, 1.5});  // 105, 540, 840, 270
  EXPECT_EQ(131, grown.left);                                     // 131.25
  EXPECT_EQ(810, grown.top);
  EXPECT_EQ(1050, grown.width);
  EXPECT_EQ(405, grown.height);
  const Size client = Scaled(layout::kPasswordClient, {1.25, 1.25});  // 3750 x 1545
  EXPECT_EQ(4688, client.width);                                      // 4687.5, half away from 0
  EXPECT_EQ(1931, client.height);                                     // 1931.25
  const Point line = Scaled(Point{layout::kGreyLineLeft, layout::kGreyLineTop}, {2, 0.5});
  EXPECT_EQ(450, line.x);
  EXPECT_EQ(915, line.y);  // a scale below 1 is ScaleFor's to refuse, not Scaled's
}

TEST(ProgressKeys, SpaceOrEnterOnTheFocusedStopButtonOnly) {
  struct Case {
    ProgressKey key;
    bool focused;
    bool stops;
  };
  const Case cases[] = {
      {ProgressKey::kSpace, true, true},    {ProgressKey::kEnter, true, true},
      {ProgressKey::kEscape, true, false},  {ProgressKey::kOther, true, false},
      {ProgressKey::kSpace, false, false},  {ProgressKey::kEnter, false, false},
      {ProgressKey::kEscape, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.stops, ProgressKeyStops(c.key, c.focused))
        << static_cast<int>(c.key) << (c.focused ? " focused" : "");
  }
}

TEST(VersionTexts, NumbersWithoutLeadingZeros) {
  const std::string product = "製品 ﾊﾞｰｼﾞｮﾝ" + std::string(21, ' ') + "Ver.";
  EXPECT_EQ(product + "1.0.2", ProductVersionText(1, 0, 2));
  EXPECT_EQ(product + "1.12.345", ProductVersionText(1, 12, 345));
  EXPECT_EQ(product + "65535.0.0", ProductVersionText(65535, 0, 0));
  EXPECT_EQ("ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ" + std::string(10, ' ') + "Ver.1.0.0", FormatVersionText(1));
}

}  // namespace
}  // namespace zav::dialogs
