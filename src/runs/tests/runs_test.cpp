#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "runs/runs.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace zav::runs {
namespace {

namespace fs = std::filesystem;

// The progress window as the pass sees it; `stopAt` presses the stop button
// during that yield of the pass.
class FakeProgress : public PassHost {
 public:
  bool stop = false;
  int yields = 0;
  int stopAt = 0;
  std::vector<int> bar;
  bool StopCommand() const override { return stop; }
  void SetStopCommand(bool value) override { stop = value; }
  void SetProgressValue(int value) override { bar.push_back(value); }
  void Yield() override {
    if (++yields == stopAt) stop = true;
  }
};

// The window: answers the dialogs from scripts and logs every call in order.
class FakeWindow : public RunHost {
 public:
  std::deque<std::optional<Path>> saveAnswers;
  std::deque<std::optional<std::u16string>> passwords;
  std::vector<SaveSettings> saveSettings;
  std::vector<std::string> log;
  std::deque<int> stopAt;  // per pass: the yield at which stop is pressed (0: never)
  std::vector<FakeProgress> passes;
  bool processing = false;
  bool mainVisible = true;

  std::optional<Path> AskSaveTarget(const SaveSettings& settings) override {
    log.push_back("save");
    saveSettings.push_back(settings);
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  std::optional<std::u16string> AskPassword(bool confirm) override {
    log.push_back(confirm ? "password twice" : "password");
    auto answer = passwords.front();
    passwords.pop_front();
    return answer;
  }
  PassHost& ShowProgress() override {
    log.push_back("progress");
    passes.reserve(8);
    passes.emplace_back();
    if (!stopAt.empty()) {
      passes.back().stopAt = stopAt.front();
      stopAt.pop_front();
    }
    return passes.back();
  }
  void UnloadProgress() override {
    log.push_back(passes.back().stop ? "unload" : "unload refused");
  }
  void ShowMain() override {
    log.push_back("show");
    mainVisible = true;
  }
  void HideMain() override {
    log.push_back("hide");
    mainVisible = false;
  }
  void SetProcessing(bool value) override {
    log.push_back(value ? "processing" : "idle");
    processing = value;
  }
  void Message(std::string_view text, Icon icon) override {
    log.push_back(std::string(text) + "/" + std::to_string(static_cast<int>(icon)));
  }
  void Yield() override { log.push_back("yield"); }
};

class RunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("zav-runs-test-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Path P(const std::string& name) const { return dir_ / name; }
  static void Put(const Path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Golden(const std::string& name) { return Get(Path(ZAV_TEST_DATA_DIR) / name); }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  static std::string Msg(std::string_view text, Icon icon) {
    return std::string(text) + "/" + std::to_string(static_cast<int>(icon));
  }

  Path dir_;
  FakeWindow window_;
};

using Log = std::vector<std::string>;

TEST_F(RunsTest, EncryptionInTheOrderOfItsSteps) {
  Put(P("ascii.txt"), Golden("ascii.txt"));
  window_.saveAnswers = {P("out.zav")};
  window_.passwords = {u"correct horse"};
  EncryptFile(P("ascii.txt"), window_);

  const Log expected = {"save",   "yield",      "password twice",
                        "yield",  "processing", "progress",
                        "hide",   "yield",      "show",
                        "unload", "idle",       Msg(text::kEncrypted, Icon::kInformation)};
  EXPECT_EQ(expected, window_.log);
  EXPECT_EQ(Golden("ascii.txt.zav"), Get(P("out.zav")));

  const SaveSettings& save = window_.saveSettings.at(0);
  EXPECT_EQ("zav", save.defaultExt);
  EXPECT_EQ("ファイル名を指定", save.title);
  EXPECT_EQ(2054, save.flags);
  EXPECT_EQ(P("ascii.txt.zav"), save.fileName);
  EXPECT_EQ("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav", save.filter);
}

TEST_F(RunsTest, DecryptionAsksAgainAfterAWrongPasswordAndSavesLast) {
  Put(P("japanese.txt.ZAV"), Golden("japanese.txt.zav"));
  window_.passwords = {u"wrong", u"秘密のﾊﾟｽﾜｰﾄﾞ"};
  window_.saveAnswers = {P("restored")};
  DecryptFile(P("japanese.txt.ZAV"), window_);

  const std::string wrong = Msg(text::kWrongPassword, Icon::kExclamation);
  const Log expected = {"password",   "yield",
                        "processing", "progress",
                        "hide",       "yield",
                        "show",       "unload",
                        "idle",       "yield",
                        wrong,        "password",
                        "yield",      "processing",
                        "progress",   "hide",
                        "yield",      "show",
                        "unload",     "idle",
                        "yield",      Msg(text::kDecrypted, Icon::kInformation),
                        "save",       "yield"};
  EXPECT_EQ(expected, window_.log);
  EXPECT_EQ(Golden("japanese.txt"), Get(P("restored")));
  EXPECT_EQ(2u, window_.passes.size());  // each attempt a fresh progress window

  const SaveSettings& save = window_.saveSettings.at(0);
  EXPECT_EQ("", save.defaultExt);
  EXPECT_EQ(P("japanese.txt"), save.fileName);  // the last four characters cut, whatever case
  EXPECT_EQ("すべてのﾌｧｲﾙ (*.*)|*.*", save.filter);
}

TEST_F(RunsTest, CancelledDialogsWriteNothing) {
  Put(P("plain"), "data");
  Put(P("target"), "existing target");
  Put(P("good.zav"), Golden("ascii.txt.zav"));
  const auto untouched = [&] {
    EXPECT_EQ("existing target", Get(P("target")));
    EXPECT_EQ(3u, Entries());
    EXPECT_FALSE(window_.processing);
  };

  window_.saveAnswers = {std::nullopt};
  EncryptFile(P("plain"), window_);
  EXPECT_EQ(Log{"save"}, window_.log);
  untouched();

  window_.log.clear();
  window_.saveAnswers = {P("target")};
  window_.passwords = {std::nullopt};
  EncryptFile(P("plain"), window_);
  EXPECT_EQ((Log{"save", "yield", "password twice"}), window_.log);
  untouched();

  window_.log.clear();
  window_.passwords = {u"x", std::nullopt};  // a later attempt
  DecryptFile(P("good.zav"), window_);
  EXPECT_EQ("password", window_.log.back());
  untouched();

  window_.log.clear();
  window_.passwords = {u"correct horse"};
  window_.saveAnswers = {std::nullopt};  // after the completion message
  DecryptFile(P("good.zav"), window_);
  EXPECT_EQ("save", window_.log.back());
  untouched();
}

TEST_F(RunsTest, StopWritesNothingAndBringsTheWindowBack) {
  Put(P("big"), std::string(35000, 'b'));
  Put(P("target"), "existing target");
  window_.saveAnswers = {P("target")};
  window_.passwords = {u"pw"};
  window_.stopAt = {2};  // during the yield after the first chunk
  EncryptFile(P("big"), window_);
  EXPECT_EQ(Msg(text::kEncryptStopped, Icon::kInformation), window_.log.back());
  EXPECT_EQ("existing target", Get(P("target")));
  EXPECT_TRUE(window_.mainVisible);
  EXPECT_FALSE(window_.processing);

  window_.log.clear();
  window_.saveAnswers = {P("big.zav")};
  window_.passwords = {u"pw"};
  EncryptFile(P("big"), window_);
  window_.log.clear();
  window_.passwords = {u"pw"};
  window_.stopAt = {3};
  DecryptFile(P("big.zav"), window_);
  EXPECT_EQ(Msg(text::kDecryptStopped, Icon::kInformation), window_.log.back());
  EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), "save"), 0);
  EXPECT_EQ(3u, Entries());
}

