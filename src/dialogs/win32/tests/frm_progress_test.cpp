// frmProgress and its stop protocol, through the messages its window gets.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cipher/passes.h"
#include "dialogs/win32/frm_progress.h"
#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/tests/user.h"

namespace zav::win32::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// The bar holds the value the pass set last from the moment it is set; what
// it draws follows in the window's yields, and any repaint draws that value.
TEST(ProgressWindow, TheBarShowsWhatThePassSet) {
  frmProgress progress;
  progress.Show();
  const HWND bar = ::GetDlgItem(progress.hwnd(), frmProgress::kBar);
  // The control's own value, the one it draws, asked of its class.
  const auto drawn = [&] {
    const auto control = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(bar, GCLP_WNDPROC));
    return ::CallWindowProcW(control, bar, PBM_GETPOS, 0, 0);
  };
  // The bar's own pixels in a picture of the window.
  RECT place{};
  ::GetWindowRect(bar, &place);
  ::MapWindowPoints(nullptr, progress.hwnd(), reinterpret_cast<POINT*>(&place), 2);
  const auto pixels = [&](const Picture& picture) {
    std::vector<COLORREF> inside;
    for (int y = place.top; y < place.bottom; ++y) {
      for (int x = place.left; x < place.right; ++x) inside.push_back(picture.At(x, y));
    }
    return inside;
  };
  const auto empty = pixels(Capture(progress.hwnd()));

  progress.SetProgressValue(30);
  EXPECT_EQ(30, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
  for (const auto until = Clock::now() + 200ms; Clock::now() < until;) {
    progress.Yield();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(30, drawn());
  EXPECT_FALSE(::GetUpdateRect(bar, nullptr, FALSE));  // nothing left to paint

  // Without a yield: a repaint draws the last value all the same.
  progress.SetProgressValue(70);
  const auto set = pixels(Capture(progress.hwnd()));
  EXPECT_EQ(70, drawn());
  // The same picture as the control's own at 70.
  ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  ::SendMessageW(bar, PBM_SETPOS, 70, 0);
  const auto own = pixels(Capture(progress.hwnd()));
  EXPECT_TRUE(set == own);
  EXPECT_FALSE(set == empty);
  progress.SetStopCommand(true);
  EXPECT_TRUE(progress.Unload());
}

// The pass over 20 MB slowed to about a second, as on a slow machine, with
// the real window's yields, and 中断 pressed partway: the window answers
// throughout, the pass returns within a tenth of a second of the press, at
// the end of a full chunk, with exactly the chunks up to that one
// transformed, and the bar has held every value the pass set.
TEST(ProgressWindow, AStopDuringAPassIsTakenAtOnce) {
  class Slowed : public PassHost {
   public:
    Slowed(frmProgress& window, HWND bar) : window_(window), bar_(bar) {}
    bool StopCommand() const override { return window_.StopCommand(); }
    void SetStopCommand(bool value) override { window_.SetStopCommand(value); }
    void SetProgressValue(int value) override {
      window_.SetProgressValue(value);
      if (::SendMessageW(bar_, PBM_GETPOS, 0, 0) != value) barHeldEveryValue = false;
      ++values;
      std::this_thread::sleep_for(500us);
    }
    void Yield() override { window_.Yield(); }
    std::atomic<int> values{0};
    bool barHeldEveryValue = true;

   private:
    frmProgress& window_;
    HWND bar_;
  };
  class NeverStops : public PassHost {
   public:
    bool StopCommand() const override { return false; }
    void SetStopCommand(bool) override {}
    void SetProgressValue(int) override {}
    void Yield() override {}
  };

  constexpr std::int32_t kLength = 20'000'000;
  const std::string key = "0123456789abcdef0123456789abcdef";
  std::vector<std::uint8_t> plain(kLength);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::uint8_t> whole = plain, check;
  std::int16_t checkLength = 0;
  NeverStops unstopped;
  ASSERT_EQ(PassResult::kDone, EncryptBuffer(whole, key, check, kLength, checkLength, unstopped));

  frmProgress progress;
  progress.Show();
  const HWND window = progress.hwnd();
  Slowed slowed(progress, ::GetDlgItem(window, frmProgress::kBar));
  std::vector<std::uint8_t> bytes = plain;
  std::atomic<Clock::rep> pressed{0};
  std::atomic<bool> ended{false};
  int late = 0;
  PassResult result{};
  Clock::time_point returned{};
  Drive(
      [&](User&) {
        for (int chunks = 20; chunks <= 100; chunks += 20) {
          while (slowed.values < chunks && !ended) std::this_thread::sleep_for(1ms);
          if (ended) return;  // too soon: the pass was not stopped
          DWORD_PTR answer = 0;
          if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer)) ++late;
        }
        pressed = Clock::now().time_since_epoch().count();
        User::Press(window, frmProgress::kStop);
      },
      [&] {
        result = EncryptBuffer(bytes, key, check, kLength, checkLength, slowed);
        returned = Clock::now();
        ended = true;
      });
  EXPECT_EQ(0, late);
  ASSERT_EQ(PassResult::kStopped, result);
  ASSERT_NE(0, pressed.load());
  const auto taken = returned - Clock::time_point(Clock::duration(pressed.load()));
  EXPECT_LT(taken, 100ms) << std::chrono::duration<double>(taken).count() << " s";
  // The chunk after which the stop was seen is the one past the last value.
  const std::size_t transformed = static_cast<std::size_t>(slowed.values + 1) * kChunkSize;
  ASSERT_LT(transformed, plain.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(transformed),
                         whole.begin()));
  EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(transformed), bytes.end(),
                         plain.begin() + static_cast<std::ptrdiff_t>(transformed)));
  EXPECT_TRUE(slowed.barHeldEveryValue);
  EXPECT_FALSE(::IsWindowVisible(window));  // 中断 hides the window
  EXPECT_TRUE(progress.Unload());
}

}  // namespace
}  // namespace zav::win32::test
