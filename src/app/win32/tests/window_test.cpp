// The Win32 window driven as a user would: a second thread sends the real
// windows their messages and reads them back, while this thread runs them.
#include <windows.h>
#undef Yield

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/win32/frm_main.h"
#include "app/win32/tests/user.h"
#include "dialogs/win32/frm_about.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/frm_progress.h"
#include "platform/win_text.h"
#include "version/version.h"

namespace zav::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::User;

// Takes a string_view so that both narrow UTF-8 literals and the product's own UTF-8 text
// constants can be compared with what the windows return as UTF-16.
std::wstring W(std::string_view utf8) {
  return platform::Widen(utf8);
}

// Binary mode keeps CR LF pairs and 0x1A bytes as they are. A file that cannot be opened reads as
// an empty string, so an absent file and an empty one look alike here; tests that care which it is
// compare Names as well.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// next line runs. An existing file of that name is replaced.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ZAV_TEST_DATA_DIR comes from the build and is not relative to the working directory's test
// folder. As Read gives an empty string for a file it cannot open, a misspelt name shows up as a
// failed comparison and not as an error here.
std::string Golden(const std::string& name) {
  return Read(fs::path(ZAV_TEST_DATA_DIR) / name);
}

// Sorted because a directory iterator promises no order; the expected lists in the tests must
// therefore be written in sorted order too. Comparing the whole list also catches a temporary file
// that a run leaves behind.
std::vector<std::wstring> Names(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// TRUE keeps the enumeration going. EnumChildWindows also descends into children of children, so
// the vector receives the whole tree below the window.
BOOL CALLBACK CollectChild(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

// Every label and button of the window shows its whole text in the font it
// was given: on a system without the named font the substitute was made
// smaller where it runs wider.
void ExpectNoClippedText(HWND window) {
  // Filled completely before any text is measured, so that the checks below run outside the
  // enumeration callback.
  std::vector<HWND> children;
  ::EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    // Room for 15 characters and the terminator. A longer class name arrives cut, which is
    // harmless because it is compared only with two names of six letters.
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const std::wstring text = TextOf(child);
    const bool button = ::lstrcmpiW(className, L"Button") == 0;
    // Edit boxes, the progress bar and controls without text are passed over. Window class names
    // do not depend on case, hence the comparison without case.
    if (text.empty() || (!button && ::lstrcmpiW(className, L"Static") != 0)) continue;
    RECT place{};
    ::GetClientRect(child, &place);
    const HDC dc = ::GetDC(child);
    // The measurement has to use the control's own font; a device context from GetDC starts out
    // with the system font and would give other widths.
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
    // The font asked for by its name, whatever this system gives for it.
    LOGFONTW asked{};
    // GetObjectW gives 0 for a null handle, so a control that was never given a font fails here.
    // The assertion leaves this helper only, and the calling test goes on.
    ASSERT_NE(0, ::GetObjectW(font, sizeof asked, &asked)) << test::Utf8(text);
    EXPECT_EQ(W(dialogs::text::kLabelFont), asked.lfFaceName) << test::Utf8(text);
    EXPECT_EQ(SHIFTJIS_CHARSET, asked.lfCharSet) << test::Utf8(text);
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    // A label with room for at least two lines is taken to wrap. With a line height of 12 a label
    // 24 high is measured with word breaks, one 23 high as a single line. Buttons count as one
    // line whatever their height.
    const bool wraps = !button && place.bottom >= 2 * metrics.tmHeight;
    // DT_CALCRECT draws nothing and writes the needed size back into this rectangle. Its right
    // edge goes in as the width to break at; a single line, or one word wider than the control,
    // pushes that edge out, which the width check then sees.
    RECT need{0, 0, place.right, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    ::ReleaseDC(child, dc);
    EXPECT_LE(need.right, place.right) << test::Utf8(text);
    // Height is compared only for wrapped text, where too many lines are the way the end of the
    // text gets lost.
    if (wraps) {
      EXPECT_LE(need.bottom, place.bottom) << test::Utf8(text);
    }
  }
}

// A fresh folder per test and a main window that has loaded.
class WindowTest : public ::testing::Test {
 protected:
  // The folder has a random number in its name so that test programs running side by side do not
  // meet in it. The unload handler is set before Load, so that an unload at any point after
  // loading is counted.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zav-window-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    window_ = std::make_unique<frmMain>();
    window_->onUnload = [this] { ++unloads_; };
    window_->Load(L"");
  }
  // The window is destroyed before the folder goes, so that nothing it holds can stand in the way
  // of the removal.
  void TearDown() override {
    window_.reset();
    // A started tool may still be ending, its program file in use.
    std::error_code error;
    // Up to 200 tries 50 ms apart, about ten seconds. The overload with an error code reports a
    // file in use without throwing, and the first try that leaves no error ends the loop.
    for (int i = 0; i < 200; ++i) {
      fs::remove_all(dir_, error);
      if (!error) break;
      std::this_thread::sleep_for(50ms);
    }
    // If the last try failed too, the test fails with the system's message and the left-over
    // folder does not go unnoticed.
    EXPECT_FALSE(error) << error.message();
  }
  fs::path P(const std::wstring& name) const { return dir_ / name; }
  HWND Main() const { return window_->hwnd(); }

  fs::path dir_;
  std::unique_ptr<frmMain> window_;
  // How often the main window reported its unload: still 0 after a close means the close was
  // refused, 1 means it went through.
  int unloads_ = 0;
};

// Posts a stop to the progress window as soon as it is created, so that the
// run's yield after showing it delivers the click before the pass begins.
class StopOnShow {
 public:
  // A hook procedure gets no pointer of its own, so what it needs lies in static members and two
  // objects must not be alive at once. The hook covers the calling thread alone: the object has to
  // be made on the thread that will create the progress window.
  explicit StopOnShow(UINT stop, HWND alsoClose = nullptr) {
    stop_ = stop;
    close_ = alsoClose;
    hook_ = ::SetWindowsHookExW(WH_CBT, &StopOnShow::Hook, nullptr, ::GetCurrentThreadId());
  }
  // Unhooking at the end of the scope matters in a loop: a hook left over from one turn would post
  // a second stop in the next.
  ~StopOnShow() { ::UnhookWindowsHookEx(hook_); }
  // A copy would unhook the same handle a second time.
  StopOnShow(const StopOnShow&) = delete;
  StopOnShow& operator=(const StopOnShow&) = delete;
  // Counts progress windows created while a hook was set. The constructor does not reset it, so a
  // test sets it to 0 itself before each run.
  static int shown;

 private:
  // Called while CreateWindowExW is still at work: the handle in wParam is already valid, but the
  // window has not yet seen WM_CREATE. The messages are therefore posted, not sent, and wait in
  // the queue until the run next yields.
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
      const auto hwnd = reinterpret_cast<HWND>(wParam);
      // The progress window is told from the other windows by having neither parent nor owner and
      // by its title. The name pointer may be null for a window without a title and has to be
      // checked before the comparison.
      if (create->lpcs->hwndParent == nullptr && create->lpcs->lpszName != nullptr &&
          W(dialogs::text::kProgressTitle) == create->lpcs->lpszName) {
        ++shown;
        // A close of the main window while Processing, then the stop itself.
        if (close_ != nullptr) ::PostMessageW(close_, WM_CLOSE, 0, 0);
        // The main window's close was posted first and leaves the queue first, so it is handled
        // while the run is still under way. Then comes the stop, either as the title bar's close
        // or as a click notification from the stop button.
        if (stop_ == WM_CLOSE) {
          ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        } else {
          ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(frmProgress::kStop, BN_CLICKED), 0);
        }
      }
    }
    // The result has to be passed on: a nonzero value for HCBT_CREATEWND would make the system
    // give up creating the window.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  // WM_CLOSE asks for the close box; any other value, WM_COMMAND in these tests, for the stop
  // button.
  static UINT stop_;
  // The window that gets an additional WM_CLOSE, or null for none.
  static HWND close_;
  HHOOK hook_;
};
int StopOnShow::shown = 0;
UINT StopOnShow::stop_ = 0;
HWND StopOnShow::close_ = nullptr;

