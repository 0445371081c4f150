// The key texts of passwords through zav.exe's real windows, under the
// system's ANSI code page.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/frm_main.h"
#include "app/win32/tests/user.h"
#include "dialogs/win32/frm_password.h"
#include "platform/win_text.h"

namespace zav::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::User;

std::wstring W(std::string_view utf8) {
  return platform::Widen(utf8);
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

}  // namespace
}  // namespace zav::win32
