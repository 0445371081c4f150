// zav.exe's encryption run of one file through its real windows, as a user
// drives them from a second thread: prints the seconds from OK in the
// password dialog to the completion message, which include the pass and the
// write with its flush. bench/win32_vs_copy.sh runs it beside a copy of the
// same file under wine.
//
//   wine win32_runs_bench.exe SOURCE TARGET
#include <windows.h>
#undef Yield

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/win32/frm_main.h"
#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/tests/user.h"

namespace {

using Clock = std::chrono::steady_clock;
// When the last of the system's dialogs was created on the thread that runs
// the windows: the Save dialog and its question come before OK, the
// completion message last.
std::atomic<Clock::rep> g_lastDialog{0};

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    const LPCWSTR name = create->lpcs->lpszClass;
    if (IS_INTRESOURCE(name) ? name == MAKEINTRESOURCEW(32770)
                             : std::wstring_view(name) == L"#32770") {
      g_lastDialog = Clock::now().time_since_epoch().count();
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: win32_runs_bench SOURCE TARGET\n", stderr);
    return 2;
  }
  const std::wstring source = argv[1], target = argv[2];
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  zav::win32::frmMain window;
  window.onUnload = [] {};
  window.Load(L"");
  Clock::time_point ok{};
  bool completed = false;
  const HHOOK hook = ::SetWindowsHookExW(WH_CBT, &WatchCreation, nullptr, ::GetCurrentThreadId());
  using zav::win32::test::User;
  zav::win32::test::Drive(
      [&](User& user) {
        user.Save(target, ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES);
        const HWND dialog = user.Window(zav::win32::frmPassword::kClassName);
        User::Type(User::Item(dialog, zav::win32::frmPassword::kPassword), L"benchmark");
        User::Type(User::Item(dialog, zav::win32::frmPassword::kConfirmation), L"benchmark");
        ok = Clock::now();
        User::Press(dialog, IDOK);
        completed = user.Answer().icon == MB_ICONINFORMATION;
      },
      [&] { window.Route(source); });
  ::UnhookWindowsHookEx(hook);
  const Clock::time_point message{Clock::duration(g_lastDialog.load())};
  if (!completed || message <= ok) {
    std::fputs("the run did not complete\n", stderr);
    return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(message - ok).count());
  return 0;
}
