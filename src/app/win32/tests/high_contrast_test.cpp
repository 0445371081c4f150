// Every window of zav.exe under a black high-contrast scheme: each text is
// drawn in the scheme's own colours and so stays readable. Where
// ZAV_SCREENSHOT_DIR says, the pictures go there (tools/screenshots_windows.sh
// --high-contrast makes docs/screenshots/windows/high-contrast of them).
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win32/tests/main_window_test.h"
#include "dialogs/win32/frm_about.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/frm_progress.h"
#include "dialogs/win32/tests/user.h"

namespace zav::win32::test {
namespace {

BOOL CALLBACK CollectChild(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

// Every control of the window that shows a text shows it in the scheme's
// text colour on the scheme's face: most of its pixels are the face's, and
// some the text's.
void ExpectReadable(HWND window, const Picture& picture, const std::wstring& name) {
  std::vector<HWND> children;
  ::EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    const std::wstring text = TextOf(child);
    if (text.empty() || !::IsWindowVisible(child)) continue;
    RECT place{};
    ::GetWindowRect(child, &place);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    const int all = (place.right - place.left) * (place.bottom - place.top);
    EXPECT_GT(picture.Count(place, ::GetSysColor(COLOR_WINDOWTEXT)), 0)
        << Utf8(name) << ": " << Utf8(text);
    EXPECT_GT(2 * picture.Count(place, ::GetSysColor(COLOR_BTNFACE)), all)
        << Utf8(name) << ": " << Utf8(text);
  }
}

TEST(HighContrastTest, EveryTextStaysReadable) {
  HighContrastScheme scheme;
  frmMain mainWindow;
  mainWindow.Load();
  const HWND main = mainWindow.hwnd();
  frmPassword confirm(main);
  confirm.SaveMode = true;
  confirm.FormSetting();
  ::SetWindowTextW(confirm.txtPassword(), L"secret");
  frmPassword plain(main);
  plain.SaveMode = false;
  plain.FormSetting();
  frmProgress progress;
  progress.Show();
  progress.SetProgressValue(40);
  frmAbout about(main);
  const struct {
    const wchar_t* name;
    HWND window;
  } shown[] = {
      {L"main", main},
      {L"password", confirm.hwnd()},
      {L"password-plain", plain.hwnd()},
      {L"progress", progress.hwnd()},
      {L"about", about.hwnd()},
  };
  for (const auto& [name, window] : shown) {
    HighContrastScheme::Draw(window);
    const Picture picture = Capture(window);
    ExpectReadable(window, picture, name);
    SavePicture(picture, name);
    if (window != main) ::ShowWindow(window, SW_HIDE);
  }
  progress.SetStopCommand(true);
  EXPECT_TRUE(progress.Unload());
}

}  // namespace
}  // namespace zav::win32::test
