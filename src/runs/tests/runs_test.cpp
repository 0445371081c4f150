#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>

#include "digest/codepage.h"
#include "digest/md5.h"
#include "failing_allocations.h"
#include "format/stream.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "runs/runs.h"
#include "testing/bytes.h"
#include "testing/fake_progress.h"
#include "testing/file_size_limit.h"
#include "testing/golden.h"
#include "testing/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
    const test::AllocationsSpared spared;
    log.push_back("save");
    saveSettings.push_back(settings);
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  std::optional<std::u16string> AskPassword(bool confirm) override {
    const test::AllocationsSpared spared;
    log.push_back(confirm ? "password twice" : "password");
    auto answer = passwords.front();
    passwords.pop_front();
    return answer;
  }
  PassHost& ShowProgress() override {
    const test::AllocationsSpared spared;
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
    const test::AllocationsSpared spared;
    log.push_back(passes.back().stop ? "unload" : "unload refused");
  }
  void ShowMain() override {
    const test::AllocationsSpared spared;
    log.push_back("show");
    mainVisible = true;
  }
  void HideMain() override {
    const test::AllocationsSpared spared;
    log.push_back("hide");
    mainVisible = false;
  }
  void SetProcessing(bool value) override {
    const test::AllocationsSpared spared;
    log.push_back(value ? "processing" : "idle");
    processing = value;
  }
  void Message(std::string_view text, MessageStyle style) override {
    const test::AllocationsSpared spared;
    log.push_back(std::string(text) + "/" + std::to_string(static_cast<int>(style)));
  }
  void Yield() override {
    const test::AllocationsSpared spared;
    log.push_back("yield");
  }
  void SetBusy(bool busy) override {
    const test::AllocationsSpared spared;
    log.push_back(busy ? "busy" : "not busy");
    if (busy && onBusy) onBusy();
  }
  std::function<void()> onBusy;  // just before a whole file is read or written
};

// Every text of the runs as the design gives it, written out here once: the
// other tests, the windows' included, take them from text::, so that a
// change of a text is one line there and one here. The messages' full-width
// kana and the filters' half-width katakana are the design's.
TEST(Texts, AsTheDesignGivesThem) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {text::kEmpty, "ファイルサイズが0です。"},
      {text::kUnsupported, "未対応のファイル形式です。"},
      {text::kWrongPassword, "パスワードが不正です。"},
      {text::kEncrypted, "暗号化が完了しました。"},
      {text::kEncryptStopped, "暗号化を中断しました。"},
      {text::kDecrypted, "復号が完了しました。"},
      {text::kDecryptStopped, "復号を中断しました。"},
      {text::kSaveTitle, "ファイル名を指定"},
      {text::kZavFilter, "ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav"},
      {text::kAllFilter, "すべてのﾌｧｲﾙ (*.*)|*.*"},
      {text::kCannotRead, "ファイルを読み込めません。"},
      {text::kCannotWrite, "ファイルを書き込めません。"},
      {text::kTooLarge, "ファイルサイズが大きすぎます。"},
      {text::kPassFailed, "処理中にエラーが発生しました。"},
  };
  for (const auto& [text, design] : texts) EXPECT_EQ(design, text);
}

class RunsTest : public test::ScratchFolder {
 protected:
  Path P(const std::string& name) const { return folder() / name; }
  static std::string Golden(const std::string& name) { return TestData(name); }
  static std::string Msg(std::string_view text, MessageStyle style) {
    return std::string(text) + "/" + std::to_string(static_cast<int>(style));
  }

  FakeWindow window_;
};

using Log = std::vector<std::string>;

