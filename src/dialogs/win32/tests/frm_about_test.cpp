// frmAbout driven as a user would, with a registry of the test's own and a
// copy of this program standing in for the system-information tool.
#include <windows.h>
#undef Yield

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/win32/frm_about.h"
#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/tests/user.h"
#include "platform/registry.h"
#include "version/version.h"

namespace zav::win32::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VersionDialogTest : public FolderTest {
 protected:
  HWND Main() const { return owner_.hwnd(); }
  Owner owner_;
};

// HKEY_LOCAL_MACHINE as a key of the test's own below HKEY_CURRENT_USER.
class OwnLocalMachine : public sysinfo::RegistryReader {
 public:
  OwnLocalMachine()
      : name_("Software\\ZAV window tests\\" + std::to_string(std::random_device{}())) {}
  ~OwnLocalMachine() override {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZAV window tests");
  }
  void Set(const std::string& key, const std::string& value, const std::string& text) {
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExA(HKEY_CURRENT_USER, (name_ + "\\" + key).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &opened, nullptr));
    ::RegSetValueExA(opened, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(opened);
  }
  bool OpenKey(sysinfo::KeyHandle root, const std::string& keyName, std::uint32_t access,
               sysinfo::KeyHandle& key) override {
    if (root != sysinfo::kHkeyLocalMachine) return false;
    return system_->OpenKey(platform::kHkeyCurrentUser, name_ + "\\" + keyName, access, key);
  }
  bool QueryValue(sysinfo::KeyHandle key, const std::string& valueName, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t& size) override {
    return system_->QueryValue(key, valueName, type, data, size);
  }
  void CloseKey(sysinfo::KeyHandle key) override { system_->CloseKey(key); }

 private:
  std::string name_;
  std::unique_ptr<sysinfo::RegistryReader> system_ = platform::SystemRegistry();
};

TEST_F(VersionDialogTest, ShowsTheVersionsAndStartsTheTool) {
  OwnLocalMachine registry;
  // The tool: a copy of this program, which leaves a sign when started so.
  const fs::path tool = P(L"tools folder") / L"MSINFO32.EXE";
  fs::create_directories(tool.parent_path());
  fs::copy_file(ThisProgram(), tool);
  std::vector<ShownBox> boxes;
  {
    frmAbout about(Main(), &registry);
    Drive(
        [&](User& user) {
          const HWND d = user.Window(frmAbout::kClassName);
          EXPECT_EQ(W("ﾊﾞｰｼﾞｮﾝ情報"), User::Text(d));
          EXPECT_EQ(::GetWindow(d, GW_OWNER), Main());
          EXPECT_EQ(L"ZAV", User::Text(User::Item(d, frmAbout::kTitle)));
          EXPECT_EQ(W("製品 ﾊﾞｰｼﾞｮﾝ                     Ver.") + W(version::kText),
                    User::Text(User::Item(d, frmAbout::kVersion)));
          EXPECT_EQ(W("ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ          Ver.1.0.0"),
                    User::Text(User::Item(d, frmAbout::kFormat)));
          EXPECT_EQ(W(dialogs::text::kDisclaimer),
                    User::Text(User::Item(d, frmAbout::kDisclaimer)));
          EXPECT_EQ(W("ｼｽﾃﾑ情報(&S)..."), User::Text(User::Item(d, frmAbout::kSysInfo)));
          // A screen reader reads the buttons without their access keys.
          EXPECT_EQ(W("ｼｽﾃﾑ情報..."), ReadAccessible(User::Item(d, frmAbout::kSysInfo)).name);
          EXPECT_EQ(L"OK", ReadAccessible(User::Item(d, IDOK)).name);
          EXPECT_EQ(User::Item(d, IDOK), user.Focus());
          ExpectNoClippedText(d);
          // Neither registry value: the one message, without an icon; the
          // dialog stays.
          User::Press(d, frmAbout::kSysInfo);
          boxes.push_back(user.Answer());
          EXPECT_TRUE(::IsWindowVisible(d));
          // The second value's folder holds the tool: started from there.
          registry.Set("SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                       tool.parent_path().string());
          ::PostMessageW(d, WM_SYSCHAR, L's', static_cast<LPARAM>(1u << 29));  // Alt+S
          User::Settle(d);
          for (int i = 0; i < 2000 && !fs::exists(tool.wstring() + L".started"); ++i) {
            std::this_thread::sleep_for(10ms);
          }
          EXPECT_TRUE(fs::exists(tool.wstring() + L".started"));
          EXPECT_EQ(nullptr, user.Find(L"#32770"));  // no message box this time
          // Escape closes it.
          User::Key(User::Item(d, IDOK), VK_ESCAPE);
          user.Gone(d);
        },
        [&] { about.Show(); });
  }
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(W("現時点ではｼｽﾃﾑ情報を使用できません"), boxes[0].text);
  EXPECT_EQ(0u, boxes[0].icon);

  // Enter and the close box close it too.
  for (const bool enter : {true, false}) {
    frmAbout about(Main(), &registry);
    Drive(
        [&](User& user) {
          const HWND d = user.Window(frmAbout::kClassName);
          if (enter) {
            User::Key(User::Item(d, IDOK), VK_RETURN);
          } else {
            ::PostMessageW(d, WM_CLOSE, 0, 0);
          }
          user.Gone(d);
        },
        [&] { about.Show(); });
  }
}

// Where a version line's value begins in its picture: the first text
// column after the widest gap, the run of spaces before "Ver.".
int ValueColumn(const Picture& picture, const RECT& line) {
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  int widest = 0, value = -1, last = -1;
  for (int x = line.left; x < line.right; ++x) {
    const RECT column{x, line.top, x + 1, line.bottom};
    if (picture.Count(column, face) == line.bottom - line.top) continue;
    if (last >= 0 && x - last - 1 > widest) {
      widest = x - last - 1;
      value = x;
    }
    last = x;
  }
  return value;
}

// The two version numbers start in one column whatever the font, while the
// labels' texts stay as given, their runs of spaces included.
TEST_F(VersionDialogTest, TheVersionNumbersLineUp) {
  frmAbout about(Main());
  const HWND d = about.hwnd();
  const Picture picture = Capture(d);
  std::vector<int> columns;
  for (const int id : {frmAbout::kVersion, frmAbout::kFormat}) {
    RECT line{};
    ::GetWindowRect(::GetDlgItem(d, id), &line);
    ::MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&line), 2);
    const int column = ValueColumn(picture, line);
    EXPECT_GT(column, line.left + (line.right - line.left) / 3) << id;
    columns.push_back(column);
  }
  EXPECT_EQ(columns[0], columns[1]);
  EXPECT_EQ(W("製品 ﾊﾞｰｼﾞｮﾝ                     Ver.") + W(version::kText),
            TextOf(::GetDlgItem(d, frmAbout::kVersion)));
  EXPECT_EQ(W("ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ          Ver.1.0.0"), TextOf(::GetDlgItem(d, frmAbout::kFormat)));
  ExpectNoClippedText(d);
  ::ShowWindow(d, SW_HIDE);
}