TEST_F(RunsTest, FilesRefusedBeforeAnyDialog) {
  Put(P("empty"), "");
  Put(P("empty.zav"), "");
  Put(P("v2.zav"), std::string("\x02\x00", 2) + Golden("ascii.txt.zav").substr(2));
  Put(P("short.zav"), Golden("one-byte.txt.zav").substr(0, 36));
  Put(P("tiny.zav"), "\x01");
  fs::create_directories(P("folder.zav"));
  struct Case {
    const char* name;
    bool decrypt;
    std::string_view message;
  };
  const Case cases[] = {
      {"empty", false, text::kEmpty},           {"empty.zav", true, text::kEmpty},
      {"v2.zav", true, text::kUnsupported},     {"short.zav", true, text::kUnsupported},
      {"tiny.zav", true, text::kUnsupported},   {"missing", false, text::kCannotRead},
      {"missing.zav", true, text::kCannotRead}, {"folder.zav", false, text::kCannotRead},
      {"folder.zav", true, text::kCannotRead},
  };
  for (const auto& c : cases) {
    window_.log.clear();
    c.decrypt ? DecryptFile(P(c.name), window_) : EncryptFile(P(c.name), window_);
    EXPECT_EQ(Log{Msg(c.message, Icon::kExclamation)}, window_.log) << c.name;
  }
  EXPECT_EQ(6u, Entries());
}

TEST_F(RunsTest, AlteredLengthFieldIsAlwaysAWrongPassword) {
  std::string file = Golden("ascii.txt.zav");
  file[2] = '\x00';
  Put(P("bad.zav"), file);
  window_.passwords = {u"correct horse", u"", std::nullopt};
  DecryptFile(P("bad.zav"), window_);
  const std::string wrong = Msg(text::kWrongPassword, Icon::kExclamation);
  EXPECT_EQ((Log{"password", "yield", wrong, "password", "yield", wrong, "password"}), window_.log);
  EXPECT_TRUE(window_.passes.empty());
}

TEST_F(RunsTest, TargetsReplacedWhole) {
  // The source chosen as its own target, then an existing longer target.
  Put(P("one"), "Z");
  window_.saveAnswers = {P("one")};
  window_.passwords = {u"a"};
  EncryptFile(P("one"), window_);
  EXPECT_EQ(Golden("one-byte.txt.zav"), Get(P("one")));

  Put(P("long"), std::string(5000, 'L'));
  window_.passwords = {u"a"};
  window_.saveAnswers = {P("long")};
  DecryptFile(P("one"), window_);
  EXPECT_EQ("Z", Get(P("long")));
  EXPECT_EQ(2u, Entries());
}

#ifndef _WIN32
TEST_F(RunsTest, FailedWriteKeepsTheOldTargetAndSaysSo) {
  Put(P("big"), std::string(300000, 'b'));
  Put(P("target"), "existing target");
  window_.saveAnswers = {P("target")};
  window_.passwords = {u"pw"};
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  EncryptFile(P("big"), window_);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(Msg(text::kCannotWrite, Icon::kExclamation), window_.log.back());
  EXPECT_EQ("existing target", Get(P("target")));
  EXPECT_EQ(2u, Entries());
  EXPECT_TRUE(window_.mainVisible);
  EXPECT_FALSE(window_.processing);
}
#endif

}  // namespace
}  // namespace zav::runs