TEST_F(RunsTest, EncryptionInTheOrderOfItsSteps) {
  Put(P("ascii.txt"), Golden("ascii.txt"));
  window_.saveAnswers = {P("out.zav")};
  window_.passwords = {u"correct horse"};
  EncryptFile(P("ascii.txt"), window_);

  const Log expected = {"busy",           "not busy",
                        "save",           "yield",
                        "password twice", "yield",
                        "processing",     "progress",
                        "hide",           "yield",
                        "show",           "unload",
                        "idle",           "busy",
                        "not busy",       Msg(text::kEncrypted, MessageStyle::kInformation)};
  EXPECT_EQ(expected, window_.log);
  EXPECT_BYTES_EQ(Golden("ascii.txt.zav"), Get(P("out.zav")));

  const SaveSettings& save = window_.saveSettings.at(0);
  EXPECT_EQ("zav", save.defaultExt);
  EXPECT_EQ(text::kSaveTitle, save.title);
  EXPECT_EQ(2054, save.flags);
  EXPECT_EQ(P("ascii.txt.zav"), save.fileName);
  EXPECT_EQ(text::kZavFilter, save.filter);
}

TEST_F(RunsTest, DecryptionAsksAgainAfterAWrongPasswordAndSavesLast) {
  Put(P("japanese.txt.ZAV"), Golden("japanese.txt.zav"));
  window_.passwords = {u"wrong", u"秘密のﾊﾟｽﾜｰﾄﾞ"};
  window_.saveAnswers = {P("restored")};
  DecryptFile(P("japanese.txt.ZAV"), window_);

  const std::string wrong = Msg(text::kWrongPassword, MessageStyle::kExclamation);
  // The wrong password's attempt does not read the payload (no busy cursor),
  // yet shows the same windows as the right one's.
  const Log expected = {
      "password", "yield", "processing", "progress",
      "hide",     "yield", "show",       "unload",
      "idle",     "yield", wrong,        "password",
      "yield",    "busy",  "not busy",   "processing",
      "progress", "hide",  "yield",      "show",
      "unload",   "idle",  "yield",      Msg(text::kDecrypted, MessageStyle::kInformation),
      "save",     "yield", "busy",       "not busy"};
  EXPECT_EQ(expected, window_.log);
  EXPECT_BYTES_EQ(Golden("japanese.txt"), Get(P("restored")));
  EXPECT_EQ(2u, window_.passes.size());  // each attempt a fresh progress window

  const SaveSettings& save = window_.saveSettings.at(0);
  EXPECT_EQ("", save.defaultExt);
  EXPECT_EQ(P("japanese.txt"), save.fileName);  // the last four characters cut, whatever case
  EXPECT_EQ(text::kAllFilter, save.filter);
}

// Every golden file with each password that opens it: the check block
// chooses the password's key text, so one pass, behind one progress window,
// restores it. Where this run's protecting rule makes the file, an
// encryption writes its bytes.
TEST_F(RunsTest, EveryGoldenFileInOnePass) {
  for (const test::GoldenFile& golden : test::GoldenFiles()) {
    Put(P("g.zav"), golden.Protected());
    for (const std::string& opener : golden.Openers()) {
      window_ = FakeWindow();
      window_.passwords = {Utf8ToUtf16(opener)};
      window_.saveAnswers = {P("restored")};
      DecryptFile(P("g.zav"), window_);
      EXPECT_EQ(1, std::count(window_.log.begin(), window_.log.end(), "progress"))
          << golden.name << " " << opener;
      EXPECT_BYTES_EQ(golden.Plain(), Get(P("restored"))) << golden.name << " " << opener;
    }
    if (!golden.ProtectedHere()) continue;
    Put(P("g.txt"), golden.Plain());
    window_ = FakeWindow();
    window_.passwords = {golden.Password16()};
    window_.saveAnswers = {P("made.zav")};
    EncryptFile(P("g.txt"), window_);
    EXPECT_BYTES_EQ(golden.Protected(), Get(P("made.zav"))) << golden.name;
  }
}

// The password dialog refuses a password with a character that has no code
// here; should one come through, the run ends with an error and writes
// nothing.
TEST_F(RunsTest, APasswordWithoutKeyTextProtectsNothing) {
  Put(P("plain"), "data");
  window_.saveAnswers = {P("out.zav")};
  window_.passwords = {u"key\U0001F511"};
  EncryptFile(P("plain"), window_);
  const Log expected = {"busy",           "not busy",
                        "save",           "yield",
                        "password twice", "yield",
                        "processing",     "progress",
                        "hide",           "yield",
                        "show",           "unload",
                        "idle",           Msg(text::kPassFailed, MessageStyle::kExclamation)};
  EXPECT_EQ(expected, window_.log);
  EXPECT_EQ(1u, Entries());
}

