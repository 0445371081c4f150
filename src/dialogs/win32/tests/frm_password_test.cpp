// frmPassword driven as a user would: a second thread types into the real
// dialog and presses its buttons while this thread runs it.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <oleacc.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/tests/user.h"
#include "testing/golden.h"

namespace zav::win32::test {
namespace {

// After a refused OK that starts over: the confirmation emptied, the
// password kept, focused and selected whole, anchored at its start.
void ExpectStartedOver(User& user, HWND d, const std::wstring& password) {
  User::Settle(d);
  const HWND p = User::Item(d, frmPassword::kPassword);
  EXPECT_EQ(L"", User::Text(User::Item(d, frmPassword::kConfirmation)));
  EXPECT_EQ(password, User::Text(p));
  EXPECT_EQ(p, user.Focus());
  DWORD start = 1, end = 0;
  ::SendMessageW(p, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(password.size(), end);
}

class PasswordDialogTest : public ::testing::Test {
 protected:
  HWND Main() const { return owner_.hwnd(); }
  Owner owner_;
};

TEST_F(PasswordDialogTest, PasswordDialogInConfirmationMode) {
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  std::vector<ShownBox> boxes;
  Drive(
      [&](User& user) {
        const HWND d = user.Window(frmPassword::kClassName);
        const HWND p = User::Item(d, frmPassword::kPassword);
        const HWND c = User::Item(d, frmPassword::kConfirmation);
        EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞ"), User::Text(d));
        EXPECT_EQ(::GetWindow(d, GW_OWNER), Main());  // owned: no taskbar entry
        EXPECT_FALSE(::IsWindowEnabled(Main()));
        const auto style = ::GetWindowLongPtrW(d, GWL_STYLE);
        EXPECT_TRUE(::GetWindowLongPtrW(d, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
        EXPECT_FALSE(::GetWindowLongPtrW(d, GWL_EXSTYLE) & WS_EX_APPWINDOW);
        EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
        EXPECT_TRUE(style & WS_SYSMENU);
        // Centred on its owner.
        RECT owner{}, self{};
        ::GetWindowRect(Main(), &owner);
        ::GetWindowRect(d, &self);
        EXPECT_NEAR((owner.left + owner.right) / 2, (self.left + self.right) / 2, 1);
        EXPECT_NEAR((owner.top + owner.bottom) / 2, (self.top + self.bottom) / 2, 1);
        EXPECT_EQ(p, user.Focus());
        EXPECT_EQ(L'*', ::SendMessageW(p, EM_GETPASSWORDCHAR, 0, 0));
        EXPECT_EQ(L'*', ::SendMessageW(c, EM_GETPASSWORDCHAR, 0, 0));
        EXPECT_EQ(1000, ::SendMessageW(p, EM_GETLIMITTEXT, 0, 0));
        EXPECT_TRUE(::IsWindowEnabled(c));
        EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞ:"), User::Text(::GetWindow(p, GW_HWNDPREV)));
        EXPECT_EQ(W("確認入力:"), User::Text(::GetWindow(c, GW_HWNDPREV)));
        EXPECT_EQ(W("ｷｬﾝｾﾙ"), User::Text(User::Item(d, IDCANCEL)));
        ExpectNoClippedText(d);
        RECT client{};
        ::GetClientRect(d, &client);
        EXPECT_EQ(Scale(3750, DpiOf(d)), client.right);
        EXPECT_EQ(Scale(1545, DpiOf(d)), client.bottom);

        // Both empty: the empty-password message, the focus back in the box.
        User::Key(p, VK_RETURN);
        boxes.push_back(user.Answer());
        User::Settle(d);
        EXPECT_EQ(p, user.Focus());
        EXPECT_TRUE(::IsWindowVisible(d));

        // An empty password beside a confirmation, and texts that differ in
        // case only: the mismatch, the confirmation emptied, the password
        // kept and selected whole, anchored at its start.
        for (const auto& [password, confirmation] :
             {std::pair<std::wstring, std::wstring>{L"", L"x"}, {L"Secret", L"secret"}}) {
          User::Type(p, password);
          User::Type(c, confirmation);
          User::Press(d, IDOK);
          boxes.push_back(user.Answer());
          ExpectStartedOver(user, d, password);
        }
        // A typed character replaces the selected text.
        ::SendMessageW(p, WM_CHAR, L'n', 0);
        EXPECT_EQ(L"n", User::Text(p));

        // Equal texts: accepted with Enter.
        User::Type(p, W("髙橋〜pw"));
        User::Type(c, W("髙橋〜pw"));
        User::Key(c, VK_RETURN);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  ASSERT_EQ(3u, boxes.size());
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞが入力されていません。"), boxes[0].text);
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。"), boxes[1].text);
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。"), boxes[2].text);
  for (const auto& box : boxes) {
    EXPECT_EQ(0u, box.icon);
    EXPECT_EQ(dialog.hwnd(), box.owner);
  }
  EXPECT_TRUE(dialog.Succeeded());
  EXPECT_EQ(W("髙橋〜pw"), dialog.strPassword());
  EXPECT_TRUE(::IsWindowEnabled(Main()));

  // A second showing closed through the title bar reads as Cancel.
  Drive(
      [&](User& user) {
        const HWND d = user.Window(frmPassword::kClassName);
        ::PostMessageW(d, WM_CLOSE, 0, 0);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  EXPECT_FALSE(dialog.Succeeded());
}

TEST_F(PasswordDialogTest, PasswordDialogInPlainModeAndItsKeys) {
  struct Case {
    const char* what;
    std::function<void(User&, HWND)> act;
    bool succeeded;
  };
  const Case cases[] = {
      {"Enter in the empty box accepts the empty text",
       [](User&, HWND d) { User::Key(User::Item(d, frmPassword::kPassword), VK_RETURN); }, true},
      {"Escape cancels",
       [](User&, HWND d) { User::Key(User::Item(d, frmPassword::kPassword), VK_ESCAPE); }, false},
      {"Tab skips the disabled box; Enter on Cancel cancels",
       [](User& user, HWND d) {
         const HWND p = User::Item(d, frmPassword::kPassword);
         EXPECT_EQ(p, user.Focus());
         User::Key(p, VK_TAB);
         EXPECT_EQ(User::Item(d, IDOK), user.Focus()) << ::GetDlgCtrlID(user.Focus());
         User::Key(User::Item(d, IDOK), VK_TAB);
         EXPECT_EQ(User::Item(d, IDCANCEL), user.Focus());
         User::Key(User::Item(d, IDCANCEL), VK_RETURN);
       },
       false},
      {"the close box cancels", [](User&, HWND d) { ::PostMessageW(d, WM_CLOSE, 0, 0); }, false},
  };
  for (const Case& c : cases) {
    frmPassword dialog(Main());
    dialog.SaveMode = false;
    dialog.FormSetting();
    Drive(
        [&](User& user) {
          const HWND d = user.Window(frmPassword::kClassName);
          const HWND confirmation = User::Item(d, frmPassword::kConfirmation);
          EXPECT_FALSE(::IsWindowEnabled(confirmation)) << c.what;
          c.act(user, d);
          user.Gone(d);
        },
        [&] { dialog.Show(); });
    EXPECT_EQ(c.succeeded, dialog.Succeeded()) << c.what;
    if (c.succeeded) {
      EXPECT_EQ(L"", dialog.strPassword()) << c.what;
    }
  }

  // The colours by mode: the button face in plain mode, the window
  // background in confirmation mode.
  for (const bool saveMode : {false, true}) {
    frmPassword dialog(Main());
    dialog.SaveMode = saveMode;
    dialog.FormSetting();
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const HWND box = dialog.txtPassword2();
    const auto brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(dialog.hwnd(), saveMode ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                       reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
    EXPECT_EQ(::GetSysColorBrush(saveMode ? 5 : 15), brush) << saveMode;
    EXPECT_EQ(::GetSysColor(saveMode ? 5 : 15), ::GetBkColor(dc)) << saveMode;
    ::DeleteDC(dc);
  }
}

// As in a dialog of the system's own: OK keeps the default border while the
// focus moves between the boxes, and a focused push button takes it.
TEST_F(PasswordDialogTest, TheDefaultBorderFollowsTheFocus) {
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  std::vector<std::string> seen;
  Drive(
      [&](User& user) {
        const HWND d = user.Window(frmPassword::kClassName);
        const auto defaults = [&] {
          std::string which;
          for (int id : {IDOK, IDCANCEL}) {
            const auto style = ::GetWindowLongPtrW(User::Item(d, id), GWL_STYLE);
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) which += id == IDOK ? "OK" : "Cancel";
          }
          return which;
        };
        seen.push_back(defaults());
        for (int step = 0; step < 4; ++step) {  // the confirmation, OK, Cancel, the password
          User::Key(user.Focus(), VK_TAB);
          seen.push_back(defaults());
        }
        // Enter on the focused Cancel presses it, not OK.
        for (int step = 0; step < 3; ++step) User::Key(user.Focus(), VK_TAB);
        EXPECT_EQ(User::Item(d, IDCANCEL), user.Focus());
        seen.push_back(defaults());
        User::Key(user.Focus(), VK_RETURN);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  EXPECT_EQ((std::vector<std::string>{"OK", "OK", "OK", "Cancel", "OK", "Cancel"}), seen);
  EXPECT_FALSE(dialog.Succeeded());
}

// What a screen reader says of the boxes and buttons, through wine's oleacc
// as through Windows' own: each box by its label, which comes directly
// before it in the z-order, without the colon.
TEST_F(PasswordDialogTest, ScreenReadersNameTheBoxesByTheirLabels) {
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  Drive(
      [&](User& user) {
        const HWND d = user.Window(frmPassword::kClassName);
        struct Control {
          int id;
          const char* label;  // the label before it, if any
          const char* name;
          long role;
        };
        const Control controls[] = {
            {frmPassword::kPassword, "ﾊﾟｽﾜｰﾄﾞ:", "ﾊﾟｽﾜｰﾄﾞ", ROLE_SYSTEM_TEXT},
            {frmPassword::kConfirmation, "確認入力:", "確認入力", ROLE_SYSTEM_TEXT},
            {IDOK, nullptr, "OK", 0},
            {IDCANCEL, nullptr, "ｷｬﾝｾﾙ", 0},
        };
        for (const Control& c : controls) {
          const HWND control = User::Item(d, c.id);
          if (c.label != nullptr) {
            EXPECT_EQ(W(c.label), User::Text(::GetWindow(control, GW_HWNDPREV))) << c.name;
          }
          const Accessible read = ReadAccessible(control);
          EXPECT_EQ(W(c.name), read.name) << c.name;
          if (c.role != 0) {
            EXPECT_EQ(c.role, read.role) << c.name;
          }
        }
        User::Press(d, IDCANCEL);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
}

TEST_F(PasswordDialogTest, PasswordBoxesTakeAThousandCharacters) {
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  Drive(
      [&](User& user) {
        const HWND d = user.Window(frmPassword::kClassName);
        for (int id : {frmPassword::kPassword, frmPassword::kConfirmation}) {
          const HWND box = User::Item(d, id);
          User::Type(box, std::wstring(998, L'a'));
          ::SendMessageW(box, EM_SETSEL, 998, 998);
          for (wchar_t typed : {L'b', L'c', L'd', L'e'}) ::SendMessageW(box, WM_CHAR, typed, 0);
          EXPECT_EQ(std::wstring(998, L'a') + L"bc", User::Text(box));
        }
        User::Press(d, IDOK);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  EXPECT_TRUE(dialog.Succeeded());
  EXPECT_EQ(1000u, dialog.strPassword().size());
}

// A password with a character that has no code in any code page (the halves
// of an emoji) is refused where a new file is made, as a mismatch is: the
// message without an icon, the confirmation emptied, the password selected.
TEST_F(PasswordDialogTest, RefusesCharactersWithoutACode) {
  const std::wstring refused = W("key\U0001F511");
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  ShownBox box;
  Drive(
      [&](User& user) {
        const HWND d = user.Window(frmPassword::kClassName);
        const HWND p = User::Item(d, frmPassword::kPassword);
        const HWND c = User::Item(d, frmPassword::kConfirmation);
        User::Type(p, refused);
        User::Type(c, refused);
        User::Press(d, IDOK);
        box = user.Answer();
        EXPECT_TRUE(::IsWindowVisible(d));
        ExpectStartedOver(user, d, refused);
        // The em dash has a code in 1252 and, as its twin, in 932.
        User::Type(p, W("em—dash"));
        User::Type(c, W("em—dash"));
        User::Press(d, IDOK);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  // "€" as an example only where it is refused too.
  EXPECT_EQ(zav::test::CodePage() == 932
                ? W("ﾊﾟｽﾜｰﾄﾞに使用できない文字（絵文字や「€」など）が含まれています。")
                : W("ﾊﾟｽﾜｰﾄﾞに使用できない文字（絵文字など）が含まれています。"),
            box.text);
  EXPECT_TRUE(box.whole);
  EXPECT_EQ(0u, box.icon);
  EXPECT_EQ(dialog.hwnd(), box.owner);
  EXPECT_TRUE(dialog.Succeeded());
  EXPECT_EQ(W("em—dash"), dialog.strPassword());

  // Restoring takes it: a file made elsewhere may need it.
  frmPassword plain(Main());
  plain.SaveMode = false;
  plain.FormSetting();
  Drive([&](User& user) { user.Password(refused, false); }, [&] { plain.Show(); });
  EXPECT_TRUE(plain.Succeeded());
  EXPECT_EQ(refused, plain.strPassword());
}

// Near an edge of the screen the dialog moves inward, whole within the work
// area, buttons and all.
TEST_F(PasswordDialogTest, StaysOnTheScreen) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  for (const POINT corner :
       {POINT{work.right - 60, work.bottom - 30}, POINT{work.left - 150, work.top - 80}}) {
    ::SetWindowPos(Main(), nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    frmPassword dialog(Main());
    RECT frame{};
    Drive(
        [&](User& user) {
          const HWND d = user.Window(frmPassword::kClassName);
          ::GetWindowRect(d, &frame);
          User::Press(d, IDCANCEL);
          user.Gone(d);
        },
        [&] { dialog.Show(); });
    EXPECT_GE(frame.left, work.left) << corner.x;
    EXPECT_GE(frame.top, work.top) << corner.y;
    EXPECT_LE(frame.right, work.right) << corner.x;
    EXPECT_LE(frame.bottom, work.bottom) << corner.y;
  }
}

}  // namespace
}  // namespace zav::win32::test
