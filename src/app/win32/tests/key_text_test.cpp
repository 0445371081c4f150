// The key texts of passwords through zav.exe's real windows, under the
// system's ANSI code page: the Windows suite runs these under wine's 932
// and again under 1252, where a new file takes that code page's codes.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/frm_main.h"
#include "app/win32/tests/user.h"
#include "dialogs/win32/frm_password.h"
#include "platform/win_text.h"
#include "testing/golden.h"

namespace zav::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::User;

std::wstring W(std::string_view utf8) {
  return platform::Widen(utf8);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class KeyTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zav-keytext-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    window_ = std::make_unique<frmMain>();
    window_->Load(L"");
  }
  void TearDown() override {
    window_.reset();
    std::error_code error;
    for (int i = 0; i < 200; ++i) {  // a program that has ended may hold its files a moment
      fs::remove_all(dir_, error);
      if (!error) break;
      std::this_thread::sleep_for(50ms);
    }
  }
  fs::path P(const std::wstring& name) const { return dir_ / name; }
  HWND Main() const { return window_->hwnd(); }

  fs::path dir_;
  std::unique_ptr<frmMain> window_;
};

// A password with a character that has no code in any code page (the halves
// of an emoji) is refused where a new file is made, as a mismatch is: the
// message without an icon, the confirmation emptied, the password selected.
TEST_F(KeyTextTest, ThePasswordDialogRefusesCharactersWithoutACode) {
  const std::wstring refused = W("key\U0001F511");
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  test::ShownBox box;
  test::Drive(
      [&](User& user) {
        const HWND d = user.Window(W(dialogs::text::kPasswordTitle));
        const HWND p = User::Item(d, frmPassword::kPassword);
        const HWND c = User::Item(d, frmPassword::kConfirmation);
        User::Type(p, refused);
        User::Type(c, refused);
        User::Press(d, IDOK);
        box = user.Answer();
        User::Settle(d);
        EXPECT_TRUE(::IsWindowVisible(d));
        EXPECT_EQ(L"", User::Text(c));
        EXPECT_EQ(refused, User::Text(p));
        EXPECT_EQ(p, user.Focus());
        DWORD start = 1, end = 0;
        ::SendMessageW(p, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(0u, start);
        EXPECT_EQ(refused.size(), end);
        // The em dash has a code in 1252 and, as its twin, in 932.
        User::Type(p, W("em—dash"));
        User::Type(c, W("em—dash"));
        User::Press(d, IDOK);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞに使用できない文字が含まれています。"), box.text);
  EXPECT_EQ(0u, box.icon);
  EXPECT_EQ(dialog.hwnd(), box.owner);
  EXPECT_TRUE(dialog.Succeeded());
  EXPECT_EQ(W("em—dash"), dialog.strPassword());

  // Restoring takes it: a file made elsewhere may need it.
  frmPassword plain(Main());
  plain.SaveMode = false;
  plain.FormSetting();
  test::Drive([&](User& user) { user.Password(refused, false); }, [&] { plain.Show(); });
  EXPECT_TRUE(plain.Succeeded());
  EXPECT_EQ(refused, plain.strPassword());
}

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
      test::ShownBox done;
      test::Drive(
          [&](User& user) {
            user.Password(W(opener), false);
            done = user.Answer();
            user.Save(P(L"restored").wstring(), fs::exists(P(L"restored")));
          },
          [&] { window_->Route(P(name + L".txt.zav")); });
      EXPECT_EQ(W("復号が完了しました。"), done.text) << golden.name << " " << opener;
      EXPECT_EQ(golden.Plain(), Read(P(L"restored"))) << golden.name << " " << opener;
    }
    if (!golden.ProtectedHere()) continue;
    Write(P(name + L".txt"), golden.Plain());
    test::Drive(
        [&](User& user) {
          user.Save(P(L"made.zav").wstring(), fs::exists(P(L"made.zav")));
          user.Password(W(golden.password), true);
          user.Answer();
        },
        [&] { window_->Route(P(name + L".txt")); });
    EXPECT_EQ(golden.Protected(), Read(P(L"made.zav"))) << golden.name;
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
    const test::ShownBox done = user.Answer();
    EXPECT_EQ(W("暗号化が完了しました。"), done.text);
    ::PostMessageW(user.Window(L"ZAV", L"ZavWindow"), WM_CLOSE, 0, 0);
  }
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(process.hProcess, 20000));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(chosen->Protected(), Read(P(L"made.zav"))) << chosen->name;
}

}  // namespace
}  // namespace zav::win32
