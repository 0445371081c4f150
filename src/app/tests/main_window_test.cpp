// The main window's behaviour that every window system shares.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/bytes.h"
#include "testing/fake_progress.h"
#include "testing/scratch_folder.h"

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
    // A u16string has no stream output, so a failure shows the name's length in UTF-16 units
    // instead.
    EXPECT_EQ(c.protectedFile, IsProtectedFileName(c.name)) << c.name.size();
  }
}

// Records which run a path went to: the encryption run asks for the target
// first, the decryption run checks the file before any question.
class RecordingHost : public runs::RunHost {
 public:
  std::vector<std::string> events;
  // No target is the answer frmMain gives for a cancelled Save dialog. The "save:" prefix tells
  // this event from a message, which is recorded as its bare text.
  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings& settings) override {
    events.push_back("save:" + settings.filter);
    return std::nullopt;
  }
  std::optional<std::u16string> AskPassword(bool) override {
    events.push_back("password");
    return std::nullopt;
  }
  // There is no PassHost here to return a reference to, so a run that gets as far as its progress
  // window ends the test program.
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
    EnabledWhen enabledWhen;
  };
  // Both items can be chosen during a run too: the version dialog, and Exit,
  // whose close the guard refuses while data is at stake.
  const Expected expected[] = {
      {"mnuPopupAbout", text::kPopupAbout, true, EnabledWhen::kAlways},
      {"mnuPopupBar", "-", true, EnabledWhen::kAlways},
      {"mnuPopupBar2", "-", false, EnabledWhen::kAlways},
      {"mnuPopupExit", text::kPopupExit, true, EnabledWhen::kAlways},
  };
  ASSERT_EQ(std::size(expected), kPopupItems.size());
  for (std::size_t i = 0; i < kPopupItems.size(); ++i) {
    EXPECT_EQ(expected[i].name, kPopupItems[i].name) << i;
    EXPECT_EQ(expected[i].caption, kPopupItems[i].caption) << i;
    EXPECT_EQ(expected[i].visible, kPopupItems[i].visible) << i;
    EXPECT_EQ(expected[i].enabledWhen, kPopupItems[i].enabledWhen) << i;
    EXPECT_EQ(kPopupItems[i].Separator(), kPopupItems[i].action == nullptr) << i;
  }
}

// Every item that does something has an id of its own, which the menus of
// both window systems can carry (1 to 65535); a separator has none.
TEST(Popup, EachItemHasItsOwnCommandId) {
  std::set<int> ids;
  for (const PopupItem& item : kPopupItems) {
    const int id = static_cast<int>(item.command);
    if (item.Separator()) {
      EXPECT_EQ(PopupCommand::kNone, item.command) << item.name;
      continue;
    }
    EXPECT_GE(id, 1) << item.name;
    EXPECT_LE(id, 0xFFFF) << item.name;
    EXPECT_TRUE(ids.insert(id).second) << item.name << " shares its id " << id;
  }
}

