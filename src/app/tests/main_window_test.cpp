// The main window's behaviour that every window system shares.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace zav::app {
namespace {

TEST(IsProtectedFileName, LastFourCharactersInAnyCase) {
  struct Case {
    std::u16string name;
    bool protectedFile;
  };
  const Case cases[] = {
      {u"a.zav", true},        {u"C:\\x\\A.ZAV", true},
      {u"report.Zav", true},   {u".zav", true},
      {u".zAV", true},         {u"azav", false},
      {u"zav", false},         {u"a.zav ", false},
      {u"a.zav.txt", false},   {u"", false},
      {u"ａ.ｚａｖ", false},   {u"日本語.ZAV", true},
      {u"a.za\u0301v", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.protectedFile, IsProtectedFileName(c.name)) << c.name.size();
  }
}

// Records which run a path went to: the encryption run asks for the target
// first, the decryption run checks the file before any question.
class RecordingHost : public runs::RunHost {
 public:
  std::vector<std::string> events;
  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings& settings) override {
    events.push_back("save:" + settings.filter);
    return std::nullopt;
  }
  std::optional<std::u16string> AskPassword(bool) override {
    events.push_back("password");
    return std::nullopt;
  }
  PassHost& ShowProgress() override { std::abort(); }
  void UnloadProgress() override {}
  void ShowMain() override {}
  void HideMain() override {}
  void SetProcessing(bool) override {}
  void Message(std::string_view text, MessageStyle) override {
    events.push_back(std::string(text));
  }
  void Yield() override {}
};

TEST(Route, ByNameToOneOfTheRuns) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("zav_route_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  for (const char* name : {"plain.txt", "upper.ZAV", "lower.zav", "nodot-zav"}) {
    std::ofstream(dir / name, std::ios::binary) << "not a protected file";
  }
  struct Case {
    const char* name;
    std::string first;
  };
  const Case cases[] = {
      {"plain.txt", "save:ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav"},
      {"nodot-zav", "save:ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav"},
      {"upper.ZAV", "未対応のファイル形式です。"},
      {"lower.zav", "未対応のファイル形式です。"},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    Route(dir / c.name, host);
    ASSERT_FALSE(host.events.empty()) << c.name;
    EXPECT_EQ(c.first, host.events.front()) << c.name;
  }
  fs::remove_all(dir);
}

TEST(MainState, ClosesOnlyWhileNotProcessing) {
  MainState state;
  EXPECT_TRUE(state.QueryUnload());
  state.SetProcessing(true);
  EXPECT_FALSE(state.QueryUnload());
  state.SetProcessing(false);
  EXPECT_TRUE(state.QueryUnload());
}

}  // namespace
}  // namespace zav::app
