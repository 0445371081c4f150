// The main window's behaviour that every window system shares.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zav::app {
namespace {

// Every text of the main window as the design gives it, written out here
// once: the other tests, the Qt and the Win32 ones included, take them from
// text::, so that a change of a text is one line there and one here.
TEST(Texts, AsTheDesignGivesThem) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {text::kDropHere, "ここにドラッグ＆ドロップ"},
      {text::kDropHereDescription,
       "ファイルをここにドラッグ＆ドロップするか、Ctrl+O キーを押してファイルを選んでください。"},
      {text::kDropHereDescriptionEnglish, "Drop a file here, or press Ctrl+O to open one."},
      {text::kOpenTitle, "ファイルを開く"},
      {text::kPopup, "ﾎﾟｯﾌﾟｱｯﾌﾟ(&P)"},
      {text::kPopupAbout, "ﾊﾞｰｼﾞｮﾝ情報(&A)..."},
      {text::kPopupExit, "終了(&X)"},
      {text::kRunUnderWay, "ファイルを処理しています。"},
  };
  for (const auto& [text, design] : texts) EXPECT_EQ(design, text);
}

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
      {"plain.txt", "save:" + std::string(runs::text::kZavFilter)},
      {"nodot-zav", "save:" + std::string(runs::text::kZavFilter)},
      {"upper.ZAV", std::string(runs::text::kUnsupported)},
      {"lower.zav", std::string(runs::text::kUnsupported)},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    Route(dir / c.name, host);
    ASSERT_FALSE(host.events.empty()) << c.name;
    EXPECT_EQ(c.first, host.events.front()) << c.name;
  }
  fs::remove_all(dir);
}

TEST(Popup, TheItemsTopToBottom) {
  struct Expected {
    std::string_view name, caption;
    bool visible;
  };
  const Expected expected[] = {
      {"mnuPopupAbout", text::kPopupAbout, true},
      {"mnuPopupBar", "-", true},
      {"mnuPopupBar2", "-", false},
      {"mnuPopupExit", text::kPopupExit, true},
  };
  ASSERT_EQ(std::size(expected), kPopupItems.size());
  for (std::size_t i = 0; i < kPopupItems.size(); ++i) {
    EXPECT_EQ(expected[i].name, kPopupItems[i].name) << i;
    EXPECT_EQ(expected[i].caption, kPopupItems[i].caption) << i;
    EXPECT_EQ(expected[i].visible, kPopupItems[i].visible) << i;
    EXPECT_EQ(kPopupItems[i].Separator(), kPopupItems[i].action == nullptr) << i;
  }
}

TEST(Popup, ACommandIdRunsItsItem) {
  struct View : MainView {
    std::vector<std::string> done;
    void ShowAbout() override { done.push_back("about"); }
    void RequestClose() override { done.push_back("close"); }
  };
  View view;
  EXPECT_TRUE(RunPopupCommand(kPopupFirstId, view));
  EXPECT_TRUE(RunPopupCommand(kPopupFirstId + 3, view));
  // Separators and ids of no item do nothing.
  for (int id : {kPopupFirstId + 1, kPopupFirstId + 2, kPopupFirstId - 1, kPopupFirstId + 4, 0}) {
    EXPECT_FALSE(RunPopupCommand(id, view)) << id;
  }
  EXPECT_EQ((std::vector<std::string>{"about", "close"}), view.done);
}

// One language a description, so that a voice reads it all in one: the
// views pass what their window system calls the user's language.
TEST(DropHereDescription, JapaneseForAJapaneseUserEnglishForAnyOther) {
  const std::string_view japanese = text::kDropHereDescription;
  const std::string_view english = text::kDropHereDescriptionEnglish;
  struct Case {
    std::string_view language, description;
  };
  const Case cases[] = {
      {"ja", japanese},
      {"ja-JP", japanese},
      {"ja_JP", japanese},
      {"ja_JP.UTF-8", japanese},
      {"ja_JP.eucJP", japanese},
      {"ja-Jpan-JP", japanese},
      {"JA-jp", japanese},
      {"ja@cjknarrow", japanese},
      {"en-US", english},
      {"en_US.UTF-8", english},
      {"C", english},
      {"POSIX", english},
      {"", english},
      {"jav", english},  // Javanese
      {"j", english},
      {"de_DE.UTF-8", english},
      {"zh-Hans-CN", english},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.description, DropHereDescription(c.language)) << "'" << c.language << "'";
  }
}

TEST(OpenFilter, EveryFileFirstThenProtectedFiles) {
  EXPECT_EQ(std::string(runs::text::kAllFilter) + "|" + std::string(runs::text::kZavFilter),
            OpenFilter());
}

TEST(MainState, ClosesOnlyWhileNotProcessing) {
  MainState state;
  EXPECT_TRUE(state.QueryUnload());
  state.SetProcessing(true);
  EXPECT_FALSE(state.QueryUnload());
  state.SetProcessing(false);
  EXPECT_TRUE(state.QueryUnload());
}

// From routing to return: a second start from inside the run (a drop or a
// command that arrives in one of its yields) is ignored, every close is
// refused, and both end with the run, however it ends.
TEST(MainState, ARunIsGuardedFromRoutingToReturn) {
  MainState state;
  std::vector<std::string> log;
  state.onRunning = [&](bool running) { log.push_back(running ? "start" : "end"); };
  RecordingHost host;
  bool inner = true, closable = true;
  const bool outer = state.Run([&] {
    closable = state.QueryUnload();
    EXPECT_TRUE(state.Running());
    inner = state.Route("never-routed.txt", host);
    inner = inner || state.Run([&] { log.push_back("second run"); });
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  EXPECT_FALSE(closable);
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ((std::vector<std::string>{"start", "end"}), log);
  EXPECT_FALSE(state.Running());
  EXPECT_TRUE(state.QueryUnload());

  // A run that ends by an exception leaves no guard behind.
  EXPECT_THROW(state.Run([] { throw std::runtime_error("out of memory"); }), std::runtime_error);
  EXPECT_FALSE(state.Running());
  EXPECT_TRUE(state.Run([&] { log.push_back("next run"); }));
  EXPECT_EQ("next run", log.end()[-2]);
}

}  // namespace
}  // namespace zav::app