TEST_F(RunsTest, CancelledDialogsWriteNothing) {
  Put(P("plain"), "data");
  Put(P("target"), "existing target");
  Put(P("good.zav"), Golden("ascii.txt.zav"));
  const auto untouched = [&] {
    EXPECT_BYTES_EQ("existing target", Get(P("target")));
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
  EXPECT_EQ(Msg(text::kEncryptStopped, MessageStyle::kInformation), window_.log.back());
  EXPECT_BYTES_EQ("existing target", Get(P("target")));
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
  EXPECT_EQ(Msg(text::kDecryptStopped, MessageStyle::kInformation), window_.log.back());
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
    EXPECT_EQ(Log{Msg(c.message, MessageStyle::kExclamation)}, window_.log) << c.name;
  }
  EXPECT_EQ(8u, Entries());
}

TEST_F(RunsTest, AlteredLengthFieldIsAlwaysAWrongPassword) {
  std::string file = Golden("ascii.txt.zav");
  file[2] = '\x00';
  Put(P("bad.zav"), file);
  window_.passwords = {u"correct horse", u"", std::nullopt};
  DecryptFile(P("bad.zav"), window_);
  const std::string wrong = Msg(text::kWrongPassword, MessageStyle::kExclamation);
  EXPECT_EQ((Log{"password", "yield", wrong, "password", "yield", wrong, "password"}), window_.log);
  EXPECT_TRUE(window_.passes.empty());
}

TEST_F(RunsTest, TargetsReplacedWhole) {
  // The source chosen as its own target, then an existing longer target.
  Put(P("one"), "Z");
  window_.saveAnswers = {P("one")};
  window_.passwords = {u"a"};
  EncryptFile(P("one"), window_);
  EXPECT_BYTES_EQ(Golden("one-byte.txt.zav"), Get(P("one")));

  Put(P("long"), std::string(5000, 'L'));
  window_.passwords = {u"a"};
  window_.saveAnswers = {P("long")};
  DecryptFile(P("one"), window_);
  EXPECT_BYTES_EQ("Z", Get(P("long")));
  EXPECT_EQ(2u, Entries());
}

