#include "dialogs/win32/tests/forms.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <thread>

#include "dialogs/win32/tests/user.h"
#include "platform/win_text.h"

namespace zav::win32::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

BOOL CALLBACK CollectChild(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

}  // namespace

std::wstring W(std::string_view utf8) {
  return platform::Widen(utf8);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Golden(const std::string& name) {
  return Read(fs::path(ZAV_TEST_DATA_DIR) / name);
}

std::vector<std::wstring> Names(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectNoClippedText(HWND window) {
  std::vector<HWND> children;
  ::EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const std::wstring text = TextOf(child);
    const bool button = ::lstrcmpiW(className, L"Button") == 0;
    if (text.empty() || (!button && ::lstrcmpiW(className, L"Static") != 0)) continue;
    RECT place{};
    ::GetClientRect(child, &place);
    const HDC dc = ::GetDC(child);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
    // The font asked for by its name, whatever this system gives for it.
    LOGFONTW asked{};
    ASSERT_NE(0, ::GetObjectW(font, sizeof asked, &asked)) << Utf8(text);
    EXPECT_EQ(W(dialogs::text::kLabelFont), asked.lfFaceName) << Utf8(text);
    EXPECT_EQ(SHIFTJIS_CHARSET, asked.lfCharSet) << Utf8(text);
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    const bool wraps = !button && place.bottom >= 2 * metrics.tmHeight;
    RECT need{0, 0, place.right, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    ::ReleaseDC(child, dc);
    EXPECT_LE(need.right, place.right) << Utf8(text);
    if (wraps) {
      EXPECT_LE(need.bottom, place.bottom) << Utf8(text);
    }
  }
}

Owner::Owner() {
  Create(kClassName, 0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, dialogs::text::kAppTitle, nullptr,
         {2895, 810});
  Centre(nullptr);
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd_);
  Yield();
}

void FolderTest::SetUp() {
  dir_ = fs::temp_directory_path() / ("zav-window-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir_);
}

void FolderTest::TearDown() {
  std::error_code error;
  for (int i = 0; i < 200; ++i) {
    fs::remove_all(dir_, error);
    if (!error) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(error) << error.message();
}

std::wstring ThisProgram() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self;
}

int RunTests(int argc, char** argv) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  // As zav.exe's: the windows' thread in an apartment of its own.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace zav::win32::test
