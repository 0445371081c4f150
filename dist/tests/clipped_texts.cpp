// Lists what the windows of another program show cut off: every visible
// label and button whose text needs more room than it has in the font FACE
// of POINTS points, the one the program's windows ask for (a control's own
// font cannot be had from another process under wine). For the
// installer's test, which cannot read a page's controls from the X server.
// Waits up to 30 s for a visible top-level window whose title begins with
// TITLE (and that shows a control whose text begins with SHOWN, when given:
// the page to look at).
//
//   clipped_texts.exe FACE POINTS TITLE [SHOWN]
//
// Prints one line for each control that holds a text (its class, whether it
// is cut off, the room its text needs and has, the text), in UTF-8. Exit
// status: 0 nothing cut off, 1 something is, 2 no such window.
#include <windows.h>
#undef Yield

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/tests/user.h"

namespace {

using namespace zav::win32;

struct Search {
  std::wstring title, shown;
  HWND found = nullptr;
};

BOOL CALLBACK Shows(HWND child, LPARAM lParam) {
  auto& search = *reinterpret_cast<Search*>(lParam);
  if (!::IsWindowVisible(child) || !TextOf(child).starts_with(search.shown)) return TRUE;
  search.shown.clear();
  return FALSE;
}

BOOL CALLBACK FindTop(HWND window, LPARAM lParam) {
  auto& search = *reinterpret_cast<Search*>(lParam);
  if (!::IsWindowVisible(window) || !TextOf(window).starts_with(search.title)) return TRUE;
  Search page{search.title, search.shown};
  if (!page.shown.empty()) ::EnumChildWindows(window, &Shows, reinterpret_cast<LPARAM>(&page));
  if (!page.shown.empty()) return TRUE;
  search.found = window;
  return FALSE;
}

BOOL CALLBACK Collect(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

void Print(const std::string& line) {
  DWORD written = 0;
  const std::string out = line + "\n";
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
              &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    Print("usage: clipped_texts.exe FACE POINTS TITLE [SHOWN]");
    return 2;
  }
  Search search{argv[3], argc == 5 ? argv[4] : L""};
  for (int i = 0; i < 300 && search.found == nullptr; ++i) {
    ::EnumWindows(&FindTop, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (search.found == nullptr) {
    Print("no window titled " + test::Utf8(search.title) + "... that shows " +
          test::Utf8(search.shown));
    return 2;
  }
  const HDC screen = ::GetDC(nullptr);
  const int pixels =
      ::MulDiv(std::wcstol(argv[2], nullptr, 10), ::GetDeviceCaps(screen, LOGPIXELSY), 72);
  ::ReleaseDC(nullptr, screen);
  const HFONT font = ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, argv[1]);
  std::vector<HWND> children;
  ::EnumChildWindows(search.found, &Collect, reinterpret_cast<LPARAM>(&children));
  bool cut = false;
  for (HWND child : children) {
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const bool label = ::lstrcmpiW(className, L"Static") == 0;
    if (!::IsWindowVisible(child) || TextOf(child).empty() ||
        (!label && ::lstrcmpiW(className, L"Button") != 0)) {
      continue;
    }
    // A label that shortens its text with an ellipsis means to.
    const auto style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if (label && (style & SS_ELLIPSISMASK) != 0) continue;
    const test::TextFit fit = test::FitOf(child, font);
    cut = cut || !fit.Whole();
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, "needs %ldx%ld, has %ldx%ld", fit.need.right,
                  fit.need.bottom, fit.room.right, fit.room.bottom);
    Print(std::string(fit.Whole() ? "whole " : "CUT   ") + test::Utf8(className) + " " + sizes +
          ": " + test::Utf8(TextOf(child)));
  }
  ::DeleteObject(font);
  return cut ? 1 : 0;
}