// A file large enough for the reads on several threads and the write past
// the page cache: the protected file has the bytes the streamed writer
// gives, the prefix in front of the payload, and it comes back whole.
TEST_F(RunsTest, LargeFilesHaveTheStreamedBytesAndComeBack) {
  std::string plain(platform::kParallelReadMinimum + 4099, '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<char>((i * 131) ^ (i >> 12));
  }
  Put(P("large"), plain);
  window_.saveAnswers = {P("large.zav"), P("restored")};
  window_.passwords = {u"pw", u"pw"};
  EncryptFile(P("large"), window_);
  ASSERT_EQ(Msg(text::kEncrypted, MessageStyle::kInformation), window_.log.back());

  class Source : public format::ByteSource {
   public:
    explicit Source(const std::string& bytes) : rest_(bytes) {}
    std::int64_t Read(std::span<std::uint8_t> buffer) override {
      const std::size_t n = std::min(buffer.size(), rest_.size());
      std::copy_n(rest_.begin(), n, buffer.begin());
      rest_.remove_prefix(n);
      return static_cast<std::int64_t>(n);
    }

   private:
    std::string_view rest_;
  };
  class Sink : public format::ByteSink {
   public:
    bool Write(std::span<const std::uint8_t> bytes) override {
      bytes_.append(bytes.begin(), bytes.end());
      return true;
    }
    std::string bytes_;
  };
  Source source(plain);
  Sink streamed;
  ASSERT_EQ(format::Result::kOk,
            format::WriteProtected(source, plain.size(), streamed, KeyText(u"pw")));
  // In one read: Get's characters one by one take seconds for this size.
  const auto whole = [](const Path& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  EXPECT_BYTES_EQ(streamed.bytes_, whole(P("large.zav")));

  DecryptFile(P("large.zav"), window_);
  EXPECT_BYTES_EQ(plain, whole(P("restored")));
}

// A source that another program writes to while the run reads it (after
// its length was taken, before its bytes are all read) is not protected or
// restored from bytes it never held at once.
TEST_F(RunsTest, SourceChangedWhileReadIsNotRead) {
  Put(P("plain"), std::string(300000, 'p'));
  window_.saveAnswers = {P("plain.zav")};
  window_.passwords = {u"pw"};
  EncryptFile(P("plain"), window_);
  const std::string protectedBytes = Get(P("plain.zav"));
  struct Case {
    const char* what;
    bool decrypt;
    std::uintmax_t length;  // the source's while it is read
  };
  const Case cases[] = {
      {"source grown", false, 450000},
      {"source cut", false, 100000},
      {"protected file grown", true, 450000},
  };
  for (const auto& c : cases) {
    Put(P("plain"), std::string(300000, 'p'));
    Put(P("plain.zav"), protectedBytes);
    const Path source = c.decrypt ? P("plain.zav") : P("plain");
    window_ = FakeWindow();
    window_.saveAnswers = {P("target")};
    window_.passwords = {u"pw"};
    window_.onBusy = [&] {
      fs::resize_file(source, c.length);
      window_.onBusy = nullptr;
    };
    c.decrypt ? DecryptFile(source, window_) : EncryptFile(source, window_);
    EXPECT_EQ(Msg(text::kCannotRead, MessageStyle::kExclamation), window_.log.back()) << c.what;
    EXPECT_FALSE(fs::exists(P("target"))) << c.what;
  }
}

// A whole file is read and written in pieces with the window's yield
// between them (and the busy window around them), so that it answers.
TEST_F(RunsTest, LongReadsAndWritesYieldBetweenTheirPieces) {
  const std::size_t size = 2 * platform::kPieceSize + 1;  // three pieces
  Put(P("large"), std::string(size, 'L'));
  window_.saveAnswers = {P("large.zav"), P("restored")};
  window_.passwords = {u"pw", u"pw"};
  EncryptFile(P("large"), window_);
  DecryptFile(P("large.zav"), window_);
  // Each stretch of busy window: the yields within it.
  std::vector<int> yields;
  for (auto at = window_.log.begin(); at != window_.log.end(); ++at) {
    if (*at != "busy") continue;
    const auto end = std::find(at, window_.log.end(), "not busy");
    yields.push_back(static_cast<int>(std::count(at, end, "yield")));
    at = end;
  }
  // Encryption: the read (3 pieces), the write (3 and the prefix); decryption:
  // the payload read, the write.
  EXPECT_EQ((std::vector<int>{2, 2, 2, 2}), yields);
  const std::string decrypted = Msg(text::kDecrypted, MessageStyle::kInformation);
  EXPECT_NE(window_.log.end(), std::find(window_.log.begin(), window_.log.end(), decrypted));
  EXPECT_BYTES_EQ(std::string(size, 'L'), Get(P("restored")));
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
  EXPECT_EQ(Msg(text::kCannotWrite, MessageStyle::kExclamation), window_.log.back());
  EXPECT_EQ("busy", window_.log.end()[-3]);  // the busy cursor is gone again
  EXPECT_EQ("not busy", window_.log.end()[-2]);
  EXPECT_BYTES_EQ("existing target", Get(P("target")));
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
    MessageStyle style;
    bool endsRun;
  };
  const Case cases[] = {
      {PassResult::kStopped, false, text::kEncryptStopped, MessageStyle::kInformation, true},
      {PassResult::kStopped, true, text::kDecryptStopped, MessageStyle::kInformation, true},
      {PassResult::kWrongPassword, true, text::kWrongPassword, MessageStyle::kExclamation, false},
      {PassResult::kError, false, text::kPassFailed, MessageStyle::kExclamation, true},
      {PassResult::kError, true, text::kPassFailed, MessageStyle::kExclamation, true},
      {PassResult::kWrongPassword, false, text::kPassFailed, MessageStyle::kExclamation, true},
  };
  for (const auto& c : cases) {
    const PassEnd end = AfterPass(c.result, c.decrypting);
    const auto row =
        std::to_string(static_cast<int>(c.result)) + (c.decrypting ? " decrypting" : "");
    EXPECT_EQ(c.text, end.text) << row;
    EXPECT_EQ(c.style, end.style) << row;
    EXPECT_EQ(c.endsRun, end.endsRun) << row;
  }
}
TEST_F(RunsTest, FailureOfEveryIoCallKeepsTheOldTargetAndSaysSo) {
  Put(P("src"), std::string(300000, 's'));
  window_.saveAnswers = {P("src.zav")};
  window_.passwords = {u"pw"};
  EncryptFile(P("src"), window_);
  ASSERT_EQ(Msg(text::kEncrypted, MessageStyle::kInformation), window_.log.back());
  const std::string protectedBytes = Get(P("src.zav"));
  const std::string plain = Get(P("src"));
  struct Sweep {
    const char* what;
    std::function<void()> run;
    std::string expected;  // the new content
  };
  const Sweep sweeps[] = {
      {"encrypt", [&] { EncryptFile(P("src"), window_); }, protectedBytes},
      {"decrypt", [&] { DecryptFile(P("src.zav"), window_); }, plain},
  };
  const std::string cannotRead = Msg(text::kCannotRead, MessageStyle::kExclamation);
  const std::string cannotWrite = Msg(text::kCannotWrite, MessageStyle::kExclamation);
  int swept = 0;
  for (const auto& sweep : sweeps) {
    std::string failed;
    const auto runOnce = [&](std::int64_t failAt) {
      Put(P("old"), "the old target");
      window_ = FakeWindow();
      window_.saveAnswers = {P("old")};
      window_.passwords = {u"pw"};
      platform::fault::FailCall(failAt);
      sweep.run();
      const std::int64_t calls = platform::fault::CallsMade();
      failed = platform::fault::FailedCall();
      platform::fault::FailCall(0);
      return calls;
    };
    const std::int64_t calls = runOnce(0);
    ASSERT_BYTES_EQ(sweep.expected, Get(P("old"))) << sweep.what;
    ASSERT_GT(calls, 5);
    for (std::int64_t n = 1; n <= calls; ++n, ++swept) {
      runOnce(n);
      SCOPED_TRACE(std::string(sweep.what) + ": call " + std::to_string(n) + " (" + failed + ")");
      ASSERT_FALSE(failed.empty());
      const std::string& last = window_.log.back();
      EXPECT_TRUE(last == cannotRead || last == cannotWrite) << last;
      const bool afterRename = failed == "open folder to flush" || failed == "fsync folder";
      EXPECT_BYTES_EQ(afterRename ? sweep.expected : "the old target", Get(P("old")));
      EXPECT_EQ(3u, Entries());  // src, src.zav and old: no temporary file
      EXPECT_TRUE(window_.mainVisible);
      EXPECT_FALSE(window_.processing);
    }
  }
  std::printf("[ swept    ] %d failure points of the window's runs\n", swept);
}

