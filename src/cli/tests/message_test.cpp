// Translations put into the English texts' place: a translation is used
// only where its conversions fit the English text's arguments.
#include <gtest/gtest.h>

#include "cli/message.h"

namespace zav::cli {
namespace {

using message::Argument;
using message::Fill;

TEST(MessageTest, TranslationsFillTheirArgumentsOrGiveWayToTheEnglish) {
  const char* english = "%s would be written as the output of %s (%d)";
  const std::initializer_list<Argument> args = {{'s', "out"}, {'s', "in"}, {'d', "7"}};
  const struct {
    const char* translated;
    std::string expected;
  } cases[] = {
      {"%s / %s / %d", "out / in / 7"},
      {"%2$s の出力 %1$s（%3$d）", "in の出力 out（7）"},
      {"%1$s %1$s, %3$d%%", "out out, 7%"},  // an argument twice, one not at all, a percent sign
      {"%3$d", "7"},
      {"no conversions", "no conversions"},
      // Any of these would read what is not there: the English instead.
      {"%s %s %s", "out would be written as the output of in (7)"},
      {"%d %s %s", "out would be written as the output of in (7)"},
      {"%4$s", "out would be written as the output of in (7)"},
      {"%1$s %s", "out would be written as the output of in (7)"},
      {"%0$s", "out would be written as the output of in (7)"},
      {"%n", "out would be written as the output of in (7)"},
      {"%ls", "out would be written as the output of in (7)"},
      {"100%", "out would be written as the output of in (7)"},
      {"%1$%", "out would be written as the output of in (7)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Fill(c.translated, english, args)) << c.translated;
}

TEST(MessageTest, PatternsAreCheckedAgainstTheirArguments) {
  static_assert(message::Fits("%s and %d", "sd"));
  static_assert(message::Fits("%2$d and %1$s", "sd"));
  static_assert(!message::Fits("%d", "s"));
  static_assert(!message::Fits("%s %s", "s"));
  static_assert(!message::Fits("50%", ""));
  // Untranslated, the English texts themselves.
  EXPECT_EQ("unknown command 'x'", Tr("unknown command '%s'", "x"));
  EXPECT_EQ("the password is over 1 character",
            TrN("the password is over %d character", "the password is over %d characters", 1, 1));
  EXPECT_EQ(
      "the password is over 1000 characters",
      TrN("the password is over %d character", "the password is over %d characters", 1000, 1000));
}

}  // namespace
}  // namespace zav::cli
