// The runs leave no copy of a key text in memory they free. In a program of
// its own: the freed-memory watch replaces operator new and delete, as
// runs_test's failing allocations do.
#include <gtest/gtest.h>

#include "digest/key_rules.h"
#include "runs/runs.h"
#include "scripted_window.h"
#include "testing/freed_memory.h"
#include "testing/golden.h"
#include "testing/scratch_folder.h"

namespace zav::runs {
namespace {

using test::ScriptedWindow;

class RunsSecretsTest : public test::ScratchFolder {};

// A decryption's check block, decrypted, is the key text itself; an
// encryption makes the key text and its check block from the password. A
// wrong password first makes the decryption pass twice.
TEST_F(RunsSecretsTest, NoKeyTextInFreedMemory) {
  const test::GoldenFile& golden = test::Golden("ascii");
  const std::u16string password = golden.Password16();
  const std::string key = keys::RestoringKeyTexts(password).at(0);
  const Path plain = folder() / "plain", protectedFile = folder() / "plain.zav";
  Put(plain, golden.Plain());
  Put(protectedFile, golden.Protected());
  const struct {
    const char* what;
    bool encrypt;
    std::deque<std::u16string> passwords;
    std::string_view done;
  } cases[] = {
      {"decrypting", false, {password}, text::kDecrypted},
      {"decrypting after a wrong password", false, {u"not it", password}, text::kDecrypted},
      {"encrypting", true, {password}, text::kEncrypted},
  };
  for (const auto& c : cases) {
    ScriptedWindow window;
    window.passwords = c.passwords;
    window.saveAnswers = {folder() / "out"};
    int found = 0, freed = 0;
    {
      const test::FreedMemoryWatch watch(key);
      if (c.encrypt) {
        EncryptFile(plain, window);
      } else {
        DecryptFile(protectedFile, window);
      }
      found = watch.found();
      freed = watch.freed();
    }
    ASSERT_FALSE(window.messages.empty()) << c.what;
    EXPECT_EQ(c.done, window.messages.back()) << c.what;
    EXPECT_EQ(c.encrypt ? golden.Protected() : golden.Plain(), Get(folder() / "out")) << c.what;
    EXPECT_EQ(0, found) << c.what;
    EXPECT_LT(0, freed) << c.what;  // the run's own memory was seen
  }
}

}  // namespace
}  // namespace zav::runs
