#pragma once
// What the tests of the Win32 forms share: files in and out, a fresh folder
// per test, a main window stand-in to own the dialogs, the check that no text
// is clipped, and the test programs' common start.

#include <windows.h>
#undef Yield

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

// Every label and button of the window shows its whole text in the font it
// was given: on a system without the named font the substitute was made
// smaller where it runs wider.
void ExpectNoClippedText(HWND window);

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

// The path of this test program.
std::wstring ThisProgram();

// Initialises the common controls and runs the GoogleTest tests.
int RunTests(int argc, char** argv);

}  // namespace zav::win32::test