TEST(Popup, ACommandIdRunsItsItem) {
  struct View : MainView {
    std::vector<std::string> done;
    void ShowAbout() override { done.push_back("about"); }
    void RequestClose() override { done.push_back("close"); }
  };
  struct Case {
    int id;
    const char* done;  // none: the id runs nothing
  };
  const Case cases[] = {
      {static_cast<int>(PopupCommand::kAbout), "about"},
      {static_cast<int>(PopupCommand::kExit), "close"},
      // Separators, and ids of no item, do nothing.
      {static_cast<int>(PopupCommand::kNone), nullptr},
      {static_cast<int>(PopupCommand::kAbout) - 1, nullptr},
      {static_cast<int>(PopupCommand::kExit) + 1, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    View view;
    EXPECT_EQ(c.done != nullptr, RunPopupCommand(c.id, view)) << c.id;
    EXPECT_EQ(c.done != nullptr ? std::vector<std::string>{c.done} : std::vector<std::string>{},
              view.done)
        << c.id;
  }
}

TEST(Popup, EnabledByItsRule) {
  struct Case {
    EnabledWhen rule;
    bool running, enabled;
  };
  const Case cases[] = {
      {EnabledWhen::kAlways, false, true},
      {EnabledWhen::kAlways, true, true},
      {EnabledWhen::kIdle, false, true},
      {EnabledWhen::kIdle, true, false},
  };
  for (const Case& c : cases) {
    PopupItem item = kPopupItems.front();
    item.enabledWhen = c.rule;
    EXPECT_EQ(c.enabled, item.Enabled(c.running))
        << "rule " << static_cast<int>(c.rule) << ", running " << c.running;
  }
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
  // A new state may close without any earlier call of SetProcessing.
  EXPECT_TRUE(state.QueryUnload());
  state.SetProcessing(true);
  EXPECT_FALSE(state.QueryUnload());
  state.SetProcessing(false);
  EXPECT_TRUE(state.QueryUnload());
}

TEST(MainState, ClosesOnlyWhileNoFileIsReadOrWritten) {
  MainState state;
  state.SetBusy(true);
  EXPECT_FALSE(state.QueryUnload());
  EXPECT_EQ(MainState::Close::kRefused, state.AskClose());
  state.SetBusy(false);
  EXPECT_EQ(MainState::Close::kNow, state.AskClose());
}

// From routing to return: a second start from inside the run (a drop or a
// command that arrives in one of its yields) is ignored, a close is refused
// while the run is at work, and both end with the run, however it ends.
TEST(MainState, ARunIsGuardedFromRoutingToReturn) {
  MainState state;
  std::vector<std::string> log;
  state.onAtStake = [&](bool atStake) { log.push_back(atStake ? "at stake" : "nothing at stake"); };
  state.onEnd = [&] { log.push_back("end of the program"); };
  RecordingHost host;
  bool inner = true, closable = true;
  const bool outer = state.Run(host, [&](runs::RunHost&) {
    closable = state.QueryUnload();
    EXPECT_TRUE(state.Running());
    inner = state.Route("never-routed.txt", host);
    inner = inner || state.Run(host, [&](runs::RunHost&) { log.push_back("second run"); });
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  EXPECT_FALSE(closable);
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ((std::vector<std::string>{"at stake", "nothing at stake"}), log);
  EXPECT_FALSE(state.Running());
  EXPECT_TRUE(state.QueryUnload());

  // A run that ends by an exception leaves no guard behind.
  EXPECT_THROW(state.Run(host, [](runs::RunHost&) { throw std::runtime_error("out of memory"); }),
               std::runtime_error);
  EXPECT_FALSE(state.Running());
  EXPECT_TRUE(state.Run(host, [&](runs::RunHost&) { log.push_back("next run"); }));
  EXPECT_EQ("next run", log.end()[-2]);
}

// The moments of a run as its host sees them.
enum class Moment { kRead, kSaveDialog, kPasswordDialog, kPass, kWrite, kMessage };

const char* NameOf(Moment moment) {
  switch (moment) {
    case Moment::kRead:
      return "the read";
    case Moment::kSaveDialog:
      return "the Save dialog";
    case Moment::kPasswordDialog:
      return "the password dialog";
    case Moment::kPass:
      return "the pass";
    case Moment::kWrite:
      return "the write";
    case Moment::kMessage:
      return "a message box";
  }
  return "?";
}

// A window that answers every question of a run as a user does (the target,
// the password, OK on every message) and, at the first instant of the
// chosen moment, is asked to close the program. Its dialog answers even
// when the close went through meanwhile, as one answered at that instant
// would: the guard must not take it.
class UserHost : public runs::RunHost {
 public:
  UserHost(MainState& state, runs::Path target, std::u16string password)
      : state_(state), target_(std::move(target)), password_(std::move(password)) {}

  std::optional<Moment> closeAt;
  std::optional<MainState::Close> answer;
  std::vector<std::string> log;  // the questions and messages that reached the window

  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings&) override {
    log.push_back("Save dialog");
    Interfere(Moment::kSaveDialog);
    return target_;
  }
  std::optional<std::u16string> AskPassword(bool) override {
    log.push_back("password dialog");
    Interfere(Moment::kPasswordDialog);
    return password_;
  }
  PassHost& ShowProgress() override {
    progress_ = test::FakeProgress();
    progress_.onYield = [this](test::FakeProgress&) { Interfere(Moment::kPass); };
    return progress_;
  }
  void UnloadProgress() override {}
  void ShowMain() override {}
  void HideMain() override {}
  void SetProcessing(bool processing) override { passed_ = passed_ || processing; }
  void Message(std::string_view text, MessageStyle) override {
    log.emplace_back(text);
    Interfere(Moment::kMessage);
  }
  void SetBusy(bool busy) override { busy_ = busy; }
  void Yield() override {
    if (busy_) Interfere(passed_ ? Moment::kWrite : Moment::kRead);
  }

 private:
  void Interfere(Moment now) {
    if (closeAt == now && !answer) answer = state_.AskClose();
  }

  MainState& state_;
  runs::Path target_;
  std::u16string password_;
  test::FakeProgress progress_;
  bool busy_ = false, passed_ = false;
};

using CloseRule = test::ScratchFolder;

// One table of moments of both runs: a close is refused while a file is
// read or written and while the pass runs, and the run goes on to its
// usual end; while a dialog or message box waits it goes through, the run
// ends there as if that dialog had been cancelled (no further question, no
// message, nothing written after it), and the program ends once the run
// has returned.
TEST_F(CloseRule, RefusedOnlyWhileDataIsAtStake) {
  // Two pieces to read and to write, so that each yields between them.
  std::string plain((std::size_t{4} << 20) + 4099, '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 131 + (i >> 12));
  const runs::Path source = folder() / "source.bin";
  const runs::Path protectedFile = folder() / "source.bin.zav";
  const runs::Path restored = folder() / "restored.bin";
  Put(source, plain);
  {
    MainState state;
    UserHost host(state, protectedFile, u"pw");
    ASSERT_TRUE(state.Route(source, host));
    ASSERT_EQ((std::vector<std::string>{"Save dialog", "password dialog",
                                        std::string(runs::text::kEncrypted)}),
              host.log);
  }
  const std::string protectedBytes = Get(protectedFile);

  using enum Moment;
  using Close = MainState::Close;
  struct Case {
    bool decrypting;
    Moment moment;
    Close answer;
    std::vector<std::string> log;  // what the window was asked and shown
    bool written;                  // the run's output is there, whole
  };
  const std::string encrypted(runs::text::kEncrypted), decrypted(runs::text::kDecrypted);
  const Case cases[] = {
      {false, kRead, Close::kRefused, {"Save dialog", "password dialog", encrypted}, true},
      {false, kSaveDialog, Close::kAfterRun, {"Save dialog"}, false},
      {false, kPasswordDialog, Close::kAfterRun, {"Save dialog", "password dialog"}, false},
      {false, kPass, Close::kRefused, {"Save dialog", "password dialog", encrypted}, true},
      {false, kWrite, Close::kRefused, {"Save dialog", "password dialog", encrypted}, true},
      {false, kMessage, Close::kAfterRun, {"Save dialog", "password dialog", encrypted}, true},
      {true, kPasswordDialog, Close::kAfterRun, {"password dialog"}, false},
      {true, kRead, Close::kRefused, {"password dialog", decrypted, "Save dialog"}, true},
      {true, kPass, Close::kRefused, {"password dialog", decrypted, "Save dialog"}, true},
      {true, kMessage, Close::kAfterRun, {"password dialog", decrypted}, false},
      {true, kSaveDialog, Close::kAfterRun, {"password dialog", decrypted, "Save dialog"}, false},
      {true, kWrite, Close::kRefused, {"password dialog", decrypted, "Save dialog"}, true},
  };
  for (const Case& c : cases) {
    const std::string row = std::string(c.decrypting ? "restoring" : "protecting") +
                            ", a close during " + NameOf(c.moment);
    SCOPED_TRACE(row);
    const runs::Path& output = c.decrypting ? restored : protectedFile;
    std::filesystem::remove(output);
    MainState state;
    std::vector<std::string> ends;
    state.onEnd = [&] { ends.push_back(state.Running() ? "while running" : "after the run"); };
    UserHost host(state, output, u"pw");
    host.closeAt = c.moment;
    ASSERT_TRUE(state.Route(c.decrypting ? protectedFile : source, host));
    EXPECT_EQ(c.answer, host.answer);
    EXPECT_EQ(c.log, host.log);
    EXPECT_EQ(c.answer == Close::kAfterRun ? std::vector<std::string>{"after the run"}
                                           : std::vector<std::string>{},
              ends);
    EXPECT_EQ(c.written, std::filesystem::exists(output));
    if (c.written) {
      EXPECT_BYTES_EQ(c.decrypting ? plain : protectedBytes, Get(output));
    }
    // The source as it was, and no temporary file anywhere.
    EXPECT_BYTES_EQ(plain, Get(source));
    EXPECT_EQ(1u + (c.decrypting ? 1u : 0u) + (c.written ? 1u : 0u), Entries());
    EXPECT_FALSE(state.Running());
    EXPECT_EQ(Close::kNow, state.AskClose());
  }
}

// A window destroyed by another program: the program ends at once when
// idle; during a run, the run goes on to its end (its file written, its
// message shown) and the program ends after it.
TEST_F(CloseRule, ADestroyedWindowEndsTheProgramAfterTheRun) {
  {
    MainState state;
    int ends = 0;
    state.onEnd = [&] { ++ends; };
    EXPECT_EQ(MainState::Close::kNow, state.WindowDestroyed());
    EXPECT_TRUE(state.WindowGone());
    EXPECT_EQ(0, ends);  // the view ends the program itself
  }
  const runs::Path source = folder() / "a.txt";
  Put(source, "text");
  for (const Moment moment : {Moment::kSaveDialog, Moment::kPasswordDialog, Moment::kPass}) {
    SCOPED_TRACE(NameOf(moment));
    std::filesystem::remove(folder() / "a.txt.zav");
    MainState state;
    int ends = 0;
    state.onEnd = [&] { ++ends; };
    struct DestroyingHost : UserHost {
      using UserHost::UserHost;
      MainState* state = nullptr;
      Moment at{};
      std::optional<MainState::Close> destroyed;
      void Destroy(Moment now) {
        if (now == at && !destroyed) destroyed = state->WindowDestroyed();
      }
      std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings& s) override {
        Destroy(Moment::kSaveDialog);
        return UserHost::AskSaveTarget(s);
      }
      std::optional<std::u16string> AskPassword(bool confirm) override {
        Destroy(Moment::kPasswordDialog);
        return UserHost::AskPassword(confirm);
      }
      PassHost& ShowProgress() override {
        Destroy(Moment::kPass);
        return UserHost::ShowProgress();
      }
    } host(state, folder() / "a.txt.zav", u"pw");
    host.state = &state;
    host.at = moment;
    ASSERT_TRUE(state.Route(source, host));
    EXPECT_EQ(MainState::Close::kAfterRun, host.destroyed);
    EXPECT_EQ((std::vector<std::string>{"Save dialog", "password dialog",
                                        std::string(runs::text::kEncrypted)}),
              host.log);
    EXPECT_TRUE(std::filesystem::exists(folder() / "a.txt.zav"));
    EXPECT_EQ(1, ends);
  }
}

}  // namespace
}  // namespace zav::app
