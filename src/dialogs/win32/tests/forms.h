#pragma once
// What the tests of the Win32 forms share: files in and out, a fresh folder
// per test, a main window stand-in to own the dialogs, the check that no text
// is clipped, and the test programs' common start.

#include <windows.h>
#undef Yield

#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/win32/window.h"

namespace zav::win32::test {

std::wstring W(std::string_view utf8);
std::string Read(const std::filesystem::path& path);
void Write(const std::filesystem::path& path, const std::string& bytes);
std::string Golden(const std::string& name);  // a file of tests/data
std::vector<std::wstring> Names(const std::filesystem::path& dir);

// The room a label's or a button's text needs in the font it was given,
// beside the room it has for it (a label at least two lines high wraps its
// text; a button's room is within its edges or beside its check box).
struct TextFit {
  RECT need{}, room{};
  bool wraps = false;
  bool Whole() const { return need.right <= room.right && (!wraps || need.bottom <= room.bottom); }
};
// In the control's own font, or in `font` (the one the control is known to
// have, where its program's font cannot be had from here).
TextFit FitOf(HWND control, HFONT font = nullptr);

// Every label and button of the window shows its whole text in the font it
// was given: on a system without the named font the substitute was made
// smaller where it runs wider.
void ExpectNoClippedText(HWND window);

// The client area of a window as the system shows it, its controls
// included, pixel by pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // How many pixels of the rectangle have this colour.
  int Count(const RECT& area, COLORREF colour) const;
};
// The window is shown (without the activation) and painted whole first,
// unless only what it has painted itself is wanted.
Picture Capture(HWND window, bool repaint = true);
// As a BMP file, for tools/screenshots_windows.sh to make a PNG of.
void SaveBitmap(const Picture& picture, const std::filesystem::path& file);
// Where ZAV_SCREENSHOT_DIR says pictures go, with this name and ".bmp";
// nothing when it is not set.
void SavePicture(const Picture& picture, const std::wstring& name);

// A black high-contrast scheme for as long as this lives: the system's
// colours switched to white text on black faces, and the forms told that a
// scheme is on (wine can be switched to none, nor does it report one).
class HighContrastScheme {
 public:
  HighContrastScheme();
  ~HighContrastScheme();
  HighContrastScheme(const HighContrastScheme&) = delete;
  HighContrastScheme& operator=(const HighContrastScheme&) = delete;

  // Windows draws the controls in the scheme's colours; wine's visual
  // styles keep their own, so the window's controls go without them.
  static void Draw(HWND window);

 private:
  std::vector<COLORREF> saved_;
};

// A visible top-level window of the main window's size, centred on the
// screen, to own the dialogs under test.
class Owner : public Window {
 public:
  static constexpr wchar_t kClassName[] = L"ZAV.testOwner";
  Owner();
};

// A fresh folder per test, removed again afterwards (a tool the test started
// may still be ending, its program file in use).
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path P(const std::wstring& name) const { return dir_ / name; }

  std::filesystem::path dir_;
};

// A file list as the shell hands it over (WM_DROPFILES), built in this
// process.
HDROP DropOf(const std::vector<std::wstring>& files);

// The path of this test program.
std::wstring ThisProgram();

// Initialises the common controls and runs the GoogleTest tests.
int RunTests(int argc, char** argv);

}  // namespace zav::win32::test
