// Every state that a power loss at any instant of the window's runs can
// leave, checked against what the user trusts the tool with: the source is
// never lost, a target is old or new but never torn, and a run after the
// reboot succeeds. ZAV_CRASH_LONG=1 explores more sizes and deeper.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/direct_write.h"
#include "platform/file.h"
#include "runs/runs.h"
#include "scripted_window.h"
#include "testing/crash_check.h"
#include "testing/scratch_folder.h"

namespace zav::runs {
namespace {

namespace fs = std::filesystem;
using test::crash::Bytes;

// Runs one protection or restoration in `folder`: what went wrong, or nothing.
std::string RunInWindow(const Path& folder, bool decrypt, const Path& source, const Path& target) {
  test::ScriptedWindow window;
  window.saveAnswers = {folder / target};
  window.passwords = {u"電源断"};
  if (decrypt) {
    DecryptFile(folder / source, window);
  } else {
    EncryptFile(folder / source, window);
  }
  const std::string done(decrypt ? text::kDecrypted : text::kEncrypted);
  if (window.messages == std::vector<std::string>{done}) return {};
  std::string told;
  for (const std::string& message : window.messages) told += message + " ";
  return "the window said " + told;
}

struct Kind {
  const char* what;
  bool decrypt;
  bool existing;    // the target stands there already
  bool ontoItself;  // the Save dialog names the source
};
constexpr Kind kKinds[] = {
    {"protect to a new name", false, false, false},
    {"protect over an existing file", false, true, false},
    {"restore to a new name", true, false, false},
    {"restore over an existing file", true, true, false},
    {"protect a file onto itself", false, false, true},
};

// Sizes of the output: the smallest, past one 4 KiB block, around a piece
// between two yields, past the first write-back, and where the bytes start
// to go past the page cache.
std::vector<std::size_t> OutputSizes() {
  constexpr std::size_t kWritebackStep = std::size_t{8} << 20;
  std::vector<std::size_t> sizes = {37, 4097, platform::kPieceSize + 1, kWritebackStep + 1,
                                    platform::detail::kDirectWriteMinimum};
  if (test::crash::LongExploration()) {
    sizes.insert(sizes.end(), {4096, platform::kPieceSize, kWritebackStep,
                               platform::detail::kDirectWriteMinimum - 1,
                               platform::detail::kDirectWriteMinimum + 4097});
  }
  return sizes;
}

class RunsCrashTest : public test::ScratchFolder {
 protected:
  // The protected form of `plain`, as an encryption in the window makes it.
  Bytes Protected(const Bytes& plain) {
    return test::crash::OutputOfOneRun(
        folder() / "protect", {{"plain", plain}},
        [](const Path& at) { return RunInWindow(at, false, "plain", "plain.zav"); }, "plain.zav");
  }

  void ExploreEveryKind(std::string_view how) {
    for (const std::size_t size : OutputSizes()) {
      for (const Kind& kind : kKinds) {
        const bool decrypt = kind.decrypt;
        const Path source = platform::PathFromArgument(decrypt           ? "報告.txt.zav"
                                                       : kind.ontoItself ? "報告"
                                                                         : "報告.txt");
        const Path target = platform::PathFromArgument(decrypt           ? "報告.txt"
                                                       : kind.ontoItself ? "報告"
                                                                         : "報告.txt.zav");
        const Bytes plain = test::crash::Filler(decrypt ? size : size - 36, 1);
        const Bytes input = decrypt ? Protected(plain) : plain;
        const Bytes old = test::crash::Filler(5000, 2);

        test::crash::Exploration exploration;
        exploration.title = std::string("window: ") + kind.what + ", " + std::to_string(size) +
                            "-byte output" + std::string(how);
        exploration.outputs = {{source.native(), target.native()}};
        exploration.prepare = [&](const Path& at) {
          test::crash::PutFile(at / source, input, 0640);
          if (kind.existing) test::crash::PutFile(at / target, old, 0600);
        };
        exploration.run = [&](const Path& at, bool) {
          return RunInWindow(at, decrypt, source, target);
        };
        exploration.limits = test::crash::ExplorationLimits();
        test::crash::ExpectEveryCrashSafe(folder(), exploration);
      }
    }
  }
};

// The path of ext4 and most Linux file systems: the output has no name
// until it is whole on disk.
TEST_F(RunsCrashTest, EveryCrashStateOfEveryRun) {
  ExploreEveryKind("");
}

// Where the file system has no unnamed files (and on Windows): the
// temporary file has a name from the start.
TEST_F(RunsCrashTest, EveryCrashStateWithANamedTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "every temporary file has a name there: the test above";
#endif
  platform::fault::Refuse("create unnamed", std::errc::operation_not_supported);
  ExploreEveryKind(", named temporary file");
  platform::fault::AllowAll();
}

// Where, besides, the file system takes a mode only when it makes a file
// (bindfs --chmod-deny): the whole content is copied into a file made with
// the output's mode before the rename.
TEST_F(RunsCrashTest, EveryCrashStateWhereModesComeOnlyWithTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no modes there";
#endif
  platform::fault::Refuse("create unnamed", std::errc::operation_not_supported);
  platform::fault::Refuse("fchmod", std::errc::operation_not_permitted);
  ExploreEveryKind(", named temporary file, modes refused");
  platform::fault::AllowAll();
}

}  // namespace
}  // namespace zav::runs
