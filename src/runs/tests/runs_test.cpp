#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "runs/runs.h"
#include "testing/fake_progress.h"
#include "testing/file_size_limit.h"
#include "testing/scratch_folder.h"

namespace zav::runs {
namespace {

namespace fs = std::filesystem;

using test::FakeProgress;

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
  void SetBusy(bool busy) override { log.push_back(busy ? "busy" : "not busy"); }
};

class RunsTest : public test::ScratchFolder {
 protected:
  Path P(const std::string& name) const { return folder() / name; }
  static std::string Golden(const std::string& name) { return TestData(name); }
  static std::string Msg(std::string_view text, Icon icon) {
    return std::string(text) + "/" + std::to_string(static_cast<int>(icon));
  }

  FakeWindow window_;
};

using Log = std::vector<std::string>;

TEST_F(RunsTest, EncryptionInTheOrderOfItsSteps) {
  Put(P("ascii.txt"), Golden("ascii.txt"));
  window_.saveAnswers = {P("out.zav")};
  window_.passwords = {u"correct horse"};
  EncryptFile(P("ascii.txt"), window_);

  const Log expected = {
      "busy",           "not busy", "save",       "yield",
      "password twice", "yield",    "processing", "progress",
      "hide",           "yield",    "show",       "unload",
      "idle",           "busy",     "not busy",   Msg(text::kEncrypted, Icon::kInformation)};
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
  // The wrong password's attempt does not read the payload (no busy cursor),
  // yet shows the same windows as the right one's.
  const Log expected = {
      "password", "yield", "processing", "progress",
      "hide",     "yield", "show",       "unload",
      "idle",     "yield", wrong,        "password",
      "yield",    "busy",  "not busy",   "processing",
      "progress", "hide",  "yield",      "show",
      "unload",   "idle",  "yield",      Msg(text::kDecrypted, Icon::kInformation),
      "save",     "yield", "busy",       "not busy"};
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
  EXPECT_EQ((Log{"busy", "not busy", "save"}), window_.log);
  untouched();

  window_.log.clear();
  window_.saveAnswers = {P("target")};
  window_.passwords = {std::nullopt};
  EncryptFile(P("plain"), window_);
  EXPECT_EQ((Log{"busy", "not busy", "save", "yield", "password twice"}), window_.log);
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
  // Too large for the passes' 32-bit lengths (sparse, so they take no room):
  // refused before the whole file is read, and before the first password.
  Put(P("huge"), "x");
  fs::resize_file(P("huge"), std::uintmax_t{1} << 31);
  Put(P("huge.zav"), Golden("ascii.txt.zav"));
  fs::resize_file(P("huge.zav"), (std::uintmax_t{1} << 31) + 36);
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
      {"folder.zav", true, text::kCannotRead},  {"huge", false, text::kTooLarge},
      {"huge.zav", true, text::kTooLarge},
  };
  for (const auto& c : cases) {
    window_.log.clear();
    c.decrypt ? DecryptFile(P(c.name), window_) : EncryptFile(P(c.name), window_);
    EXPECT_EQ(Log{Msg(c.message, Icon::kExclamation)}, window_.log) << c.name;
  }
  EXPECT_EQ(8u, Entries());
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

TEST_F(RunsTest, FailedWriteKeepsTheOldTargetAndSaysSo) {
  Put(P("target"), "existing target");
  window_.saveAnswers = {P("target")};
  window_.passwords = {u"pw"};
  test::FileSizeLimit limit(100000);
  if (!limit.bytes()) GTEST_SKIP() << "no file size limit in force";
  Put(P("big"), std::string(*limit.bytes(), 'b'));  // its protected file is 36 bytes longer
  EncryptFile(P("big"), window_);
  limit.Lift();
  EXPECT_EQ(Msg(text::kCannotWrite, Icon::kExclamation), window_.log.back());
  EXPECT_EQ("busy", window_.log.end()[-3]);  // the busy cursor is gone again
  EXPECT_EQ("not busy", window_.log.end()[-2]);
  EXPECT_EQ("existing target", Get(P("target")));
  EXPECT_EQ(2u, Entries());
  EXPECT_TRUE(window_.mainVisible);
  EXPECT_FALSE(window_.processing);
}

// What the user is told when a pass has not finished. A pass that fails is
// an error that ends the run: never a stop, never a wrong password that asks
// again (which would ask forever).
TEST(AfterPass, EveryResultThatIsNotDone) {
  struct Case {
    PassResult result;
    bool decrypting;
    std::string_view text;
    Icon icon;
    bool endsRun;
  };
  const Case cases[] = {
      {PassResult::kStopped, false, text::kEncryptStopped, Icon::kInformation, true},
      {PassResult::kStopped, true, text::kDecryptStopped, Icon::kInformation, true},
      {PassResult::kWrongPassword, true, text::kWrongPassword, Icon::kExclamation, false},
      {PassResult::kError, false, text::kPassFailed, Icon::kExclamation, true},
      {PassResult::kError, true, text::kPassFailed, Icon::kExclamation, true},
      {PassResult::kWrongPassword, false, text::kPassFailed, Icon::kExclamation, true},
  };
  for (const auto& c : cases) {
    const PassEnd end = AfterPass(c.result, c.decrypting);
    const auto row =
        std::to_string(static_cast<int>(c.result)) + (c.decrypting ? " decrypting" : "");
    EXPECT_EQ(c.text, end.text) << row;
    EXPECT_EQ(c.icon, end.icon) << row;
    EXPECT_EQ(c.endsRun, end.endsRun) << row;
  }
}
}  // namespace
}  // namespace zav::runs
