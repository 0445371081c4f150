// The dialogs' behaviour that every window system shares.
#include "dialogs/dialogs.h"

#include <gtest/gtest.h>

namespace zav::dialogs {
namespace {

TEST(CheckPassword, OutcomesByMode) {
  struct Case {
    bool saveMode;
    std::u16string password, confirmation;
    PasswordCheck expected;
  };
  const Case cases[] = {
      {false, u"", u"", PasswordCheck::kAccept},  // plain mode takes the empty text
      {false, u"pw", u"other", PasswordCheck::kAccept},
      {true, u"", u"", PasswordCheck::kNoPassword},
      {true, u"", u"x", PasswordCheck::kMismatch},  // not the empty-password message
      {true, u"x", u"", PasswordCheck::kMismatch},
      {true, u"Secret", u"secret", PasswordCheck::kMismatch},  // case counts
      {true, u"pw ", u"pw", PasswordCheck::kMismatch},
      {true, u"髙橋〜", u"髙橋〜", PasswordCheck::kAccept},
      {true, u"pw", u"pw", PasswordCheck::kAccept},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CheckPassword(c.saveMode, c.password, c.confirmation))
        << c.saveMode << " [" << c.password.size() << "] [" << c.confirmation.size() << "]";
  }
  EXPECT_EQ("ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。", MessageOf(PasswordCheck::kMismatch));
  EXPECT_EQ("ﾊﾟｽﾜｰﾄﾞが入力されていません。", MessageOf(PasswordCheck::kNoPassword));
  EXPECT_TRUE(MessageOf(PasswordCheck::kAccept).empty());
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

TEST(VersionTexts, NumbersWithoutLeadingZeros) {
  const std::string product = "製品 ﾊﾞｰｼﾞｮﾝ" + std::string(21, ' ') + "Ver.";
  EXPECT_EQ(product + "1.0.2", ProductVersionText(1, 0, 2));
  EXPECT_EQ(product + "1.12.345", ProductVersionText(1, 12, 345));
  EXPECT_EQ(product + "65535.0.0", ProductVersionText(65535, 0, 0));
  EXPECT_EQ("ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ" + std::string(10, ' ') + "Ver.1.0.0", FormatVersionText(1));
}

}  // namespace
}  // namespace zav::dialogs