// The fixed colours in the normal scheme: black text, the grey face of the
// picture, the grey and the white line. Under a high-contrast scheme the
// system's, which are the scheme's, so that every text stays readable.
TEST_F(VersionDialogTest, UnderHighContrastTheSystemsColours) {
  for (const bool on : {false, true}) {
    std::optional<HighContrastScheme> scheme;
    if (on) scheme.emplace();
    frmAbout about(Main());
    const HWND d = about.hwnd();
    const Picture picture = Capture(d);
    const UINT dpi = DpiOf(d);
    const COLORREF text = on ? ::GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0);
    for (int id : {frmAbout::kTitle, frmAbout::kDisclaimer}) {
      const HDC dc = ::CreateCompatibleDC(nullptr);
      ::SendMessageW(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
      EXPECT_EQ(text, ::GetTextColor(dc)) << on;
      ::DeleteDC(dc);
      RECT label{};
      ::GetWindowRect(::GetDlgItem(d, id), &label);
      ::MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&label), 2);
      EXPECT_GT(picture.Count(label, text), 0) << on << " " << id;
    }
    const COLORREF grey = on ? ::GetSysColor(COLOR_BTNSHADOW) : RGB(128, 128, 128);
    const COLORREF white = on ? ::GetSysColor(COLOR_BTNHIGHLIGHT) : RGB(255, 255, 255);
    EXPECT_EQ(grey, picture.At(Scale(3000, dpi), Scale(1830, dpi))) << on;
    EXPECT_EQ(white, picture.At(Scale(3000, dpi), Scale(1845, dpi))) << on;
    const RECT icon{Scale(240, dpi), Scale(240, dpi), Scale(780, dpi), Scale(780, dpi)};
    EXPECT_EQ(on ? 0 : 1, picture.Count(icon, RGB(192, 192, 192)) > 0 ? 1 : 0) << on;
    ::ShowWindow(d, SW_HIDE);
  }
}

}  // namespace
}  // namespace zav::win32::test
