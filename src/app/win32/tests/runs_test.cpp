// The runs of zav.exe through its real dialogs, the Save dialog included,
// played by a second thread as a user would: the protected and restored
// files are the golden files byte for byte.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/win32/tests/main_window_test.h"
#include "dialogs/win32/frm_progress.h"
#include "dialogs/win32/tests/user.h"
#include "runs/runs.h"

namespace zav::win32::test {
namespace {

using RunsTest = MainWindowTest;

// Posts a stop to the progress window as soon as it is created, so that the
// run's yield after showing it delivers the click before the pass begins.
class StopOnShow {
 public:
  explicit StopOnShow(UINT stop, HWND alsoClose = nullptr) {
    stop_ = stop;
    close_ = alsoClose;
    hook_ = ::SetWindowsHookExW(WH_CBT, &StopOnShow::Hook, nullptr, ::GetCurrentThreadId());
  }
  ~StopOnShow() { ::UnhookWindowsHookEx(hook_); }
  StopOnShow(const StopOnShow&) = delete;
  StopOnShow& operator=(const StopOnShow&) = delete;
  static int shown;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
      const auto hwnd = reinterpret_cast<HWND>(wParam);
      const LPCWSTR className = create->lpcs->lpszClass;
      if (!IS_INTRESOURCE(className) && std::wstring_view(className) == frmProgress::kClassName) {
        ++shown;
        // A close of the main window while Processing, then the stop itself.
        if (close_ != nullptr) ::PostMessageW(close_, WM_CLOSE, 0, 0);
        if (stop_ == WM_CLOSE) {
          ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        } else {
          ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(frmProgress::kStop, BN_CLICKED), 0);
        }
      }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static UINT stop_;
  static HWND close_;
  HHOOK hook_;
};
int StopOnShow::shown = 0;
UINT StopOnShow::stop_ = 0;
HWND StopOnShow::close_ = nullptr;

TEST_F(RunsTest, EncryptsThroughTheRealDialogs) {
  Write(P(L"ascii.txt"), Golden("ascii.txt"));
  User::SaveSeen seen;
  ShownBox done;
  Drive(
      [&](User& user) {
        // A name typed without an extension gets ".zav" from the dialog.
        seen = user.Save(P(L"out").wstring());
        user.Password(L"correct horse", true);
        done = user.Answer();
      },
      [&] { window_->Route(P(L"ascii.txt")); });
  EXPECT_EQ(L"ascii.txt.zav", seen.proposed);
  EXPECT_EQ(W("ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)"), seen.filter);
  EXPECT_EQ(W("暗号化が完了しました。"), done.text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), done.icon);
  EXPECT_EQ(Main(), done.owner);
  EXPECT_EQ(Golden("ascii.txt.zav"), Read(P(L"out.zav")));
  EXPECT_TRUE(::IsWindowVisible(Main()));
  EXPECT_FALSE(window_->Processing());
}

// The keyboard's way from Ctrl+O: the real Open dialog, the real Save
// dialog and the password twice write the golden protected file.
TEST_F(RunsTest, TheKeyboardRouteFromCtrlO) {
  Write(P(L"ascii.txt"), Golden("ascii.txt"));
  ::SetForegroundWindow(Main());
  Yield();
  User::SaveSeen opened, saved;
  ShownBox done;
  Drive(
      [&](User& user) {
        User::Chord({VK_CONTROL, 'O'});
        opened = user.Open(P(L"ascii.txt").wstring());
        saved = user.Save(P(L"out.zav").wstring());
        user.Password(L"correct horse", true);
        done = user.Answer();
      },
      [] {});
  EXPECT_EQ(W("ファイルを開く"), opened.title);
  EXPECT_EQ(W("すべてのﾌｧｲﾙ (*.*)"), opened.filter);
  EXPECT_EQ(L"ascii.txt.zav", saved.proposed);
  EXPECT_EQ(W("暗号化が完了しました。"), done.text);
  EXPECT_EQ(Golden("ascii.txt.zav"), Read(P(L"out.zav")));
}

