// frmMain driven as a user would: its layout, popup, drops and command line,
// with a second thread sending the real windows their messages.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/win32/tests/main_window_test.h"
#include "dialogs/dialogs.h"
#include "dialogs/win32/frm_about.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/tests/user.h"

namespace zav::win32::test {
namespace {

// The positions of the popup's items that are selected (highlighted).
std::vector<int> Selected(HWND popup) {
  const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
  std::vector<int> selected;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    if ((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) != 0) {
      selected.push_back(i);
    }
  }
  return selected;
}

TEST_F(MainWindowTest, MainWindowAsLaidOut) {
  RECT client{};
  ::GetClientRect(Main(), &client);
  const UINT dpi = DpiOf(Main());
  EXPECT_EQ(Scale(2895, dpi), client.right);
  EXPECT_EQ(Scale(810, dpi), client.bottom);
  if (dpi == 96) {
    EXPECT_EQ(193, client.right);
    EXPECT_EQ(54, client.bottom);
  }
  const auto style = ::GetWindowLongPtrW(Main(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(::GetWindowLongPtrW(Main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(W(dialogs::text::kAppTitle), TextOf(Main()));
  EXPECT_TRUE(::IsWindowVisible(Main()));
  EXPECT_EQ(nullptr, ::GetMenu(Main()));                  // no menu bar
  EXPECT_NE(0u, ::GetClassLongPtrW(Main(), GCLP_HICON));  // the application icon
  // Centred on the screen's work area.
  RECT work{}, frame{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(Main(), &frame);
  EXPECT_NEAR((work.left + work.right) / 2, (frame.left + frame.right) / 2, 1);
  EXPECT_NEAR((work.top + work.bottom) / 2, (frame.top + frame.bottom) / 2, 1);

  const HWND frameBox = ::GetDlgItem(Main(), frmMain::kFrame);
  const HWND label = ::GetDlgItem(Main(), frmMain::kLabel);
  EXPECT_EQ(W(app::text::kDropHere), TextOf(label));
  EXPECT_EQ(L"", TextOf(frameBox));
  RECT place{};
  ::GetWindowRect(label, &place);
  ::MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(Scale(240, dpi), place.left);
  EXPECT_EQ(Scale(240, dpi), place.top);
  EXPECT_EQ(Scale(240 + 2415, dpi), place.right);
  EXPECT_EQ(Scale(240 + 255, dpi), place.bottom);
  ExpectNoClippedText(Main());
  // The frame and the label let the mouse through: the three surfaces are one.
  for (HWND surface : {frameBox, label}) {
    RECT r{};
    ::GetWindowRect(surface, &r);
    EXPECT_EQ(HTTRANSPARENT,
              ::SendMessageW(surface, WM_NCHITTEST, 0, MAKELPARAM(r.left + 20, r.top + 10)));
  }
}

// Moved to a monitor of another DPI, the window lays itself out again from
// its twips (wine itself never sends this: it has one DPI for all, and draws
// the frame at it).
TEST_F(MainWindowTest, ANewDpiLaysTheWindowOutAgain) {
  RECT suggested{100, 100, 500, 300};
  ::SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT client{};
  ::GetClientRect(Main(), &client);
  EXPECT_EQ(::MulDiv(2895, 144, 1440), client.right);
  EXPECT_EQ(::MulDiv(810, 144, 1440), client.bottom);
  RECT label{};
  ::GetWindowRect(::GetDlgItem(Main(), frmMain::kLabel), &label);
  ::MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&label), 2);
  EXPECT_EQ(::MulDiv(240, 144, 1440), label.left);
  EXPECT_EQ(::MulDiv(2415, 144, 1440), label.right - label.left);
  RECT frame{};
  ::GetWindowRect(Main(), &frame);
  EXPECT_EQ(100, frame.left);
  EXPECT_EQ(100, frame.top);
  ExpectNoClippedText(Main());
}

// An item of a popup menu as the system holds it.
struct Item {
  std::wstring text;
  bool separator;
  UINT id;
  bool operator==(const Item&) const = default;
};
void PrintTo(const Item& item, std::ostream* out) {
  *out << (item.separator ? "separator" : '"' + Utf8(item.text) + '"') << " #" << item.id;
}

TEST_F(MainWindowTest, ThePopupAtThePointerAndItsItems) {
  // Other buttons do nothing.
  ::SendMessageW(Main(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  ::SendMessageW(Main(), WM_MBUTTONUP, 0, MAKELPARAM(20, 20));
  std::vector<Item> items;
  RECT menu{};
  bool aboutShown = false;
  std::vector<int> selected{-1};
  Drive(
      [&](User& user) {
        const HWND popup = user.Window(L"#32768");
        selected = Selected(popup);
        ::GetWindowRect(popup, &menu);
        const auto handle = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
        for (int i = 0; i < ::GetMenuItemCount(handle); ++i) {
          wchar_t text[64] = {};
          MENUITEMINFOW info{};
          info.cbSize = sizeof info;
          info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID;
          info.dwTypeData = text;
          info.cch = 64;
          ::GetMenuItemInfoW(handle, static_cast<UINT>(i), TRUE, &info);
          items.push_back({text, (info.fType & MFT_SEPARATOR) != 0, info.wID});
        }
        ::PostMessageW(popup, WM_CHAR, L'a', 0);  // the access key of the version entry
        const HWND about = user.Window(frmAbout::kClassName);
        aboutShown = true;
        User::Press(about, IDOK);
        user.Gone(about);
      },
      [&] { ::SendMessageW(Main(), WM_RBUTTONUP, 0, MAKELPARAM(30, 20)); });
  POINT pointer{30, 20};
  ::ClientToScreen(Main(), &pointer);
  EXPECT_EQ(pointer.x, menu.left);
  EXPECT_EQ(pointer.y, menu.top);
  // The shared table's shown items, each with its command id.
  std::vector<Item> expected;
  for (const app::PopupItem& item : app::kPopupItems) {
    if (!item.visible) continue;
    expected.push_back({item.Separator() ? L"" : W(item.caption), item.Separator(),
                        static_cast<UINT>(item.command)});
  }
  EXPECT_EQ(expected, items);
  EXPECT_EQ(3u, items.size());
  EXPECT_TRUE(aboutShown);
  // Opened by the mouse, no item is selected until the mouse goes there.
  EXPECT_EQ(std::vector<int>{}, selected);

  // Exit through the popup ends the program while idle.
  Drive(
      [&](User& user) {
        const HWND popup = user.Window(L"#32768");
        ::PostMessageW(popup, WM_CHAR, L'x', 0);
      },
      [&] { ::SendMessageW(Main(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5)); });
  for (int i = 0; i < 100 && unloads_ == 0; ++i) {
    Yield();
    ::Sleep(10);
  }
  EXPECT_EQ(1, unloads_);
}

// A screen reader reads the drop label's way to Ctrl+O in one language, the
// user's interface language where that is Japanese, English otherwise. The
// suite runs this under a Japanese and an English interface.
TEST_F(MainWindowTest, TheDropLabelIsDescribedInTheUsersLanguage) {
  const bool japanese = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
  const HWND label = ::GetDlgItem(Main(), frmMain::kLabel);
  Accessible read;
  Drive([&](User&) { read = ReadAccessible(label); }, [] {});
  EXPECT_EQ(W(japanese ? app::text::kDropHereDescription : app::text::kDropHereDescriptionEnglish),
            read.description);
}

// The window's focus is on its drop label, which a screen reader reads with
// the way to Ctrl+O; Shift+F10 and the Menu key open the popup there, with
// its first item selected, so that a screen reader reads it at once. (Wine
// gives no screen reader's object for a menu, nor a store for the names of
// its items: what a screen reader would call them is not read here.)
TEST_F(MainWindowTest, TheKeyboardFindsTheLabelAndItsPopup) {
  ::SetForegroundWindow(Main());
  Yield();
  const HWND label = ::GetDlgItem(Main(), frmMain::kLabel);
  std::vector<RECT> menus;
  std::vector<std::vector<int>> selected;
  Drive(
      [&](User& user) {
        // A window named by its caption (wine's oleacc knows its client
        // only), with the drop label in it.
        EXPECT_EQ(W(dialogs::text::kAppTitle), ReadAccessible(Main()).name);
        EXPECT_EQ(label, user.Focus());
        const Accessible read = ReadAccessible(label);
        EXPECT_EQ(W(app::text::kDropHere), read.name);
        for (const std::initializer_list<WORD> keys :
             {std::initializer_list<WORD>{VK_SHIFT, VK_F10}, {VK_APPS}}) {
          User::Chord(keys);
          const HWND popup = user.Window(L"#32768");
          RECT menu{};
          ::GetWindowRect(popup, &menu);
          menus.push_back(menu);
          selected.push_back(Selected(popup));
          User::Chord({VK_ESCAPE});
          user.Gone(popup);
          User::Settle(Main());
          EXPECT_EQ(label, user.Focus());
        }
      },
      [] {});
  // A right click on the caption still opens the system menu there.
  Drive(
      [&](User& user) {
        const HWND popup = user.Window(L"#32768");
        const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
        EXPECT_EQ(menu, ::GetSystemMenu(Main(), FALSE));
        User::Chord({VK_ESCAPE});
        user.Gone(popup);
      },
      [&] {
        RECT frame{};
        ::GetWindowRect(Main(), &frame);
        ::SendMessageW(
            Main(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main()),
            MAKELPARAM(frame.left + 40, frame.top + ::GetSystemMetrics(SM_CYCAPTION) / 2 +
                                            ::GetSystemMetrics(SM_CYFRAME)));
      });
  // At the label's centre, with the popup's own items.
  const UINT dpi = DpiOf(Main());
  POINT centre{Scale(1447, dpi), Scale(367, dpi)};
  ::ClientToScreen(Main(), &centre);
  ASSERT_EQ(2u, menus.size());
  for (const RECT& menu : menus) {
    EXPECT_EQ(centre.x, menu.left);
    EXPECT_EQ(centre.y, menu.top);
  }
  for (const std::vector<int>& items : selected) EXPECT_EQ(std::vector<int>{0}, items);
  EXPECT_EQ(0, unloads_);
}

// While it holds the focus, the drop label shows the system's dotted focus
// rectangle, unless the system hides focus cues until the keyboard is used;
// the keys that move through a dialog show them again.
TEST_F(MainWindowTest, TheLabelShowsWhereTheFocusIs) {
  ::SetForegroundWindow(Main());
  Yield();
  const HWND label = ::GetDlgItem(Main(), frmMain::kLabel);
  ASSERT_EQ(label, ::GetFocus());
  RECT place{};
  ::GetWindowRect(label, &place);
  ::MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&place), 2);
  // The pixels of the label's top and bottom rows that are not its face: the
  // dots of the rectangle, every other one.
  const auto dots = [&](bool repaint = true) {
    const Picture picture = Capture(Main(), repaint);
    int count = 0;
    for (const LONG row : {place.top, place.bottom - 1}) {
      const RECT line{place.left, row, place.right, row + 1};
      count += (place.right - place.left) - picture.Count(line, ::GetSysColor(COLOR_BTNFACE));
    }
    return count;
  };
  const int around = 2 * (place.right - place.left);
  // As the system tells every window of the tree.
  const auto hide = [&] {
    ::SendMessageW(label, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  };
  hide();
  EXPECT_EQ(0, dots());
  const struct {
    const char* what;
    UINT key;
    bool shows;
  } keys[] = {{"Tab", VK_TAB, true}, {"an arrow", VK_DOWN, true}, {"a letter", 'A', false}};
  for (const auto& key : keys) {
    hide();
    ::PostMessageW(label, WM_KEYDOWN, key.key, 1);
    ::PostMessageW(label, WM_KEYUP, key.key, static_cast<LPARAM>(0xC0000001u));
    Yield();
    const int seen = dots();
    if (key.shows) {
      EXPECT_GT(seen, around / 3) << key.what;
      EXPECT_LT(seen, around * 2 / 3) << key.what;
    } else {
      EXPECT_EQ(0, seen) << key.what;
    }
  }
  // Shown, also after a part of the label was painted again.
  ::SendMessageW(label, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  const int shown = dots();
  EXPECT_GT(shown, around / 3);
  RECT part{};
  ::GetClientRect(label, &part);
  part.right /= 2;
  ::InvalidateRect(label, &part, TRUE);
  ::UpdateWindow(label);
  EXPECT_EQ(shown, dots(false));
  // Not while the focus is elsewhere.
  ::SetFocus(nullptr);
  EXPECT_EQ(0, dots());
}

TEST_F(MainWindowTest, ADropRunsItsFirstFileOnly) {
  Write(P(L"first.txt"), "first");
  Write(P(L"second.zav"), Golden("ascii.txt.zav"));
  User::SaveSeen seen;
  Drive(
      [&](User& user) {
        ::PostMessageW(Main(), WM_DROPFILES,
                       reinterpret_cast<WPARAM>(DropOf({P(L"first.txt"), P(L"second.zav")})), 0);
        seen = user.Save(L"");
        User::Settle(Main());
        EXPECT_EQ(nullptr, user.Find(frmPassword::kClassName));
      },
      [] {});
  EXPECT_EQ(L"first.txt.zav", seen.proposed);

  // A protected file's name, in capitals, goes to the decryption run.
  Drive(
      [&](User& user) {
        ::PostMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({P(L"second.zav")})),
                       0);
        user.CancelPassword();
      },
      [] {});
  EXPECT_EQ((std::vector<std::wstring>{L"first.txt", L"second.zav"}), Names(dir_));
}

// zav.exe started by CreateProcessW with exactly this command line.
class Started {
 public:
  explicit Started(std::wstring commandLine) {
    std::wstring program = L"Z:" ZAV_EXE;
    std::replace(program.begin(), program.end(), L'/', L'\\');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process_)) {
      Fatal("zav.exe did not start: " + std::to_string(::GetLastError()));
    }
    ::WaitForInputIdle(process_.hProcess, 20000);
  }
  ~Started() {
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 1);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  DWORD Id() const { return process_.dwProcessId; }
  // Closes the main window and waits for the program to end.
  DWORD Close(User& user) {
    ::PostMessageW(user.Window(frmMain::kClassName), WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0)
      Fatal("zav.exe did not end");
    DWORD code = 1;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
};

class CommandLineTest : public MainWindowTest {};

TEST_F(CommandLineTest, APathIsRoutedOnceTheWindowIsShown) {
  Write(P(L"report.pdf"), "report");
  // Quoted, as "Open with" passes it; unquoted and first of several, as
  // "Send to" and a drop on a shortcut pass a name without blanks.
  for (const std::wstring& commandLine :
       {L"zav.exe \"" + P(L"report.pdf").wstring() + L"\"",
        L"zav.exe " + P(L"report.pdf").wstring() + L" " + P(L"other.txt").wstring()}) {
    Started zav(commandLine);
    User user(0, zav.Id());
    const HWND main = user.Window(frmMain::kClassName);  // on screen, and the run under way
    EXPECT_TRUE(::IsWindowVisible(main)) << Utf8(commandLine);
    EXPECT_EQ(L"report.pdf.zav", user.Save(L"").proposed) << Utf8(commandLine);
    EXPECT_EQ(0u, zav.Close(user));
    EXPECT_EQ((std::vector<std::wstring>{L"report.pdf"}), Names(dir_));
  }
}

TEST_F(CommandLineTest, AnythingElseOpensTheWindowIdle) {
  Write(P(L"a.txt"), "a");
  for (const std::wstring& commandLine :
       {std::wstring(L"zav.exe a.txt"), L"zav.exe \"" + P(L"a.txt").wstring() + L"\" ",
        std::wstring(L"zav.exe")}) {
    Started zav(commandLine);
    User user(0, zav.Id());
    user.Window(frmMain::kClassName);
    // Idle: no dialog of the program is up once it waits for input.
    EXPECT_EQ(nullptr, user.FindSaveDialog()) << Utf8(commandLine);
    EXPECT_EQ(0u, zav.Close(user));
  }
}

}  // namespace
}  // namespace zav::win32::test
