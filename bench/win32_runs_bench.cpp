// zav.exe's runs of one file through its real windows, as a user drives them
// from a second thread (on wine's null display driver, where no X server
// brings input). Prints the seconds from OK in the password dialog to the
// completion message and, restoring, from Save in the Save dialog to the run's
// end with the file written and flushed. bench/win32_vs_copy.sh runs it beside
// a copy of the same file under wine.
//
//   wine win32_runs_bench.exe protect SOURCE TARGET
//   wine win32_runs_bench.exe restore SOURCE.zav TARGET
#include <windows.h>
#undef Yield

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/win32/frm_main.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/tests/user.h"

namespace {

using Clock = std::chrono::steady_clock;
using zav::win32::test::User;

// OK in the password dialog, and the first of the system's dialogs created
// after it on the thread that runs the windows: the completion message.
std::atomic<Clock::rep> g_ok{0};
std::atomic<Clock::rep> g_message{0};

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && g_ok != 0 && g_message == 0) {
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    const LPCWSTR name = create->lpcs->lpszClass;
    if (IS_INTRESOURCE(name) ? name == MAKEINTRESOURCEW(32770)
                             : std::wstring_view(name) == L"#32770") {
      g_message = Clock::now().time_since_epoch().count();
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

double Seconds(Clock::rep from, Clock::rep to) {
  return std::chrono::duration<double>(Clock::duration(to - from)).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 4 ? argv[1] : L"";
  if (mode != L"protect" && mode != L"restore") {
    std::fputs("usage: win32_runs_bench protect|restore SOURCE TARGET\n", stderr);
    return 2;
  }
  const bool protect = mode == L"protect";
  const std::wstring source = argv[2], target = argv[3];
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  zav::win32::frmMain window;
  window.onUnload = [] {};
  window.Load();
  bool completed = false;
  Clock::rep saved = 0, written = 0;
  const HHOOK hook = ::SetWindowsHookExW(WH_CBT, &WatchCreation, nullptr, ::GetCurrentThreadId());
  zav::win32::test::Drive(
      [&](User& user) {
        if (protect) user.Save(target, Exists(target));
        const HWND dialog = user.Window(zav::win32::frmPassword::kClassName);
        User::Type(User::Item(dialog, zav::win32::frmPassword::kPassword), L"benchmark");
        if (protect) {
          User::Type(User::Item(dialog, zav::win32::frmPassword::kConfirmation), L"benchmark");
        }
        g_ok = Clock::now().time_since_epoch().count();
        User::Press(dialog, IDOK);
        completed = user.Answer().icon == MB_ICONINFORMATION;
        if (!protect && completed) {
          // From the moment the Save dialog is there (Save waits for it too,
          // and gives up in the end).
          for (const auto until = Clock::now() + std::chrono::minutes(1);
               user.FindSaveDialog() == nullptr && Clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          saved = Clock::now().time_since_epoch().count();
          user.Save(target, Exists(target));
        }
      },
      [&] {
        window.Route(source);
        written = Clock::now().time_since_epoch().count();
      });
  ::UnhookWindowsHookEx(hook);
  if (!completed || g_message == 0 || (!protect && saved == 0)) {
    std::fputs("the run did not complete\n", stderr);
    return 1;
  }
  if (protect) {
    std::printf("%.3f\n", Seconds(g_ok, g_message));
  } else {
    std::printf("%.3f %.3f\n", Seconds(g_ok, g_message), Seconds(saved, written));
  }
  return 0;
}
