/*
 * Checks, as plain string functions with no process started, how a file to open is picked from
 * what follows the program name. Two tables drive parameterized tests: one gives a raw
 * command-line text and the path expected from it, the other a list of separate arguments and the
 * expected action and path. Two further tests cover the steps around these: cutting the program
 * path off a whole command line, and counting the arguments that stand before a double dash. An
 * expected path that is empty means that no file is named.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace zav {
namespace {

struct ArgumentCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  std::string path;
};

class CommandPathTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandPathTest, TakesTheFirstPathOrNothing) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(CommandPathFromArgumentText(c.text), c.path);
  // The wide form used by the Windows build follows the same rule.
  const std::wstring wide(c.text.begin(), c.text.end());
  // Widening char by char suffices because the rows are ASCII but for one byte, E9, which lands
  // outside 65 to 122 whether char is signed or not.
  EXPECT_EQ(CommandPathFromArgumentText(wide), std::wstring(c.path.begin(), c.path.end()));
}

// The drive's character code must lie in 65 to 122, so [ (91) and ` (96) pass while @ (64) and {
// (123) fail. The shortest quoted path has five characters with its quotes. After a closing quote,
// blanks alone spoil the path, but blanks followed by more text do not. A share is taken only when
// unquoted.
INSTANTIATE_TEST_SUITE_P(
    Rule, CommandPathTest,
    ::testing::Values(
        ArgumentCase{"Absolute", R"("C:\data\report.doc")", R"(C:\data\report.doc)"},
        ArgumentCase{"Blanks", R"("C:\My Files\a b.txt")", R"(C:\My Files\a b.txt)"},
        ArgumentCase{"LowerDrive", R"("d:\x.zav")", R"(d:\x.zav)"},
        ArgumentCase{"DriveCode65", R"("A:\x")", R"(A:\x)"},
        ArgumentCase{"DriveCode122", R"("z:\x")", R"(z:\x)"},
        ArgumentCase{"DriveCode91", R"("[:\x")", R"([:\x)"},
        ArgumentCase{"DriveCode96", R"("`:\x")", R"(`:\x)"},
        ArgumentCase{"DriveCode64", R"("@:\x")", ""}, ArgumentCase{"DriveCode123", R"("{:\x")", ""},
        ArgumentCase{"DriveDigit", R"("1:\x")", ""},
        ArgumentCase{"DriveNonAscii", "\"\xE9:\\x\"", ""},
        ArgumentCase{"TwoPathsFirstTaken", R"("C:\a.txt" "D:\b.txt")", R"(C:\a.txt)"},
        ArgumentCase{"RootOfDrive", R"("C:\")", R"(C:\)"},
        ArgumentCase{"FourCharacters", R"("C:")", ""},
        ArgumentCase{"UncPath", R"("\\server\share\a.txt")", ""},
        ArgumentCase{"TrailingBlank", R"("C:\a.txt" )", ""},
        ArgumentCase{"TrailingBlanks", "\"C:\\a.txt\" \t ", ""},
        ArgumentCase{"LeadingBlank", R"( "C:\a.txt")", ""},
        ArgumentCase{"NoClosingQuote", R"("C:\a.txt)", ""},
        ArgumentCase{"SlashNotBackslash", R"("C:/a.txt")", ""},
        ArgumentCase{"QuoteInside", R"("C:\a"b")", R"(C:\a)"}, ArgumentCase{"Empty", "", ""},
        // As Explorer's "Send to" and drops on a shortcut pass
        // files: quoted only when a name has a blank.
        ArgumentCase{"Unquoted", R"(C:\data\a.txt)", R"(C:\data\a.txt)"},
        ArgumentCase{"UnquotedLowerDrive", R"(d:\x.zav)", R"(d:\x.zav)"},
        ArgumentCase{"UnquotedUnc", R"(\\server\share\a.txt)", R"(\\server\share\a.txt)"},
        ArgumentCase{"UnquotedRoot", R"(C:\)", R"(C:\)"},
        ArgumentCase{"UnquotedFirstOfSeveral", R"(C:\a.txt D:\b.txt)", R"(C:\a.txt)"},
        ArgumentCase{"UnquotedThenQuoted", R"(C:\a.txt "D:\b c.txt")", R"(C:\a.txt)"},
        ArgumentCase{"UnquotedThenTab", "C:\\a.txt\tD:\\b.txt", R"(C:\a.txt)"},
        ArgumentCase{"UnquotedTrailingBlank", R"(C:\a.txt )", R"(C:\a.txt)"},
        ArgumentCase{"QuotedThenUnquoted", R"("C:\a b.txt" D:\c.txt)", R"(C:\a b.txt)"},
        ArgumentCase{"QuotedThenQuoted", R"("C:\a b.txt"  "D:\c d.txt)", R"(C:\a b.txt)"},
        ArgumentCase{"QuotedThenTextAtOnce", R"("C:\a b.txt"D:\c.txt)", ""},
        ArgumentCase{"QuotedUncThenMore", R"("\\server\a b.txt" D:\c.txt)", ""},
        ArgumentCase{"UnquotedRelative", R"(docs\a.txt)", ""},
        ArgumentCase{"UnquotedDriveRelative", R"(C:a.txt)", ""},
        ArgumentCase{"UnquotedRootRelative", R"(\docs\a.txt)", ""},
        ArgumentCase{"UnquotedTwoBackslashesAlone", R"(\\)", ""},
        ArgumentCase{"UnquotedDriveCode64", R"(@:\x)", ""},
        ArgumentCase{"UnquotedDriveCode123", R"({:\x)", ""},
        ArgumentCase{"UnquotedOption", R"(/S C:\a.txt)", ""},
        ArgumentCase{"UnquotedWithQuote", R"(C:\a"b.txt)", ""},
        ArgumentCase{"UnquotedSlashes", R"(C:/a.txt)", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ArgumentTextTest, SkipsTheProgramPathAndTheBlanksAfterIt) {
  EXPECT_EQ(ArgumentText(LR"("C:\Program Files\ZAV\zav.exe"  "C:\a.txt")"), LR"("C:\a.txt")");
  // The gap after zav.exe is a tab. The blank at the end must survive, since the path rule gives
  // nothing for a quoted path followed only by blanks.
  EXPECT_EQ(ArgumentText(LR"(zav.exe	"C:\a.txt" )"), LR"("C:\a.txt" )");
  EXPECT_EQ(ArgumentText(L"zav.exe"), L"");
  // With no closing quote the program path runs to the end, leaving no arguments.
  EXPECT_EQ(ArgumentText(LR"("C:\zav.exe)"), L"");
}

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  LaunchRequest::Action action;
  // Compared only when the action is kOpen; rows for help and version leave it empty.
  std::string path;
};

class ParseArgumentsTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(ParseArgumentsTest, FirstNonOptionNamesTheFile) {
  const LaunchCase& c = GetParam();
  // The second argument is the folder that relative names are joined to: docs/a.zav becomes
  // /home/user/docs/a.zav.
  const LaunchRequest request = ParseArguments(c.args, "/home/user");
  EXPECT_EQ(request.action, c.action);
  if (c.action == LaunchRequest::Action::kOpen) {
    EXPECT_EQ(request.path, c.path);
  }
}

using Action = LaunchRequest::Action;
// Help wins even after a file name, but behind a double dash the same word is a file name. A
// leading ./ is dropped, while ../ stays in the joined path.
INSTANTIATE_TEST_SUITE_P(
    Linux, ParseArgumentsTest,
    ::testing::Values(
        LaunchCase{"None", {}, Action::kOpen, ""},
        LaunchCase{"Absolute", {"/tmp/a b.txt"}, Action::kOpen, "/tmp/a b.txt"},
        LaunchCase{"Relative", {"docs/a.zav"}, Action::kOpen, "/home/user/docs/a.zav"},
        LaunchCase{"DotSlash", {"./a.txt"}, Action::kOpen, "/home/user/a.txt"},
        LaunchCase{"DotDotKept", {"../a.txt"}, Action::kOpen, "/home/user/../a.txt"},
        LaunchCase{"FurtherIgnored", {"/a", "/b"}, Action::kOpen, "/a"},
        LaunchCase{"OptionsSkipped", {"--verbose", "-x", "/a"}, Action::kOpen, "/a"},
        LaunchCase{"DashAfterDoubleDash", {"--", "--help"}, Action::kOpen, "/home/user/--help"},
        LaunchCase{"LoneDashIsAName", {"-"}, Action::kOpen, "/home/user/-"},
        LaunchCase{"EmptyNamesNothing", {"", "/a"}, Action::kOpen, "/a"},
        LaunchCase{"Help", {"--help"}, Action::kHelp, ""},
        LaunchCase{"ShortHelp", {"-h"}, Action::kHelp, ""},
        LaunchCase{"HelpAfterFile", {"/a", "--help"}, Action::kHelp, ""},
        LaunchCase{"Version", {"--version"}, Action::kVersion, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ToolkitArgumentCount, StopsBeforeTheDoubleDash) {
  struct Case {
    std::vector<const char*> argv;
    int count;
  };
  // The count includes the program name and excludes the double dash: in the fourth row three
  // entries precede it, so the result is 3.
  const Case cases[] = {
      {{"zav"}, 1},
      {{"zav", "-reverse", "a.txt"}, 3},
      {{"zav", "--", "-reverse"}, 1},
      {{"zav", "-style", "fusion", "--", "-platform", "x"}, 3},
      {{"zav", "a.txt", "--"}, 2},
      {{}, 0},
  };
  for (const Case& c : cases) {
    // These arrays have no null entry at the end, unlike main's argv, so the function must stay
    // within the count; for the empty row data() may even be null.
    EXPECT_EQ(c.count, ToolkitArgumentCount(static_cast<int>(c.argv.size()), c.argv.data()))
        << c.argv.size();
  }
}

}  // namespace
}  // namespace zav
