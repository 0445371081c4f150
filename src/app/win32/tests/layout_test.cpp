// Every window of zav.exe at the system's DPI and under a larger message
// font: each is laid out from its twips for the DPI, and every text fits its
// box. The suite runs this at 96 dpi; win32_dpi_test runs it again at 120,
// 144, 168 and 192 dpi (125 % to 200 %), which ZAV_TEST_DPI then names.
// The forms keep the fixed font of their design at every DPI, whatever the
// message font; the message boxes, which the system lays out, take the
// message font.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/win32/frm_main.h"
#include "dialogs/sysinfo.h"
#include "dialogs/win32/frm_about.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/frm_progress.h"
#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/tests/user.h"
#include "runs/runs.h"

namespace zav::win32::test {
namespace {

// Every text a message box of the program shows.
constexpr std::string_view kMessages[] = {
    runs::text::kEmpty,          runs::text::kUnsupported,          runs::text::kWrongPassword,
    runs::text::kEncrypted,      runs::text::kEncryptStopped,       runs::text::kDecrypted,
    runs::text::kDecryptStopped, runs::text::kCannotRead,           runs::text::kCannotWrite,
    runs::text::kTooLarge,       runs::text::kPassFailed,           dialogs::text::kMismatch,
    dialogs::text::kNoPassword,  dialogs::text::kUnusableCharacter, sysinfo::kUnavailable,
};

UINT SystemDpi() {
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

BOOL CALLBACK CollectChild(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

// Every window of the program, each as it first shows.
class Windows {
 public:
  Windows()
      : confirm_(main_.hwnd()),
        plain_(main_.hwnd()),
        progress_(main_.hwnd()),
        about_(main_.hwnd()) {
    main_.Load();
    confirm_.SaveMode = true;
    confirm_.FormSetting();
    plain_.SaveMode = false;
    plain_.FormSetting();
    progress_.Show();
  }
  ~Windows() {
    progress_.SetStopCommand(true);
    progress_.Unload();
  }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  struct Shown {
    const char* name;
    HWND window;
    dialogs::Size client;
  };
  std::vector<Shown> All() const {
    return {{"main", main_.hwnd(), app::layout::kMainClient},
            {"password", confirm_.hwnd(), dialogs::layout::kPasswordClient},
            {"password, plain", plain_.hwnd(), dialogs::layout::kPasswordClient},
            {"progress", progress_.hwnd(), dialogs::layout::kProgressClient},
            {"version", about_.hwnd(), dialogs::layout::kAboutClient}};
  }
  HWND Main() const { return main_.hwnd(); }

  // The height of each control's font, by window and control id.
  std::map<std::pair<std::string, int>, LONG> FontHeights() const {
    std::map<std::pair<std::string, int>, LONG> heights;
    for (const Shown& shown : All()) {
      std::vector<HWND> children;
      ::EnumChildWindows(shown.window, &CollectChild, reinterpret_cast<LPARAM>(&children));
      for (HWND child : children) {
        LOGFONTW font{};
        const auto handle = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
        if (handle != nullptr && ::GetObjectW(handle, sizeof font, &font) != 0) {
          heights[{shown.name, ::GetDlgCtrlID(child)}] = font.lfHeight;
        }
      }
    }
    return heights;
  }

 private:
  frmMain main_;
  frmPassword confirm_, plain_;
  frmProgress progress_;
  frmAbout about_;
};

void ExpectLaidOut(const Windows& windows, UINT dpi) {
  for (const Windows::Shown& shown : windows.All()) {
    EXPECT_EQ(dpi, DpiOf(shown.window)) << shown.name;
    RECT client{};
    ::GetClientRect(shown.window, &client);
    EXPECT_EQ(Scale(shown.client.width, dpi), client.right) << shown.name;
    EXPECT_EQ(Scale(shown.client.height, dpi), client.bottom) << shown.name;
    ExpectNoClippedText(shown.window);
  }
}

// Each message shown in a message box of the system's, whole, in the
// message font of this height.
void ExpectWholeMessages(HWND owner, LONG fontHeight) {
  for (const std::string_view text : kMessages) {
    ShownBox shown;
    Drive([&](User& user) { shown = user.Answer(); },
          [&] { MsgBox(owner, text, MessageStyle::kExclamation); });
    EXPECT_EQ(W(text), shown.text);
    EXPECT_TRUE(shown.whole) << Utf8(shown.text);
    EXPECT_EQ(fontHeight, shown.fontHeight) << Utf8(shown.text);
  }
}

NONCLIENTMETRICSW Metrics() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics;
}

// The system's message font made larger for as long as this lives, for the
// session only: nothing is written to the registry.
class LargerMessageFont {
 public:
  explicit LargerMessageFont(LONG times) : saved_(Metrics()) {
    NONCLIENTMETRICSW larger = saved_;
    larger.lfMessageFont.lfHeight *= times;
    Set(larger);
  }
  ~LargerMessageFont() { Set(saved_); }
  LargerMessageFont(const LargerMessageFont&) = delete;
  LargerMessageFont& operator=(const LargerMessageFont&) = delete;

 private:
  static void Set(NONCLIENTMETRICSW metrics) {
    ::SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  }
  NONCLIENTMETRICSW saved_;
};

TEST(LayoutTest, EveryTextFitsAtTheSystemsDpi) {
  const UINT dpi = SystemDpi();
  if (const char* asked = std::getenv("ZAV_TEST_DPI")) {
    ASSERT_EQ(static_cast<UINT>(std::atoi(asked)), dpi) << "the system's DPI was not set";
  }
  Windows windows;
  ExpectLaidOut(windows, dpi);
  ExpectWholeMessages(windows.Main(), Metrics().lfMessageFont.lfHeight);
}

// Twice the message font, for the session only: the message boxes take it
// and still show every text whole; the forms keep their fonts and layout.
TEST(LayoutTest, ALargerMessageFontReachesTheMessageBoxesOnly) {
  const UINT dpi = SystemDpi();
  const LONG usual = Metrics().lfMessageFont.lfHeight;
  std::map<std::pair<std::string, int>, LONG> before;
  {
    Windows windows;
    before = windows.FontHeights();
  }
  LargerMessageFont larger(2);
  ASSERT_EQ(2 * usual, Metrics().lfMessageFont.lfHeight);
  Windows windows;
  EXPECT_EQ(before, windows.FontHeights());
  ExpectLaidOut(windows, dpi);
  ExpectWholeMessages(windows.Main(), 2 * usual);
}

}  // namespace
}  // namespace zav::win32::test