#ifdef _WIN32
// The window replaces a link at its target, and a file that a cloud service
// keeps on demand, but no junction. Wine cannot make reparse points: the
// target pretends to be one.
TEST_F(RunsTest, ReparsePointsAtTheTarget) {
  Put(P("plain"), "data");
  const std::string encrypted = Msg(text::kEncrypted, MessageStyle::kInformation);
  const std::string cannotWrite = Msg(text::kCannotWrite, MessageStyle::kExclamation);
  struct Case {
    const char* name;
    std::uint32_t tag;
    bool folder;
    std::string message;
  };
  const Case cases[] = {
      {"link", 0xA000000C, false, encrypted},
      {"cloud", 0x9000001A, false, encrypted},
      {"junction", 0xA0000003, true, cannotWrite},
  };
  for (const auto& c : cases) {
    if (c.folder) {
      fs::create_directories(P(c.name));
    } else {
      Put(P(c.name), "old");
    }
    platform::fault::PretendReparseTag(P(c.name), c.tag);
    window_ = FakeWindow();
    window_.saveAnswers = {P(c.name)};
    window_.passwords = {u"pw"};
    EncryptFile(P("plain"), window_);
    platform::fault::PretendReparseTag(P(c.name), 0);
    EXPECT_EQ(c.message, window_.log.back()) << c.name;
  }
  EXPECT_EQ(40u, Get(P("link")).size());
  EXPECT_EQ(40u, Get(P("cloud")).size());
  EXPECT_TRUE(fs::is_directory(P("junction")));
  EXPECT_EQ(4u, Entries());
}
#endif

