// The key texts of passwords through zav.exe's real windows, under the
// system's ANSI code page: the Windows suite runs these under wine's 932
// and again under 1252, where a new file takes that code page's codes.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/win32/tests/main_window_test.h"
#include "dialogs/win32/tests/user.h"
#include "runs/runs.h"
#include "testing/bytes.h"
#include "testing/golden.h"

namespace zav::win32::test {
namespace {

namespace fs = std::filesystem;

class KeyTextTest : public MainWindowTest {};

// Every golden file restored through the real dialogs, with the form of its
// password that Windows' input methods type (the other form where there are
// two), and protected where this code page's rule makes it, with the form
// typed elsewhere.
TEST_F(KeyTextTest, EveryGoldenFileThroughTheRealDialogs) {
  for (const auto& golden : zav::test::GoldenFiles()) {
    const std::wstring name = W(golden.name);
    Write(P(name + L".txt.zav"), golden.Protected());
    {
      const std::string opener = golden.Openers().back();
      ShownBox done;
      Drive(
          [&](User& user) {
            user.Password(W(opener), false);
            done = user.Answer();
            user.Save(P(L"restored").wstring(), fs::exists(P(L"restored")));
          },
          [&] { window_->Route(P(name + L".txt.zav")); });
      EXPECT_EQ(W(runs::text::kDecrypted), done.text) << golden.name << " " << opener;
      EXPECT_BYTES_EQ(golden.Plain(), Read(P(L"restored"))) << golden.name << " " << opener;
    }
    if (!golden.ProtectedHere()) continue;
    Write(P(name + L".txt"), golden.Plain());
    Drive(
        [&](User& user) {
          user.Save(P(L"made.zav").wstring(), fs::exists(P(L"made.zav")));
          user.Password(W(golden.password), true);
          user.Answer();
        },
        [&] { window_->Route(P(name + L".txt")); });
    EXPECT_BYTES_EQ(golden.Protected(), Read(P(L"made.zav"))) << golden.name;
  }
}

// zav.exe itself, started with a golden file made under this code page
// alone (the last of the list: the em dash's twin under 932, é under 1252),
// protects it to the golden bytes.
TEST_F(KeyTextTest, TheProgramProtectsWithTheSystemsCodes) {
  const zav::test::GoldenFile* chosen = nullptr;
  for (const auto& golden : zav::test::GoldenFiles()) {
    if (golden.protects == std::vector<unsigned>{zav::test::CodePage()}) chosen = &golden;
  }
  ASSERT_NE(nullptr, chosen);
  Write(P(L"source.txt"), chosen->Plain());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"zav.exe \"" + P(L"source.txt").wstring() + L"\"";
  ASSERT_TRUE(::CreateProcessW(ZAV_EXE, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  {
    User user(0, process.dwProcessId);
    user.Save(P(L"made.zav").wstring());
    user.Password(W(chosen->password), true);
    const ShownBox done = user.Answer();
    EXPECT_EQ(W(runs::text::kEncrypted), done.text);
    ::PostMessageW(user.Window(frmMain::kClassName), WM_CLOSE, 0, 0);
  }
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(process.hProcess, 20000));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_BYTES_EQ(chosen->Protected(), Read(P(L"made.zav"))) << chosen->name;
}

}  // namespace
}  // namespace zav::win32::test