// Sizes are written in twips, 1440 to the inch, and turned into pixels at the window's own DPI, so
// the test holds on a desktop of any scaling.
TEST_F(WindowTest, MainWindowAsLaidOut) {
  RECT client{};
  ::GetClientRect(Main(), &client);
  const UINT dpi = DpiOf(Main());
  EXPECT_EQ(Scale(2895, dpi), client.right);
  EXPECT_EQ(Scale(810, dpi), client.bottom);
  // Scale stands on the expected side above, so an error in it could hide there. At 96 DPI the
  // pixels are fixed by number: 2895 * 96 / 1440 = 193 and 810 * 96 / 1440 = 54.
  if (dpi == 96) {
    EXPECT_EQ(193, client.right);
    EXPECT_EQ(54, client.bottom);
  }
  const auto style = ::GetWindowLongPtrW(Main(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  // Without a maximize box and a sizing border the user cannot change the client area, which the
  // fixed layout relies on.
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // This extended style is what makes the shell deliver dropped files as WM_DROPFILES.
  EXPECT_TRUE(::GetWindowLongPtrW(Main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(L"ZAV", TextOf(Main()));
  EXPECT_TRUE(::IsWindowVisible(Main()));
  EXPECT_EQ(nullptr, ::GetMenu(Main()));                  // no menu bar
  EXPECT_NE(0u, ::GetClassLongPtrW(Main(), GCLP_HICON));  // the application icon
  // Centred on the screen's work area.
  RECT work{}, frame{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(Main(), &frame);
  // One pixel of tolerance, since halving an odd sum drops the remainder on either side.
  EXPECT_NEAR((work.left + work.right) / 2, (frame.left + frame.right) / 2, 1);
  EXPECT_NEAR((work.top + work.bottom) / 2, (frame.top + frame.bottom) / 2, 1);

  const HWND frameBox = ::GetDlgItem(Main(), frmMain::kFrame);
  const HWND label = ::GetDlgItem(Main(), frmMain::kLabel);
  EXPECT_EQ(W("ここにドラッグ＆ドロップ"), TextOf(label));
  EXPECT_EQ(L"", TextOf(frameBox));
  RECT place{};
  ::GetWindowRect(label, &place);
  ::MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&place), 2);
  // GetWindowRect gives screen coordinates; the mapping above turned both corners into client
  // ones. Right and bottom are scaled from the sum of offset and size: at 96 DPI 2655 twips give
  // 177 and 495 give 33, beside 16 for the left and top.
  EXPECT_EQ(Scale(240, dpi), place.left);
  EXPECT_EQ(Scale(240, dpi), place.top);
  EXPECT_EQ(Scale(240 + 2415, dpi), place.right);
  EXPECT_EQ(Scale(240 + 255, dpi), place.bottom);
  ExpectNoClippedText(Main());
  // The frame and the label let the mouse through: the three surfaces are one.
  for (HWND surface : {frameBox, label}) {
    // HTTRANSPARENT hands the mouse on to the window beneath in the same thread, so a right click
    // on the text still reaches the main window. WM_NCHITTEST takes screen coordinates, which is
    // why the point is built from the window rectangle.
    RECT r{};
    ::GetWindowRect(surface, &r);
    EXPECT_EQ(HTTRANSPARENT,
              ::SendMessageW(surface, WM_NCHITTEST, 0, MAKELPARAM(r.left + 20, r.top + 10)));
  }
}

// Moved to a monitor of another DPI, the window lays itself out again from
// its twips (wine itself never sends this: it has one DPI for all, and draws
// the frame at it).
TEST_F(WindowTest, ANewDpiLaysTheWindowOutAgain) {
  // Only the corner of this rectangle should be taken over. Its 400 by 200 size differs from the
  // one the twips give, so a window that simply adopted the suggestion would fail the client size
  // checks.
  RECT suggested{100, 100, 500, 300};
  ::SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT client{};
  ::GetClientRect(Main(), &client);
  // MulDiv rounds to the nearest whole number: 2895 * 144 / 1440 is 289.5 and gives 290, while the
  // height comes out as 81 exactly.
  EXPECT_EQ(::MulDiv(2895, 144, 1440), client.right);
  EXPECT_EQ(::MulDiv(810, 144, 1440), client.bottom);
  RECT label{};
  ::GetWindowRect(::GetDlgItem(Main(), frmMain::kLabel), &label);
  ::MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&label), 2);
  EXPECT_EQ(::MulDiv(240, 144, 1440), label.left);
  // Here the width is scaled by itself, 241.5 rounded to 242; with the left edge at 24 that ends
  // at 266, the same place as 2655 twips scaled in one step.
  EXPECT_EQ(::MulDiv(2415, 144, 1440), label.right - label.left);
  RECT frame{};
  ::GetWindowRect(Main(), &frame);
  EXPECT_EQ(100, frame.left);
  EXPECT_EQ(100, frame.top);
  // The font has to follow the DPI along with the boxes, or the text would no longer match the
  // space it was given.
  ExpectNoClippedText(Main());
}

// The first two clicks are sent with no second thread at work: a menu opened by one of them would
// keep its modal loop running, and the test would not get past that line.
TEST_F(WindowTest, ThePopupAtThePointerAndItsItems) {
  // Other buttons do nothing.
  ::SendMessageW(Main(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  ::SendMessageW(Main(), WM_MBUTTONUP, 0, MAKELPARAM(20, 20));
  std::vector<std::wstring> items;
  std::vector<UINT> types;
  RECT menu{};
  bool aboutShown = false;
  test::Drive(
      [&](User& user) {
        // #32768 is the system's window class for menus. This steps function runs on the second
        // thread, while the right click sent below stays inside the menu's loop until an item is
        // chosen.
        const HWND popup = user.Window(L"", L"#32768");
        ::GetWindowRect(popup, &menu);
        // MN_GETHMENU turns the popup's window into its menu handle, through which the items can
        // be read by position.
        const auto handle = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
        for (int i = 0; i < ::GetMenuItemCount(handle); ++i) {
          // Buffer and structure are made anew for each item. GetMenuItemInfoW writes the text
          // length back into cch, so a reused structure would cut the next text short; and the
          // zeroed buffer leaves a separator with an empty text.
          wchar_t text[64] = {};
          MENUITEMINFOW info{};
          info.cbSize = sizeof info;
          info.fMask = MIIM_FTYPE | MIIM_STRING;
          info.dwTypeData = text;
          info.cch = 64;
          ::GetMenuItemInfoW(handle, static_cast<UINT>(i), TRUE, &info);
          items.push_back(text);
          types.push_back(info.fType);
        }
        ::PostMessageW(popup, WM_CHAR, L'a', 0);  // the access key of the version entry
        // The version dialog opens from inside the handling of the click, so it must be closed and
        // gone before the SendMessageW of the other thread can return.
        const HWND about = user.Window(W(dialogs::text::kAboutTitle));
        aboutShown = true;
        User::Press(about, IDOK);
        user.Gone(about);
      },
      [&] { ::SendMessageW(Main(), WM_RBUTTONUP, 0, MAKELPARAM(30, 20)); });
  // The click's client point in screen coordinates: the popup's top left corner has to lie exactly
  // there.
  POINT pointer{30, 20};
  ::ClientToScreen(Main(), &pointer);
  EXPECT_EQ(pointer.x, menu.left);
  EXPECT_EQ(pointer.y, menu.top);
  EXPECT_EQ((std::vector<std::wstring>{W("ﾊﾞｰｼﾞｮﾝ情報(&A)..."), L"", W("終了(&X)")}), items);
  // An assertion, because the next line reads the second element.
  ASSERT_EQ(3u, types.size());
  EXPECT_TRUE(types[1] & MFT_SEPARATOR);
  EXPECT_TRUE(aboutShown);

  // Exit through the popup ends the program while idle.
  test::Drive(
      [&](User& user) {
        const HWND popup = user.Window(L"", L"#32768");
        ::PostMessageW(popup, WM_CHAR, L'x', 0);
      },
      [&] { ::SendMessageW(Main(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5)); });
  // The unload may come after the click's handling has returned, so messages are pumped until it
  // is counted, for at most 100 rounds of 10 ms.
  for (int i = 0; i < 100 && unloads_ == 0; ++i) {
    Yield();
    ::Sleep(10);
  }
  EXPECT_EQ(1, unloads_);
}

TEST_F(WindowTest, PasswordDialogInConfirmationMode) {
  // The order is the same wherever this dialog is used here: first the mode, then FormSetting,
  // then Show.
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  std::vector<test::ShownBox> boxes;
  test::Drive(
      [&](User& user) {
        const HWND d = user.Window(W(dialogs::text::kPasswordTitle));
        const HWND p = User::Item(d, frmPassword::kPassword);
        const HWND c = User::Item(d, frmPassword::kConfirmation);
        EXPECT_EQ(::GetWindow(d, GW_OWNER), Main());  // owned: no taskbar entry
        // While the dialog is up its owner is disabled, which is what makes it modal; the check
        // after the showing makes sure that the owner is enabled again.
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
        // Each label is looked up as the window directly before its box in the Z order, so a
        // control created between a label and its box would break these two checks.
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
        // The focus comes back only once the message box has closed, so the dialog is given time
        // to settle before the focus is read.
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
          User::Settle(d);
          EXPECT_EQ(L"", User::Text(c));
          EXPECT_EQ(password, User::Text(p));
          EXPECT_EQ(p, user.Focus());
          // The start values are chosen so that an unanswered EM_GETSEL cannot pass. For the empty
          // password the expected end is 0 as well, and it is the 1 in start that would show it.
          DWORD start = 1, end = 0;
          ::SendMessageW(p, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end));
          EXPECT_EQ(0u, start);
          EXPECT_EQ(password.size(), end);
        }
        // A typed character replaces the selected text.
        ::SendMessageW(p, WM_CHAR, L'n', 0);
        // One character in place of the six of "Secret" shows that the selection really covered
        // the whole text.
        EXPECT_EQ(L"n", User::Text(p));

        // Equal texts: accepted with Enter.
        User::Type(p, W("髙橋〜pw"));
        User::Type(c, W("髙橋〜pw"));
        User::Key(c, VK_RETURN);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  // One box for the empty password and one for each of the two mismatches. The count is asserted
  // first since the elements are then read by index.
  ASSERT_EQ(3u, boxes.size());
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞが入力されていません。"), boxes[0].text);
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。"), boxes[1].text);
  EXPECT_EQ(W("ﾊﾟｽﾜｰﾄﾞと確認入力が一致しません。"), boxes[2].text);
  for (const auto& box : boxes) {
    EXPECT_EQ(0u, box.icon);
    // The boxes belong to the dialog and not to the main window behind it. The comparison is made
    // after the dialog has closed, so hwnd() must still give the handle it had while showing.
    EXPECT_EQ(dialog.hwnd(), box.owner);
  }
  EXPECT_TRUE(dialog.Succeeded());
  EXPECT_EQ(W("髙橋〜pw"), dialog.strPassword());
  EXPECT_TRUE(::IsWindowEnabled(Main()));

  // A second showing closed through the title bar reads as Cancel.
  test::Drive(
      [&](User& user) {
        // The same object is shown again after a success, so its result has to fall back from true
        // to false and must not keep the earlier answer.
        const HWND d = user.Window(W(dialogs::text::kPasswordTitle));
        ::PostMessageW(d, WM_CLOSE, 0, 0);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  EXPECT_FALSE(dialog.Succeeded());
}

TEST_F(WindowTest, PasswordDialogInPlainModeAndItsKeys) {
  // One way of leaving the dialog and the result it should have. The action runs on the second
  // thread and must close the dialog, as the test then waits for it to be gone.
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
         // With the confirmation disabled, Tab goes from the password straight to OK and from
         // there to Cancel. On a mismatch the id of the control that has the focus is printed.
         EXPECT_EQ(User::Item(d, IDOK), user.Focus()) << ::GetDlgCtrlID(user.Focus());
         User::Key(User::Item(d, IDOK), VK_TAB);
         EXPECT_EQ(User::Item(d, IDCANCEL), user.Focus());
         User::Key(User::Item(d, IDCANCEL), VK_RETURN);
       },
       false},
      {"the close box cancels", [](User&, HWND d) { ::PostMessageW(d, WM_CLOSE, 0, 0); }, false},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so that neither the focus nor the result of the case before
    // carries over.
    frmPassword dialog(Main());
    dialog.SaveMode = false;
    dialog.FormSetting();
    test::Drive(
        [&](User& user) {
          const HWND d = user.Window(W(dialogs::text::kPasswordTitle));
          const HWND confirmation = User::Item(d, frmPassword::kConfirmation);
          EXPECT_FALSE(::IsWindowEnabled(confirmation)) << c.what;
          c.act(user, d);
          user.Gone(d);
        },
        [&] { dialog.Show(); });
    EXPECT_EQ(c.succeeded, dialog.Succeeded()) << c.what;
    if (c.succeeded) {
      // In plain mode an empty text is a valid answer, unlike in confirmation mode, where it
      // brings up a message.
      EXPECT_EQ(L"", dialog.strPassword()) << c.what;
    }
  }

  // The colours by mode: the button face in plain mode, the window
  // background in confirmation mode.
  for (const bool saveMode : {false, true}) {
    frmPassword dialog(Main());
    dialog.SaveMode = saveMode;
    dialog.FormSetting();
    // A memory device context is enough: the handler sets the background colour on it, and it is
    // read back without anything being painted.
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const HWND box = dialog.txtPassword2();
    // A disabled edit box asks for its colours with WM_CTLCOLORSTATIC, an enabled one with
    // WM_CTLCOLOREDIT. As the confirmation box is enabled only in confirmation mode, the message
    // depends on the mode.
    const auto brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(dialog.hwnd(), saveMode ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                       reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
    // GetSysColorBrush hands out the system's own shared brush for an index, so the handles can be
    // compared directly. The brush fills the box and the background colour lies behind the
    // letters; if the two differed, the text would stand on a strip of another colour.
    EXPECT_EQ(::GetSysColorBrush(saveMode ? 5 : 15), brush) << saveMode;
    EXPECT_EQ(::GetSysColor(saveMode ? 5 : 15), ::GetBkColor(dc)) << saveMode;
    ::DeleteDC(dc);
  }
}

TEST_F(WindowTest, PasswordBoxesTakeAThousandCharacters) {
  frmPassword dialog(Main());
  dialog.SaveMode = true;
  dialog.FormSetting();
  test::Drive(
      [&](User& user) {
        const HWND d = user.Window(W(dialogs::text::kPasswordTitle));
        for (int id : {frmPassword::kPassword, frmPassword::kConfirmation}) {
          const HWND box = User::Item(d, id);
          // Two short of the limit: of the four characters then typed at the end, b and c fill the
          // box to 1000, and d and e are refused.
          User::Type(box, std::wstring(998, L'a'));
          ::SendMessageW(box, EM_SETSEL, 998, 998);
          // Sent as WM_CHAR because an edit control's limit applies to what is typed into it.
          for (wchar_t typed : {L'b', L'c', L'd', L'e'}) ::SendMessageW(box, WM_CHAR, typed, 0);
          EXPECT_EQ(std::wstring(998, L'a') + L"bc", User::Text(box));
        }
        User::Press(d, IDOK);
        user.Gone(d);
      },
      [&] { dialog.Show(); });
  EXPECT_TRUE(dialog.Succeeded());
  // All 1000 characters reach the caller, so nothing between the box and strPassword() shortens
  // the text.
  EXPECT_EQ(1000u, dialog.strPassword().size());
}

// Needs neither folder nor main window nor second thread: messages sent to a window of the same
// thread run its procedure at once, so each effect can be checked on the next line.
TEST(ProgressWindow, TheStopProtocol) {
  frmProgress progress;
  progress.Show();
  const HWND w = progress.hwnd();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(W("進行状況"), TextOf(w));
  EXPECT_TRUE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  // No owner: StopOnShow above relies on this when it picks out the progress window.
  EXPECT_EQ(nullptr, ::GetWindow(w, GW_OWNER));
  const auto style = ::GetWindowLongPtrW(w, GWL_STYLE);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  const HWND bar = ::GetDlgItem(w, frmProgress::kBar);
  const HWND stop = ::GetDlgItem(w, frmProgress::kStop);
  EXPECT_EQ(W("中断"), TextOf(stop));
  // TRUE asks PBM_GETRANGE for the lower limit and FALSE for the upper one.
  EXPECT_EQ(0, ::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
  EXPECT_EQ(100, ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
  EXPECT_EQ(0, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  RECT client{};
  ::GetClientRect(w, &client);
  EXPECT_EQ(Scale(3855, DpiOf(w)), client.right);
  EXPECT_EQ(Scale(840, DpiOf(w)), client.bottom);
  // Neither the default nor the cancel button.
  EXPECT_EQ(BS_PUSHBUTTON, ::GetWindowLongPtrW(stop, GWL_STYLE) & BS_TYPEMASK);
  ::SendMessageW(w, WM_COMMAND, IDCANCEL, 0);
  // IDCANCEL is what Escape sends in a dialog; here it must not count as a stop.
  EXPECT_FALSE(progress.StopCommand());

  progress.SetProgressValue(42);
  EXPECT_EQ(42, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  // A close while the flag is clear is refused and becomes a stop request.
  ::SendMessageW(w, WM_CLOSE, 0, 0);
  // The refused close leaves the window alive but hidden. The run learns of the stop from the
  // flag, and the window is destroyed only by the Unload that follows.
  EXPECT_TRUE(::IsWindow(w));
  EXPECT_FALSE(::IsWindowVisible(w));
  EXPECT_TRUE(progress.StopCommand());
  // The second request goes and clears the flag.
  EXPECT_TRUE(progress.Unload());
  EXPECT_FALSE(::IsWindow(w));
  EXPECT_FALSE(progress.StopCommand());

  // A fresh load: flag clear, bar at 0; the stop button hides the window
  // and the run's unload then goes.
  progress.Show();
  const HWND again = progress.hwnd();
  EXPECT_EQ(0, ::SendMessageW(::GetDlgItem(again, frmProgress::kBar), PBM_GETPOS, 0, 0));
  EXPECT_FALSE(progress.StopCommand());
  // Unload obeys the same rule as a close: with the flag clear it answers false and the window
  // stays.
  EXPECT_FALSE(progress.Unload());  // refused: the flag was clear
  // Brings back the state of a running pass, flag clear and window shown, so that what follows is
  // the effect of the stop button alone.
  progress.SetStopCommand(false);
  progress.Show();
  ::SendMessageW(again, WM_COMMAND, MAKEWPARAM(frmProgress::kStop, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(again, frmProgress::kStop)));
  EXPECT_TRUE(progress.StopCommand());
  EXPECT_FALSE(::IsWindowVisible(again));
  // Hidden is not unloaded: after a stop the run still has to call Unload, which succeeds now that
  // the flag is set.
  EXPECT_TRUE(progress.IsLoaded());
  EXPECT_TRUE(progress.Unload());
  EXPECT_FALSE(progress.StopCommand());
}

// HKEY_LOCAL_MACHINE as a key of the test's own below HKEY_CURRENT_USER.
class OwnLocalMachine : public sysinfo::RegistryReader {
 public:
  // The random number keeps test programs that run at the same time out of each other's keys.
  OwnLocalMachine()
      : name_("Software\\ZAV window tests\\" + std::to_string(std::random_device{}())) {}
  // The tree holds this object's keys alone. RegDeleteKeyA fails on a key that still has subkeys,
  // so the common parent stays as long as another run is using it.
  ~OwnLocalMachine() override {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZAV window tests");
  }
  // RegCreateKeyExA creates the missing keys along the path too. The size passed with a REG_SZ
  // value counts the terminating zero, hence the one added to the length.
  void Set(const std::string& key, const std::string& value, const std::string& text) {
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExA(HKEY_CURRENT_USER, (name_ + "\\" + key).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &opened, nullptr));
    ::RegSetValueExA(opened, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(opened);
  }
  // A path below HKEY_LOCAL_MACHINE is opened below the test's own key in HKEY_CURRENT_USER, so
  // the tool's location on the real machine cannot influence the test. Other roots are reported as
  // not found.
  bool OpenKey(sysinfo::KeyHandle root, const std::string& keyName, std::uint32_t access,
               sysinfo::KeyHandle& key) override {
    if (root != sysinfo::kHkeyLocalMachine) return false;
    return system_->OpenKey(platform::kHkeyCurrentUser, name_ + "\\" + keyName, access, key);
  }
  bool QueryValue(sysinfo::KeyHandle key, const std::string& valueName, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t& size) override {
    // The handles given out by OpenKey are the system reader's own, so queries and closes are
    // passed on unchanged.
    return system_->QueryValue(key, valueName, type, data, size);
  }
  void CloseKey(sysinfo::KeyHandle key) override { system_->CloseKey(key); }

 private:
  std::string name_;
  std::unique_ptr<sysinfo::RegistryReader> system_ = platform::SystemRegistry();
};

std::wstring ThisProgram() {
  // GetModuleFileNameW returns the length without the terminator, and the resize cuts the buffer
  // to it; otherwise the zeros behind the path would count as part of the string.
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self;
}

TEST_F(WindowTest, VersionDialog) {
  // Declared before the dialogs, which get a pointer to it, so it outlives them.
  OwnLocalMachine registry;
  // The tool: a copy of this program, which leaves a sign when started so.
  const fs::path tool = P(L"tools folder") / L"MSINFO32.EXE";
  fs::create_directories(tool.parent_path());
  // The copy carries the tool's name, by which main() at the end recognises that it was started as
  // the tool. The space in the folder's name checks that a path with a blank can be started too.
  fs::copy_file(ThisProgram(), tool);
  std::vector<test::ShownBox> boxes;
  {
    frmAbout about(Main(), &registry);
    test::Drive(
        [&](User& user) {
          const HWND d = user.Window(W("ﾊﾞｰｼﾞｮﾝ情報"));
          EXPECT_EQ(::GetWindow(d, GW_OWNER), Main());
          EXPECT_EQ(L"ZAV", User::Text(User::Item(d, frmAbout::kTitle)));
          EXPECT_EQ(W("製品 ﾊﾞｰｼﾞｮﾝ                     Ver.") + W(version::kText),
                    User::Text(User::Item(d, frmAbout::kVersion)));
          EXPECT_EQ(W("ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ          Ver.1.0.0"),
                    User::Text(User::Item(d, frmAbout::kFormat)));
          EXPECT_EQ(W(dialogs::text::kDisclaimer),
                    User::Text(User::Item(d, frmAbout::kDisclaimer)));
          EXPECT_EQ(W("ｼｽﾃﾑ情報(&S)..."), User::Text(User::Item(d, frmAbout::kSysInfo)));
          EXPECT_EQ(User::Item(d, IDOK), user.Focus());
          ExpectNoClippedText(d);
          // Neither registry value: the one message, without an icon; the
          // dialog stays.
          User::Press(d, frmAbout::kSysInfo);
          // The registry key of the test is still empty at this point, so the button finds no
          // location and the message appears.
          boxes.push_back(user.Answer());
          EXPECT_TRUE(::IsWindowVisible(d));
          // The second value's folder holds the tool: started from there.
          registry.Set("SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                       tool.parent_path().string());
          ::PostMessageW(d, WM_SYSCHAR, L's', static_cast<LPARAM>(1u << 29));  // Alt+S
          User::Settle(d);
          // The tool is a process of its own and takes its time to start: up to 2000 looks 10 ms
          // apart, about twenty seconds, ending as soon as its sign is there.
          for (int i = 0; i < 2000 && !fs::exists(tool.wstring() + L".started"); ++i) {
            std::this_thread::sleep_for(10ms);
          }
          // The value was written while the dialog was already open and after a first failed
          // press, so this start shows that the button looks into the registry again on each
          // press.
          EXPECT_TRUE(fs::exists(tool.wstring() + L".started"));
          // #32770 is the class of message boxes: a start that worked must not bring up the
          // message as well.
          EXPECT_EQ(nullptr, user.Find(L"ZAV", L"#32770"));
          // Escape closes it.
          User::Key(User::Item(d, IDOK), VK_ESCAPE);
          user.Gone(d);
        },
        [&] { about.Show(); });
  }
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(W("現時点ではｼｽﾃﾑ情報を使用できません"), boxes[0].text);
  EXPECT_EQ(0u, boxes[0].icon);

  // Enter and the close box close it too.
  for (const bool enter : {true, false}) {
    frmAbout about(Main(), &registry);
    test::Drive(
        [&](User& user) {
          const HWND d = user.Window(W("ﾊﾞｰｼﾞｮﾝ情報"));
          if (enter) {
            User::Key(User::Item(d, IDOK), VK_RETURN);
          } else {
            ::PostMessageW(d, WM_CLOSE, 0, 0);
          }
          user.Gone(d);
        },
        [&] { about.Show(); });
  }
}

TEST_F(WindowTest, EncryptsThroughTheRealDialogs) {
  Write(P(L"ascii.txt"), Golden("ascii.txt"));
  User::SaveSeen seen;
  test::ShownBox done;
  test::Drive(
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
  // The bytes have to match although the target is called out.zav here, so neither the chosen name
  // nor anything random may enter the protected file.
  EXPECT_EQ(Golden("ascii.txt.zav"), Read(P(L"out.zav")));
  EXPECT_TRUE(::IsWindowVisible(Main()));
  EXPECT_FALSE(window_->Processing());
}

TEST_F(WindowTest, DecryptsAfterAWrongPassword) {
  // Stored with its suffix in capitals, so that both the choice of the decryption run and the
  // proposed name are tested for case.
  Write(P(L"japanese.txt.ZAV"), Golden("japanese.txt.zav"));
  std::vector<test::ShownBox> boxes;
  User::SaveSeen seen;
  test::Drive(
      [&](User& user) {
        user.Password(L"wrong", false);
        boxes.push_back(user.Answer());
        user.Password(W("秘密のﾊﾟｽﾜｰﾄﾞ"), false);
        // The completion message comes before the Save dialog: at this point the password has
        // proved right, but nothing has been written yet.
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

TEST_F(WindowTest, ACancelAtAnyDialogWritesNothing) {
  Write(P(L"plain.txt"), "plain");
  Write(P(L"p.zav"), Golden("ascii.txt.zav"));
  Write(P(L"target"), "existing target");
  // The file to route and the user's steps up to the dialog that is cancelled; what names the case
  // in a failure.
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
    // All cases share one folder, so each has to leave it exactly as it found it for the next to
    // pass.
    test::Drive(c.steps, [&] { window_->Route(P(c.source)); });
    EXPECT_EQ("existing target", Read(P(L"target"))) << c.what;
    // In the second case this very file was chosen as the target and its replacement agreed to,
    // yet its bytes are unchanged: agreeing in the Save dialog must not touch the file before the
    // password is given.
    EXPECT_EQ(Golden("ascii.txt.zav"), Read(P(L"p.zav"))) << c.what;
    EXPECT_EQ((std::vector<std::wstring>{L"p.zav", L"plain.txt", L"target"}), Names(dir_))
        << c.what;
    EXPECT_TRUE(::IsWindowVisible(Main())) << c.what;
  }
}

TEST_F(WindowTest, AStopWritesNothingAndCloseIsRefusedMeanwhile) {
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
    // Reset before the hook is set, so the count covers this turn's run alone.
    StopOnShow::shown = 0;
    StopOnShow stop(c.stop, Main());
    test::ShownBox box;
    // The two runs ask in a different order: decryption starts with the password, and its Save
    // dialog is not reached after a stop; encryption asks for the target first and then for the
    // password.
    const bool decrypt = std::wstring(c.source) == L"p.zav";
    test::Drive(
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
    // Shows that the stop was really delivered to a progress window, without which the checks
    // below would say little.
    EXPECT_EQ(1, StopOnShow::shown);
    EXPECT_EQ(W(c.message), box.text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), box.icon);
    EXPECT_EQ(0, unloads_);  // the close while Processing was refused
    EXPECT_TRUE(::IsWindowVisible(Main()));
    EXPECT_FALSE(window_->Processing());
    // The target chosen for the encryption must not exist, and no partial file may be left either.
    EXPECT_EQ((std::vector<std::wstring>{L"big", L"p.zav"}), Names(dir_));
    EXPECT_EQ(nullptr, test::User(::GetCurrentThreadId()).Find(W("進行状況")));
  }
  // The window can be closed again afterwards.
  ::SendMessageW(Main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(1, unloads_);
}

// Run by win32_window_test_write_limit with a host file size limit in force,
// which makes the write fail partway as a full disk would.
TEST_F(WindowTest, AFailedWriteKeepsTheOldTarget) {
  // Without the variable the test is reported as skipped, not as passed, since no write would
  // fail.
  const char* limit = std::getenv("ZAV_FILE_SIZE_LIMIT");
  if (limit == nullptr)
    GTEST_SKIP() << "needs ZAV_FILE_SIZE_LIMIT and that file size limit in force";
  // A hundred thousand bytes beyond the limit: a limit of 1000000 asks for 1100000.
  Write(P(L"big"), std::string(std::stoul(limit) + 100000, 'b'));
  Write(P(L"target.zav"), "existing target");
  test::ShownBox box;
  test::Drive(
      [&](User& user) {
        user.Save(P(L"target.zav").wstring(), true);
        user.Password(L"pw", true);
        box = user.Answer();
      },
      [&] { window_->Route(P(L"big")); });
  EXPECT_EQ(W(runs::text::kCannotWrite), box.text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), box.icon);
  // The replacement had been agreed to, but the old bytes must survive a write that breaks off.
  // The list of names below shows that no half-written file stays beside them.
  EXPECT_EQ("existing target", Read(P(L"target.zav")));
  EXPECT_EQ((std::vector<std::wstring>{L"big", L"target.zav"}), Names(dir_));
  EXPECT_TRUE(::IsWindowVisible(Main()));
}

TEST_F(WindowTest, AnEmptyFileIsRefusedBeforeAnyDialog) {
  Write(P(L"empty.txt"), "");
  test::ShownBox box;
  // The only step is answering one box: a Save or password dialog would find nobody to serve it.
  test::Drive([&](User& user) { box = user.Answer(); }, [&] { window_->Route(P(L"empty.txt")); });
  EXPECT_EQ(W("ファイルサイズが0です。"), box.text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), box.icon);
}

// A file list as the shell hands it over, built in this process.
HDROP DropOf(const std::vector<std::wstring>& files) {
  // Each path ends in a zero and one more zero ends the list, so "a" and "b" become a, 0, b, 0, 0:
  // five characters, or ten bytes behind the header.
  std::wstring list;
  for (const auto& file : files) list += file + L'\0';
  list += L'\0';
  const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  // GHND gives movable memory filled with zeros, which leaves the drop point and the other header
  // fields at 0.
  const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  // The offset from the start of the block to the list, which follows the header directly; fWide
  // marks the characters as UTF-16.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  // Unlocked but not freed: the handle travels with WM_DROPFILES, and from then on the block
  // belongs to the receiving side.
  return static_cast<HDROP>(memory);
}

TEST_F(WindowTest, ADropRunsItsFirstFileOnly) {
  Write(P(L"first.txt"), "first");
  Write(P(L"second.zav"), Golden("ascii.txt.zav"));
  User::SaveSeen seen;
  test::Drive(
      [&](User& user) {
        ::PostMessageW(Main(), WM_DROPFILES,
                       reinterpret_cast<WPARAM>(DropOf({P(L"first.txt"), P(L"second.zav")})), 0);
        seen = user.Save(L"");
        User::Settle(Main());
        // The second file is a protected one, so a run for it would begin with the password
        // dialog. Waiting for the window to settle first gives such a run the chance to appear.
        EXPECT_EQ(nullptr, user.Find(W(dialogs::text::kPasswordTitle)));
      },
      [] {});
  EXPECT_EQ(L"first.txt.zav", seen.proposed);

  // A protected file's name, in capitals, goes to the decryption run.
  test::Drive(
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
  // The command line is taken by value because CreateProcessW may write into the buffer it is
  // given. The program's path is passed separately, so the quotes and blanks under test reach the
  // program untouched.
  explicit Started(std::wstring commandLine) {
    // Under wine Z: stands for the root of the host's file system; the slashes of the host path
    // are turned to suit Windows.
    std::wstring program = L"Z:" ZAV_EXE;
    std::replace(program.begin(), program.end(), L'/', L'\\');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process_)) {
      test::Fatal("zav.exe did not start: " + std::to_string(::GetLastError()));
    }
    ::WaitForInputIdle(process_.hProcess, 20000);
  }
  // A wait of 0 ms only asks whether the program is still running. If a test ended without Close,
  // the program is terminated here and does not outlive the test's folder.
  ~Started() {
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 1);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  // A copy would close the same process handles twice.
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  DWORD Id() const { return process_.dwProcessId; }
  // Closes the main window and waits for the program to end.
  DWORD Close(User& user) {
    ::PostMessageW(user.Window(L"ZAV", L"ZavWindow"), WM_CLOSE, 0, 0);
    // Waits up to twenty seconds, so that a program refusing to close fails the test and does not
    // hang it.
    if (::WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0)
      test::Fatal("zav.exe did not end");
    // Starts as 1, so a failed query cannot be taken for a clean exit with 0.
    DWORD code = 1;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
};

// The fixture is used for its folder, but it also opens a main window in this process. The tests
// therefore look for windows by the started program's process id, not by title alone.
class CommandLineTest : public WindowTest {};

TEST_F(CommandLineTest, AQuotedPathIsRoutedOnceTheWindowIsShown) {
  Write(P(L"report.pdf"), "report");
  Started zav(L"zav.exe \"" + P(L"report.pdf").wstring() + L"\"");
  User user(0, zav.Id());
  const HWND main = user.Window(L"ZAV", L"ZavWindow");  // on screen, and the run under way
  EXPECT_TRUE(::IsWindowVisible(main));
  EXPECT_EQ(L"report.pdf.zav", user.Save(L"").proposed);
  // Closing works again once the Save dialog has been left, and the program ends with code 0.
  EXPECT_EQ(0u, zav.Close(user));
  EXPECT_EQ((std::vector<std::wstring>{L"report.pdf"}), Names(dir_));
}

TEST_F(CommandLineTest, AnythingElseOpensTheWindowIdle) {
  Write(P(L"a.txt"), "a");
  // A path without quotes, a quoted path followed by a blank, and no argument at all. The second
  // differs from the routed case above only in its last character.
  for (const std::wstring& commandLine :
       {L"zav.exe " + P(L"a.txt").wstring(), L"zav.exe \"" + P(L"a.txt").wstring() + L"\" ",
        std::wstring(L"zav.exe")}) {
    // A new program for each command line; it is closed below, and the destructor at the end of
    // the turn releases its handles.
    Started zav(commandLine);
    User user(0, zav.Id());
    user.Window(L"ZAV", L"ZavWindow");
    // Idle: no dialog of the program is up once it waits for input.
    EXPECT_EQ(nullptr, user.Find(W(runs::text::kSaveTitle), L"#32770")) << test::Utf8(commandLine);
    EXPECT_EQ(0u, zav.Close(user));
  }
}

}  // namespace
}  // namespace zav::win32

// Started under the name of the system-information tool, this program only
// leaves a sign beside itself and ends: the version dialog's test starts it.
int main(int argc, char** argv) {
  const std::wstring self = zav::win32::ThisProgram();
  // The last 12 characters are compared, the length of MSINFO32.EXE, without regard to case; the
  // size is checked first so that the subtraction cannot go below zero. This comes before any test
  // is set up, or the copy started by the version dialog's test would run all the tests again.
  if (self.size() >= 12 && ::lstrcmpiW(self.c_str() + self.size() - 12, L"MSINFO32.EXE") == 0) {
    // The name the version dialog's test waits for: the full path of the copy with .started added.
    // The file is closed at the end of the statement, before the program ends.
    std::ofstream(std::filesystem::path(self + L".started")) << "started";
    return 0;
  }
  // The progress bar's window class has to be registered before the first progress window is
  // created, so this precedes the tests.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