// Memory that runs out anywhere in a run ends it with the message of a file
// too large to hold, the window back as it was and nothing written, never in
// a crash.
TEST_F(RunsTest, FailedAllocationsEndTheRunWithTooLarge) {
  Put(P("src"), std::string(30000, 's'));
  window_.saveAnswers = {P("src.zav")};
  window_.passwords = {u"pw"};
  EncryptFile(P("src"), window_);
  ASSERT_EQ(Msg(text::kEncrypted, MessageStyle::kInformation), window_.log.back());
  const std::string tooLarge = Msg(text::kTooLarge, MessageStyle::kExclamation);
  struct Sweep {
    const char* what;
    std::function<void()> run;
  };
  // Named before, so that only the run's own allocations count.
  const Path source = P("src"), protectedFile = P("src.zav");
  const Sweep sweeps[] = {
      {"encrypt", [&] { EncryptFile(source, window_); }},
      {"decrypt", [&] { DecryptFile(protectedFile, window_); }},
  };
  int swept = 0;
  for (const auto& sweep : sweeps) {
    const auto runOnce = [&](std::int64_t failFrom) {
      Put(P("old"), "the old target");
      window_ = FakeWindow();
      window_.saveAnswers = {P("old")};
      window_.passwords = {u"pw"};
      test::StartFailingAllocations(failFrom);
      sweep.run();
      return test::StopFailingAllocations();
    };
    const std::int64_t allocations = runOnce(0);
    ASSERT_GT(allocations, 3) << sweep.what;
    for (std::int64_t n = 1; n <= allocations; ++n, ++swept) {
      runOnce(n);
      SCOPED_TRACE(std::string(sweep.what) + ": allocation " + std::to_string(n));
      EXPECT_EQ(tooLarge, window_.log.back());
      EXPECT_BYTES_EQ("the old target", Get(P("old")));
      EXPECT_EQ(3u, Entries());  // src, src.zav and old: no temporary file
      EXPECT_TRUE(window_.mainVisible);
      EXPECT_FALSE(window_.processing);
      EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), "busy"),
                std::count(window_.log.begin(), window_.log.end(), "not busy"));
      EXPECT_EQ(0, std::count(window_.log.begin(), window_.log.end(), "unload refused"));
    }
  }
  std::printf("[ swept    ] %d allocations of the window's runs\n", swept);
}

#ifndef _WIN32
// A control group's limit counts: a file that it leaves no room for is too
// large before it is read, and before any dialog.
TEST_F(RunsTest, FilesTheControlGroupCannotHoldAreRefusedBeforeTheyAreRead) {
  Put(P("plain"), "data");
  Put(P("plain.zav"), Golden("ascii.txt.zav"));
  const Path root = P("root");
  for (const auto& [name, content] :
       {std::pair<std::string, std::string>{"proc/self/cgroup", "0::/app\n"},
        {"sys/fs/cgroup/app/memory.max", "100000000"},
        {"sys/fs/cgroup/app/memory.current", "90000000"}}) {
    fs::create_directories((root / name).parent_path());
    Put(root / name, content);
  }
  platform::fault::ReadSystemFilesFrom(root.native());
  EncryptFile(P("plain"), window_);
  DecryptFile(P("plain.zav"), window_);
  platform::fault::ReadSystemFilesFrom("");
  const std::string tooLarge = Msg(text::kTooLarge, MessageStyle::kExclamation);
  EXPECT_EQ((Log{tooLarge, tooLarge}), window_.log);
}