TEST_F(RunsTest, DecryptsAfterAWrongPassword) {
  Write(P(L"japanese.txt.ZAV"), Golden("japanese.txt.zav"));
  std::vector<ShownBox> boxes;
  User::SaveSeen seen;
  Drive(
      [&](User& user) {
        user.Password(L"wrong", false);
        boxes.push_back(user.Answer());
        user.Password(W("秘密のﾊﾟｽﾜｰﾄﾞ"), false);
        boxes.push_back(user.Answer());
        seen = user.Save(P(L"restored.txt").wstring());
      },
      [&] { window_->Route(P(L"japanese.txt.ZAV")); });
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(W("パスワードが不正です。"), boxes[0].text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), boxes[0].icon);
  EXPECT_EQ(W("復号が完了しました。"), boxes[1].text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), boxes[1].icon);
  EXPECT_EQ(L"japanese.txt", seen.proposed);  // the suffix cut whatever its case
  EXPECT_EQ(W("すべてのﾌｧｲﾙ (*.*)"), seen.filter);
  EXPECT_EQ(Golden("japanese.txt"), Read(P(L"restored.txt")));
}

TEST_F(RunsTest, ACancelAtAnyDialogWritesNothing) {
  Write(P(L"plain.txt"), "plain");
  Write(P(L"p.zav"), Golden("ascii.txt.zav"));
  Write(P(L"target"), "existing target");
  struct Case {
    const char* what;
    const wchar_t* source;
    std::function<void(User&)> steps;
  };
  const std::wstring target = P(L"target").wstring();
  const Case cases[] = {
      {"the Save dialog of an encryption", L"plain.txt", [](User& user) { user.Save(L""); }},
      {"the password of an encryption", L"plain.txt",
       [&](User& user) {
         // An existing file chosen: the dialog asks, and yes is answered.
         user.Save(P(L"p.zav").wstring(), true);
         user.CancelPassword();
       }},
      {"the first password of a decryption", L"p.zav", [](User& user) { user.CancelPassword(); }},
      {"a later password", L"p.zav",
       [](User& user) {
         user.Password(L"wrong", false);
         user.Answer();
         user.CancelPassword();
       }},
      {"the Save dialog after the completion", L"p.zav",
       [](User& user) {
         user.Password(L"correct horse", false);
         user.Answer();
         user.Save(L"");
       }},
  };
  for (const Case& c : cases) {
    Drive(c.steps, [&] { window_->Route(P(c.source)); });
    EXPECT_EQ("existing target", Read(P(L"target"))) << c.what;
    EXPECT_EQ(Golden("ascii.txt.zav"), Read(P(L"p.zav"))) << c.what;
    EXPECT_EQ((std::vector<std::wstring>{L"p.zav", L"plain.txt", L"target"}), Names(dir_))
        << c.what;
    EXPECT_TRUE(::IsWindowVisible(Main())) << c.what;
  }
}

