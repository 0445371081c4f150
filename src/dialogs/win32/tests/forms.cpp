/*
 * Gives the window tests their common tools: reading and writing files, measuring text, copying a
 * window's pixels, switching colours and faking a file drop. ExpectNoClippedText lists a window's
 * children and has FitOf measure each label and button. Capture copies the client area into a
 * Picture, which Count searches and SavePicture passes to SaveBitmap as a BMP. HighContrastScheme
 * swaps system colours by one table, whose order its saved values share. Test programs start
 * through RunTests, because the control classes must be registered before a form creates its
 * controls.
 */
#include "dialogs/win32/tests/forms.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <uxtheme.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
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

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened gives an empty string,
// not an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is flushed and closed before the function returns;
// existing content is replaced.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Golden(const std::string& name) {
  return Read(fs::path(ZAV_TEST_DATA_DIR) / name);
}

std::vector<std::wstring> Names(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TextFit FitOf(HWND control, HFONT font) {
  wchar_t className[16] = {};
  ::GetClassNameW(control, className, 16);
  const bool button = ::lstrcmpiW(className, L"Button") == 0;
  const std::wstring text = TextOf(control);
  TextFit fit;
  ::GetClientRect(control, &fit.room);
  if (button) {
    // Beside the text: a check box's box, a push button's edges.
    switch (::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) {
      // The button types are values within the masked bits, not separate flags, so they have to be
      // compared whole.
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        fit.room.right -= ::GetSystemMetrics(SM_CXMENUCHECK) + ::GetSystemMetrics(SM_CXEDGE);
        break;
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        // Both sides lose the edge and one more pixel: with an edge of 2, the room shrinks by 6.
        fit.room.right -= 2 * (::GetSystemMetrics(SM_CXEDGE) + 1);
        break;
      default:
        break;
    }
  }
  const HDC dc = ::GetDC(control);
  if (font == nullptr) font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  // With a text height of 12, a label 24 pixels high wraps and one 23 high stays on a single line.
  fit.wraps = !button && fit.room.bottom >= 2 * metrics.tmHeight;
  // The width goes in as the limit at which DT_WORDBREAK breaks lines. DT_CALCRECT then draws
  // nothing and writes back the measured size; a single word wider than the room still pushes the
  // right side past it.
  fit.need = {0, 0, fit.room.right, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &fit.need,
              DT_CALCRECT | (fit.wraps ? DT_WORDBREAK : DT_SINGLELINE));
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return fit;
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
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
    // The font asked for by its name, whatever this system gives for it.
    LOGFONTW asked{};
    // A failed ASSERT leaves this function, so the remaining children go unchecked; the EXPECT
    // lines below let the loop go on.
    ASSERT_NE(0, ::GetObjectW(font, sizeof asked, &asked)) << Utf8(text);
    EXPECT_EQ(W(dialogs::text::kLabelFont), asked.lfFaceName) << Utf8(text);
    EXPECT_EQ(SHIFTJIS_CHARSET, asked.lfCharSet) << Utf8(text);
    const TextFit fit = FitOf(child);
    EXPECT_LE(fit.need.right, fit.room.right) << Utf8(text);
    if (fit.wraps) {
      EXPECT_LE(fit.need.bottom, fit.room.bottom) << Utf8(text);
    }
  }
}

// The right and bottom edges are exclusive, and the area is clipped to the picture so that At
// stays within the pixels: left -3 and right 5 cover x 0 to 4.
int Picture::Count(const RECT& area, COLORREF colour) const {
  int count = 0;
  for (int y = std::max(0, static_cast<int>(area.top));
       y < std::min(height, static_cast<int>(area.bottom)); ++y) {
    for (int x = std::max(0, static_cast<int>(area.left));
         x < std::min(width, static_cast<int>(area.right)); ++x) {
      if (At(x, y) == colour) ++count;
    }
  }
  return count;
}

