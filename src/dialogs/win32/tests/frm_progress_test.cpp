// frmProgress and its stop protocol, through the messages its window gets.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <commctrl.h>

#include "dialogs/win32/frm_progress.h"
#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/tests/user.h"

namespace zav::win32::test {
namespace {

// The bar has no label: a screen reader calls it after its window.
TEST(ProgressWindow, ScreenReadersNameTheBar) {
  frmProgress progress;
  progress.Show();
  EXPECT_EQ(W("進行状況"), ReadAccessible(::GetDlgItem(progress.hwnd(), frmProgress::kBar)).name);
  EXPECT_EQ(W("中断"), ReadAccessible(::GetDlgItem(progress.hwnd(), frmProgress::kStop)).name);
  progress.SetStopCommand(true);
  EXPECT_TRUE(progress.Unload());
}

TEST(ProgressWindow, TheStopProtocol) {
  Owner owner;
  frmProgress progress(owner.hwnd());
  progress.Show();
  const HWND w = progress.hwnd();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(W("進行状況"), TextOf(w));
  EXPECT_TRUE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // Owned by the window it stands in for: a dialog of it to a window manager,
  // and centred on it.
  EXPECT_EQ(owner.hwnd(), ::GetWindow(w, GW_OWNER));
  RECT frame{}, around{};
  ::GetWindowRect(w, &frame);
  ::GetWindowRect(owner.hwnd(), &around);
  EXPECT_NEAR((around.left + around.right) / 2, (frame.left + frame.right) / 2, 1);
  EXPECT_NEAR((around.top + around.bottom) / 2, (frame.top + frame.bottom) / 2, 1);
  const auto style = ::GetWindowLongPtrW(w, GWL_STYLE);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  const HWND bar = ::GetDlgItem(w, frmProgress::kBar);
  const HWND stop = ::GetDlgItem(w, frmProgress::kStop);
  EXPECT_EQ(W("中断"), TextOf(stop));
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
  EXPECT_FALSE(progress.StopCommand());

  progress.SetProgressValue(42);
  EXPECT_EQ(42, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  // A close while the flag is clear is refused and becomes a stop request.
  ::SendMessageW(w, WM_CLOSE, 0, 0);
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
  EXPECT_FALSE(progress.Unload());  // refused: the flag was clear
  progress.SetStopCommand(false);
  progress.Show();
  ::SendMessageW(again, WM_COMMAND, MAKEWPARAM(frmProgress::kStop, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(again, frmProgress::kStop)));
  EXPECT_TRUE(progress.StopCommand());
  EXPECT_FALSE(::IsWindowVisible(again));
  EXPECT_TRUE(progress.IsLoaded());
  EXPECT_TRUE(progress.Unload());
  EXPECT_FALSE(progress.StopCommand());
}

// The focus is on 中断 as the window appears; Space or Enter on it stops,
// Escape does nothing (it is not the cancel button).
TEST(ProgressWindow, ItsKeys) {
  struct Case {
    const char* what;
    UINT key;
    bool stops;
  };
  const Case cases[] = {
      {"Space", VK_SPACE, true},
      {"Enter", VK_RETURN, true},
      {"Escape", VK_ESCAPE, false},
      {"a letter", 'S', false},
  };
  for (const Case& c : cases) {
    frmProgress progress;
    progress.Show();
    const HWND stop = ::GetDlgItem(progress.hwnd(), frmProgress::kStop);
    EXPECT_EQ(stop, ::GetFocus()) << c.what;
    ::PostMessageW(stop, WM_KEYDOWN, c.key, 1);
    ::PostMessageW(stop, WM_KEYUP, c.key, static_cast<LPARAM>(0xC0000001u));
    Yield();
    EXPECT_EQ(c.stops, progress.StopCommand()) << c.what;
    EXPECT_EQ(!c.stops, ::IsWindowVisible(progress.hwnd()) != FALSE) << c.what;
    progress.SetStopCommand(true);
    EXPECT_TRUE(progress.Unload()) << c.what;
  }
}

}  // namespace
}  // namespace zav::win32::test