TEST_F(RunsTest, OnlyRegularFilesAreReadOrReplaced) {
  Put(P("plain"), "data");
  Put(P("plain.zav"), Golden("ascii.txt.zav"));
  ASSERT_EQ(0, ::mkfifo(P("fifo").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo(P("fifo.zav").c_str(), 0600));
  fs::create_symlink(P("plain.zav"), P("link"));
  fs::create_symlink(P("nowhere"), P("dangling"));
  const std::string cannotRead = Msg(text::kCannotRead, MessageStyle::kExclamation);
  const std::string cannotWrite = Msg(text::kCannotWrite, MessageStyle::kExclamation);
  const std::string encrypted = Msg(text::kEncrypted, MessageStyle::kInformation);
  struct Case {
    const char* what;
    bool decrypt;
    Path source;
    std::optional<Path> target;  // none: refused before the Save dialog
    std::string message;
  };
  const Case cases[] = {
      {"FIFO as source", false, P("fifo"), std::nullopt, cannotRead},
      {"FIFO as protected file", true, P("fifo.zav"), std::nullopt, cannotRead},
      {"device as source", false, "/dev/zero", std::nullopt, cannotRead},
      {"system file as source", false, "/proc/self/status", std::nullopt, cannotRead},
      {"FIFO as target", false, P("plain"), P("fifo"), cannotWrite},
      // A link is replaced by the new file, as deleting it and writing anew does.
      {"link as target", false, P("plain"), P("link"), encrypted},
      {"dangling link as target", true, P("plain.zav"), P("dangling"), ""},
  };
  for (const auto& c : cases) {
    window_ = FakeWindow();
    if (c.target) window_.saveAnswers = {*c.target};
    window_.passwords = {u"correct horse"};
    c.decrypt ? DecryptFile(c.source, window_) : EncryptFile(c.source, window_);
    if (c.message.empty()) {  // a decryption's last step is the write, without a message
      EXPECT_EQ("not busy", window_.log.back()) << c.what;
    } else {
      EXPECT_EQ(c.message, window_.log.back()) << c.what;
    }
  }
  EXPECT_BYTES_EQ(Golden("ascii.txt.zav"), Get(P("plain.zav")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(P("link"))));
  EXPECT_EQ(36u + 4u, Get(P("link")).size());  // "data" protected
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(P("dangling"))));
  EXPECT_BYTES_EQ(Golden("ascii.txt"), Get(P("dangling")));
  EXPECT_FALSE(fs::exists(P("nowhere")));
  EXPECT_TRUE(fs::is_fifo(P("fifo")));
  EXPECT_EQ(6u, Entries());
}

TEST_F(RunsTest, TargetsTakeTheSourcesModeAndReplacedOnesKeepTheirs) {
  const mode_t savedMask = ::umask(022);
  Put(P("private"), "secret");
  ::chmod(P("private").c_str(), 0600);
  window_.saveAnswers = {P("private.zav")};
  window_.passwords = {u"pw"};
  EncryptFile(P("private"), window_);
  window_.saveAnswers = {P("restored")};
  window_.passwords = {u"pw"};
  DecryptFile(P("private.zav"), window_);
  Put(P("shared"), "old");
  ::chmod(P("shared").c_str(), 0664);
  window_.saveAnswers = {P("shared")};
  window_.passwords = {u"pw"};
  DecryptFile(P("private.zav"), window_);
  ::umask(savedMask);
  const auto mode = [&](const char* name) {
    struct stat st {};
    return ::stat(P(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  EXPECT_EQ(0600u, mode("private.zav"));
  EXPECT_EQ(0600u, mode("restored"));
  EXPECT_EQ(0664u, mode("shared"));
  EXPECT_BYTES_EQ("secret", Get(P("shared")));
}
#endif

}  // namespace
}  // namespace zav::runs