Picture Capture(HWND window, bool repaint) {
  ::ShowWindow(window, SW_SHOWNA);
  if (repaint) {
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  // Lets pending paint messages run before the pixels are read.
  Yield();
  RECT client{};
  ::GetClientRect(window, &client);
  Picture picture;
  picture.width = client.right;
  picture.height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HDC memory = ::CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  const HDC screen = ::GetDC(window);
  ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
  ::ReleaseDC(window, screen);
  ::GdiFlush();
  // GDI may batch its drawing, hence the flush before this direct read. Rows of 32-bit pixels have
  // no padding, so index i is y * width + x, as At expects. The memory belongs to the bitmap and
  // has to be copied before that is deleted.
  const auto* rows = static_cast<const std::uint32_t*>(bits);
  for (int i = 0; i < picture.width * picture.height; ++i) {
    const std::uint32_t pixel = rows[i];  // 0x00RRGGBB
    // A COLORREF holds red in its lowest byte, so 0x00FF8000 becomes 0x000080FF and compares
    // directly with GetSysColor.
    picture.pixels.push_back(RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  return picture;
}

void SaveBitmap(const Picture& picture, const fs::path& file) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = -picture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  std::vector<std::uint32_t> rows;
  for (const COLORREF c : picture.pixels) {
    rows.push_back((static_cast<std::uint32_t>(GetRValue(c)) << 16) |
                   (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c));
  }
  BITMAPFILEHEADER head{};
  head.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers, 14 + 40 = 54 bytes in; a 10 by 10 picture makes a file of
  // 454 bytes.
  head.bfOffBits = sizeof head + sizeof header;
  head.bfSize = static_cast<DWORD>(head.bfOffBits + rows.size() * sizeof rows[0]);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(rows.data()),
            static_cast<std::streamsize>(rows.size() * sizeof rows[0]));
}

void SavePicture(const Picture& picture, const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  // A variable that is set but empty also gives 0 here.
  if (::GetEnvironmentVariableW(L"ZAV_SCREENSHOT_DIR", folder, MAX_PATH) == 0) return;
  fs::create_directories(folder);
  SaveBitmap(picture, fs::path(folder) / (name + L".bmp"));
}

namespace {

// White text on black faces and white 3-D edges: a black high-contrast
// scheme, of the kind Windows offers.
struct SchemeColour {
  int index;
  COLORREF colour;
};
constexpr SchemeColour kHighContrastBlack[] = {
    {COLOR_WINDOW, RGB(0, 0, 0)},           {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
    {COLOR_BTNFACE, RGB(0, 0, 0)},          {COLOR_BTNTEXT, RGB(255, 255, 255)},
    {COLOR_BTNSHADOW, RGB(255, 255, 255)},  {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
    {COLOR_3DDKSHADOW, RGB(255, 255, 255)}, {COLOR_3DLIGHT, RGB(255, 255, 255)},
    {COLOR_GRAYTEXT, RGB(63, 242, 63)},     {COLOR_HIGHLIGHT, RGB(26, 235, 255)},
    {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},    {COLOR_WINDOWFRAME, RGB(255, 255, 255)},
};

// Takes one colour per row of the table, in the table's order. SetSysColors changes the whole
// desktop session, not just this process.
void SetColours(const std::vector<COLORREF>& colours) {
  std::vector<int> indices;
  for (const SchemeColour& c : kHighContrastBlack) indices.push_back(c.index);
  ::SetSysColors(static_cast<int>(indices.size()), indices.data(), colours.data());
}

// A blank name matches no theme section, which turns visual styles off for the control.
BOOL CALLBACK Unstyle(HWND child, LPARAM) {
  ::SetWindowTheme(child, L" ", L" ");
  return TRUE;
}

}  // namespace

// Each old colour is read before the first one is switched, so the destructor can put them all
// back.
HighContrastScheme::HighContrastScheme() {
  std::vector<COLORREF> scheme;
  for (const SchemeColour& c : kHighContrastBlack) {
    saved_.push_back(::GetSysColor(c.index));
    scheme.push_back(c.colour);
  }
  SetColours(scheme);
  SetHighContrast(true);
}

HighContrastScheme::~HighContrastScheme() {
  SetHighContrast(std::nullopt);
  SetColours(saved_);
}

void HighContrastScheme::Draw(HWND window) {
  ::EnumChildWindows(window, &Unstyle, 0);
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
  // Up to 200 tries 50 ms apart, about ten seconds in all. The error_code overload does not throw,
  // and only the last try's error fails the test.
  for (int i = 0; i < 200; ++i) {
    fs::remove_all(dir_, error);
    if (!error) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(error) << error.message();
}

// Builds a DROPFILES header followed by the NUL-ended names and a closing NUL: "a" and "bc" take 6
// characters, so 20 + 12 = 32 bytes. GHND zeroes the block, leaving the drop point at 0, 0. The
// memory is not freed here; DragFinish releases it.
HDROP DropOf(const std::vector<std::wstring>& files) {
  std::wstring list;
  for (const auto& file : files) list += file + L'\0';
  list += L'\0';
  const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

std::wstring ThisProgram() {
  std::wstring self(MAX_PATH, L'\0');
  // The call returns the length without the NUL, and the resize cuts the unused rest.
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
