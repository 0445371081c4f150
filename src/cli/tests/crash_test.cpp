// Every state that a power loss at any instant of zav-cli's runs can leave,
// one source or several: the sources are never lost, an output is old or
// new but never torn, and the same command after the reboot succeeds.
// ZAV_CRASH_LONG=1 explores more sizes and deeper.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "format/stream.h"
#include "platform/file.h"
#include "testing/crash_check.h"
#include "testing/scratch_folder.h"

namespace zav::cli {
namespace {

namespace fs = std::filesystem;
using test::crash::Bytes;
using test::crash::Path;

// No terminal: the password comes from a file, the messages are kept.
class Script : public Terminal {
 public:
  std::string errors;
  bool StdinIsTerminal() override { return false; }
  bool StderrIsTerminal() override { return false; }
  bool ReadSecretLine(std::string_view, std::string&) override { return false; }
  std::string ReadStdinLine(std::size_t) override { return {}; }
  void Error(std::string_view text) override { errors += text; }
  bool ErrorCanShow(char32_t) override { return true; }
  bool Output(std::string_view) override { return true; }
};

constexpr char kPasswordFile[] = "pw";

Bytes PasswordLine() {
  constexpr std::string_view kLine = "電源断\n";
  return Bytes(kLine.begin(), kLine.end());
}

// zav-cli with `args` (file names in `folder`, "@" marking them); again,
// with --force, as a user who finds an output already there runs it.
std::string RunCli(const Path& folder, std::vector<std::string> args, bool again) {
  for (std::string& arg : args) {
    if (arg.starts_with("@")) {
      arg = platform::PathForDisplay(folder / platform::PathFromArgument(arg.substr(1)));
    }
  }
  args.insert(args.begin() + 1,
              {"--password-file", platform::PathForDisplay(folder / kPasswordFile)});
  if (again) args.insert(args.begin() + 1, "-f");
  Script script;
  const int code = Run(args, script);
  if (code == kExitOk) return {};
  return "exit status " + std::to_string(code) + ": " + script.errors;
}

struct Start {
  const char* name;
  bool plain;            // else a protected file of the plain bytes
  bool old;              // an older output that the command replaces
  std::size_t size = 0;  // of the plain bytes; 0: the size explored
};
struct Kind {
  const char* what;
  std::vector<std::string> args;
  std::vector<Start> files;
  std::vector<std::pair<const char*, const char*>> outputs;  // source, target
  bool small;                                                // explored at the smallest sizes only
};

std::vector<Kind> Kinds() {
  return {
      {"protect to a new name",
       {"encrypt", "-q", "@報告.txt"},
       {{"報告.txt", true, false}},
       {{"報告.txt", "報告.txt.zav"}},
       false},
      {"protect over an existing file",
       {"encrypt", "-q", "-f", "@報告.txt"},
       {{"報告.txt", true, false}, {"報告.txt.zav", true, true}},
       {{"報告.txt", "報告.txt.zav"}},
       false},
      {"restore to a new name",
       {"decrypt", "-q", "@報告.txt.zav"},
       {{"報告.txt.zav", false, false}},
       {{"報告.txt.zav", "報告.txt"}},
       false},
      {"restore over an existing file",
       {"decrypt", "-q", "-f", "@報告.txt.zav"},
       {{"報告.txt.zav", false, false}, {"報告.txt", true, true}},
       {{"報告.txt.zav", "報告.txt"}},
       false},
      {"protect a file onto itself",
       {"encrypt", "-q", "-f", "-o", "@報告", "@報告"},
       {{"報告", true, false}},
       {{"報告", "報告"}},
       false},
      {"several sources",
       {"encrypt", "-q", "-f", "@a", "@b", "@c"},
       {{"a", true, false}, {"b", true, false}, {"c", true, false}, {"b.zav", true, true}},
       {{"a", "a.zav"}, {"b", "b.zav"}, {"c", "c.zav"}},
       true},
      // Outputs written one after the other, each flushed before its name
      // is given, the names given in one folder flushed once after them:
      // small ones and, at the larger sizes, ones written past the page
      // cache between them.
      {"several sources to new names, the folder flushed once",
       {"encrypt", "-q", "@a", "@b", "@c", "@d"},
       {{"a", true, false}, {"b", true, false, 1}, {"c", true, false}, {"d", true, false, 4096}},
       {{"a", "a.zav"}, {"b", "b.zav"}, {"c", "c.zav"}, {"d", "d.zav"}},
       false},
      {"several sources over existing files and to new names, the folder flushed once",
       {"decrypt", "-q", "-f", "@a.zav", "@b.zav", "@c.zav"},
       {{"a.zav", false, false},
        {"b.zav", false, false, 100},
        {"c.zav", false, false},
        {"a", true, true},
        {"c", true, true}},
       {{"a.zav", "a"}, {"b.zav", "b"}, {"c.zav", "c"}},
       false},
  };
}

// Sizes of the plain file: the smallest, past one 4 KiB block, past the
// first block of the stream, and past the first write-back.
std::vector<std::size_t> PlainSizes() {
  constexpr std::size_t kWritebackStep = std::size_t{8} << 20;
  std::vector<std::size_t> sizes = {1, 4097 - 36, format::kBlockSize + 1, kWritebackStep + 1};
  if (test::crash::LongExploration()) {
    sizes.insert(sizes.end(), {4096, format::kBlockSize, platform::kPieceSize + 1,
                               kWritebackStep - 36, std::size_t{33} << 20});
  }
  // The stream's block and the piece may be one size.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

class CliCrashTest : public test::ScratchFolder {
 protected:
  // The protected form of `plain`, as zav-cli makes it.
  Bytes Protected(const Bytes& plain) {
    return test::crash::OutputOfOneRun(
        folder() / "protect", {{"plain", plain}, {Path(kPasswordFile), PasswordLine()}},
        [](const Path& at) {
          return RunCli(at, {"encrypt", "-q", "@plain"}, false);
        },
        "plain.zav");
  }

  // Runs of several outputs multiply the states of each: past
  // `severalUpTo` bytes they are left to the long exploration, the sizes
  // being covered by the runs of one output.
  void ExploreEveryKind(std::string_view how, std::size_t severalUpTo = SIZE_MAX) {
    for (const std::size_t size : PlainSizes()) {
      for (const Kind& kind : Kinds()) {
        if (kind.small && size > 4096) continue;
        if (kind.outputs.size() > 1 && size > severalUpTo && !test::crash::LongExploration()) {
          continue;
        }
        test::crash::Exploration exploration;
        exploration.title = std::string("zav-cli: ") + kind.what + ", " + std::to_string(size) +
                            "-byte plain file" + std::string(how);
        std::vector<std::pair<Path, Bytes>> files;
        std::uint32_t seed = 0;
        for (const Start& file : kind.files) {
          std::size_t length = file.size != 0 ? file.size : size;
          if (file.old) length = 5000;
          const Bytes plain = test::crash::Filler(length, ++seed);
          files.emplace_back(platform::PathFromArgument(file.name),
                             file.plain ? plain : Protected(plain));
        }
        for (const auto& [source, target] : kind.outputs) {
          exploration.outputs.push_back({platform::PathFromArgument(source).native(),
                                         platform::PathFromArgument(target).native()});
        }
        exploration.prepare = [&](const Path& at) {
          for (const auto& [name, bytes] : files) test::crash::PutFile(at / name, bytes, 0640);
          test::crash::PutFile(at / kPasswordFile, PasswordLine(), 0600);
        };
        exploration.run = [&](const Path& at, bool again) { return RunCli(at, kind.args, again); };
        exploration.limits = test::crash::ExplorationLimits();
        test::crash::ExpectEveryCrashSafe(folder(), exploration);
      }
    }
  }
};

// The path of ext4 and most Linux file systems: an output has no name
// until it is whole on disk.
TEST_F(CliCrashTest, EveryCrashStateOfEveryRun) {
  ExploreEveryKind("");
}

// Where the file system has no unnamed files (and on Windows): each
// temporary file has a name from the start.
TEST_F(CliCrashTest, EveryCrashStateWithNamedTemporaryFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "every temporary file has a name there: the test above";
#endif
  platform::fault::Refuse("create unnamed", std::errc::operation_not_supported);
  ExploreEveryKind(", named temporary files", 4096);
  platform::fault::AllowAll();
}

// Where, besides, the file system takes a mode only when it makes a file
// (bindfs --chmod-deny): the whole content is copied into a file made with
// the output's mode before the rename.
TEST_F(CliCrashTest, EveryCrashStateWhereModesComeOnlyWithTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no modes there";
#endif
  platform::fault::Refuse("create unnamed", std::errc::operation_not_supported);
  platform::fault::Refuse("fchmod", std::errc::operation_not_permitted);
  ExploreEveryKind(", named temporary files, modes refused", 1);
  platform::fault::AllowAll();
}

}  // namespace
}  // namespace zav::cli