TEST_F(RunsTest, AStopWritesNothingAndCloseIsRefusedMeanwhile) {
  Write(P(L"big"), std::string(300000, 'b'));
  Write(P(L"p.zav"), Golden("chunks.txt.zav"));  // 25000 bytes: two full chunks
  struct Case {
    const wchar_t* source;
    UINT stop;
    const char* message;
  };
  const Case cases[] = {
      {L"big", WM_COMMAND, "暗号化を中断しました。"},
      {L"big", WM_CLOSE, "暗号化を中断しました。"},  // the close box is a stop request
      {L"p.zav", WM_COMMAND, "復号を中断しました。"},
  };
  for (const Case& c : cases) {
    StopOnShow::shown = 0;
    StopOnShow stop(c.stop, Main());
    ShownBox box;
    const bool decrypt = std::wstring(c.source) == L"p.zav";
    Drive(
        [&](User& user) {
          if (decrypt) {
            user.Password(L"chunk", false);
          } else {
            user.Save(P(L"target").wstring());
            user.Password(L"pw", true);
          }
          box = user.Answer();
        },
        [&] { window_->Route(P(c.source)); });
    EXPECT_EQ(1, StopOnShow::shown);
    EXPECT_EQ(W(c.message), box.text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), box.icon);
    EXPECT_EQ(0, unloads_);  // the close while Processing was refused
    EXPECT_TRUE(::IsWindowVisible(Main()));
    EXPECT_FALSE(window_->Processing());
    EXPECT_EQ((std::vector<std::wstring>{L"big", L"p.zav"}), Names(dir_));
    EXPECT_EQ(nullptr, User(::GetCurrentThreadId()).Find(frmProgress::kClassName));
  }
  // The window can be closed again afterwards.
  ::SendMessageW(Main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(1, unloads_);
}

// Run by win32_window_test_write_limit with a host file size limit in force,
// which makes the write fail partway as a full disk would.
TEST_F(RunsTest, AFailedWriteKeepsTheOldTarget) {
  const char* limit = std::getenv("ZAV_FILE_SIZE_LIMIT");
  if (limit == nullptr)
    GTEST_SKIP() << "needs ZAV_FILE_SIZE_LIMIT and that file size limit in force";
  Write(P(L"big"), std::string(std::stoul(limit) + 100000, 'b'));
  Write(P(L"target.zav"), "existing target");
  ShownBox box;
  Drive(
      [&](User& user) {
        user.Save(P(L"target.zav").wstring(), true);
        user.Password(L"pw", true);
        box = user.Answer();
      },
      [&] { window_->Route(P(L"big")); });
  EXPECT_EQ(W(runs::text::kCannotWrite), box.text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), box.icon);
  EXPECT_EQ("existing target", Read(P(L"target.zav")));
  EXPECT_EQ((std::vector<std::wstring>{L"big", L"target.zav"}), Names(dir_));
  EXPECT_TRUE(::IsWindowVisible(Main()));
}

// A target chosen in the Save dialog and confirmed is replaced whole, and
// keeps its read-only, hidden and system attributes, as zav-cli.exe's do.
TEST_F(RunsTest, AReplacedTargetKeepsItsAttributes) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  Write(P(L"ascii.txt"), Golden("ascii.txt"));
  const std::wstring target = P(L"target.zav").wstring();
  Write(target, "an older and longer target");
  // Wine keeps the hidden and system attributes in extended attributes,
  // which not every file system under it has.
  ::SetFileAttributesW(target.c_str(), kKept | FILE_ATTRIBUTE_ARCHIVE);
  if ((::GetFileAttributesW(target.c_str()) & kKept) != kKept) {
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "the file system holds no hidden or system files";
  }
  ShownBox done;
  Drive(
      [&](User& user) {
        user.Save(target, true);
        user.Password(L"correct horse", true);
        done = user.Answer();
      },
      [&] { window_->Route(P(L"ascii.txt")); });
  EXPECT_EQ(W("暗号化が完了しました。"), done.text);
  EXPECT_EQ(Golden("ascii.txt.zav"), Read(target));
  EXPECT_EQ(kKept, ::GetFileAttributesW(target.c_str()) & kKept);
  EXPECT_EQ((std::vector<std::wstring>{L"ascii.txt", L"target.zav"}), Names(dir_));
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(RunsTest, AnEmptyFileIsRefusedBeforeAnyDialog) {
  Write(P(L"empty.txt"), "");
  ShownBox box;
  Drive([&](User& user) { box = user.Answer(); }, [&] { window_->Route(P(L"empty.txt")); });
  EXPECT_EQ(W("ファイルサイズが0です。"), box.text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), box.icon);
}

}  // namespace
}  // namespace zav::win32::test
