// GetKeyValue and StartSysInfo against the system's real registry and
// program start. Under wine the registry is the build's own prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dialogs/sysinfo.h"

namespace zav::sysinfo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using platform::kHkeyCurrentUser;

// The size written is the vector's, so a string's NUL counts only if the caller put it there, as
// Text does. ASSERT_EQ returns from this helper and not from the test, which goes on, marked as
// failed.
void SetValue(HKEY key, const char* name, DWORD type, const std::vector<std::uint8_t>& data) {
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())))
      << name;
}

// The registry expects a string's size to include its terminating NUL, so one is appended: "abc"
// becomes four bytes.
std::vector<std::uint8_t> Text(const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// A key of the test's own under HKEY_CURRENT_USER, removed afterwards.
class OwnKey {
 public:
  // The random number keeps two runs at the same time out of each other's key. EXPECT stands here
  // because ASSERT contains a return that does not compile in a constructor.
  OwnKey() : name_("Software\\ZAV tests\\" + std::to_string(std::random_device{}())) {
    EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key_, nullptr));
  }
  ~OwnKey() {
    ::RegCloseKey(key_);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZAV tests");  // only if nothing else is left
  }
  HKEY key() const { return key_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HKEY key_ = nullptr;
};

// GetKeyValue may build on the caller's old string, leave it or clear it, so the rows fix the text
// before the call and check both the result and the text after it.
TEST(WindowsRegistry, GetKeyValueByValueType) {
  OwnKey own;
  SetValue(own.key(), "text", REG_SZ, Text("C:\\Tools\\tool.exe"));
  SetValue(own.key(), "dword", REG_DWORD, {0x41, 0x42, 0x43, 0x00});  // "ABC" up to its first NUL
  SetValue(own.key(), "expand", REG_EXPAND_SZ, Text("%SystemRoot%\\tool.exe"));
  SetValue(own.key(), "binary", REG_BINARY, {0x41, 0x00, 0x42});
  SetValue(own.key(), "fits", REG_SZ,
           Text(std::string(kValueBufferSize - 1, 'f')));  // 1024 bytes with its NUL
  SetValue(own.key(), "too long", REG_SZ, Text(std::string(kValueBufferSize, 'l')));
  const auto registry = platform::SystemRegistry();
  struct Case {
    const char* value;
    std::string before;
    bool read;
    std::string after;
  };
  // The bytes 41 42 43 00 give "ABC"; from the last character on that is 43, 42, 41, hence
  // &h434241. An old "7" stays in front of the new digits. A value that is too long or missing
  // empties the string.
  const Case cases[] = {
      {"text", "old", true, "C:\\Tools\\tool.exe"},
      {"dword", "", true, "&h434241"},  // the characters from the last, as hexadecimal codes
      {"dword", "7", true, "&h7434241"},
      {"expand", "old", true, "old"},  // neither a string nor a number: left as it was
      {"binary", "old", true, "old"},
      {"fits", "", true, std::string(kValueBufferSize - 1, 'f')},
      {"too long", "old", false, ""},
      {"missing", "old", false, ""},
  };
  for (const auto& c : cases) {
    std::string keyVal = c.before;
    EXPECT_EQ(c.read ? KeyValueResult::kRead : KeyValueResult::kNotRead,
              GetKeyValue(*registry, kHkeyCurrentUser, own.name(), c.value, keyVal))
        << c.value;
    EXPECT_EQ(c.after, keyVal) << c.value;
  }
  std::string keyVal = "old";
  EXPECT_EQ(KeyValueResult::kNotRead,
            GetKeyValue(*registry, kHkeyCurrentUser, own.name() + "\\missing", "text", keyVal));
  EXPECT_EQ("", keyVal);
}

// 1024 bytes of 0x41 fill the buffer to its end and leave no NUL to stop at, which is reported
// apart from kNotRead.
TEST(WindowsRegistry, AValueWithoutNulHasNoText) {
  OwnKey own;
  SetValue(own.key(), "full", REG_BINARY, std::vector<std::uint8_t>(kValueBufferSize, 0x41));
  const auto registry = platform::SystemRegistry();
  std::string keyVal;
  EXPECT_EQ(KeyValueResult::kUnterminated,
            GetKeyValue(*registry, kHkeyCurrentUser, own.name(), "full", keyVal));
}

TEST(WindowsRegistry, ReadsTheLocalMachineRoot) {
  // The dialog's root: its 32-bit value must reach the system as the
  // predefined handle it stands for.
  const auto registry = platform::SystemRegistry();
  std::string keyVal;
  KeyHandle key = 0;
  if (!registry->OpenKey(kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         kKeyAccess, key)) {
    GTEST_SKIP() << "the access mask asks for write access, which Windows refuses here";
  }
  registry->CloseKey(key);
  EXPECT_EQ(KeyValueResult::kRead, GetKeyValue(*registry, kHkeyLocalMachine,
                                               "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                               "CurrentVersion", keyVal));
  EXPECT_FALSE(keyVal.empty());
}

// The two values StartSysInfo reads, written into HKEY_LOCAL_MACHINE for one
// test and removed again. Only where neither is there already (as in the
// build's own wine prefix): a real system's settings are not touched.
class SysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opens the key or creates it, and tells through `existed` which of the two happened, so that
    // TearDown can leave a key that was there before.
    const auto created = [](const char* name, HKEY& key, bool& existed) {
      DWORD disposition = 0;
      const bool ok = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &key, &disposition) == ERROR_SUCCESS;
      existed = disposition == REG_OPENED_EXISTING_KEY;
      return ok;
    };
    // A failure on the first key leaves location_ null, which TearDown checks for: GoogleTest runs
    // TearDown after a skip in SetUp too.
    if (!created(kToolKey, tool_, toolKeyExisted_) ||
        !created(kLocationKey, location_, locationKeyExisted_)) {
      GTEST_SKIP() << "HKEY_LOCAL_MACHINE cannot be written here";
    }
    if (::RegQueryValueExA(tool_, kToolValue, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS ||
        ::RegQueryValueExA(location_, kLocationValue, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
      // Must be set before the skip, or TearDown would delete the settings just found.
      keep_ = true;
      GTEST_SKIP() << "this system has its own system-information settings";
    }
    // Assigned after the skips, so an empty dir_ tells TearDown that there is no folder to remove.
    dir_ =
        fs::temp_directory_path() / ("zav-sysinfo-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The values go while the handles are open, the keys after the handles are closed.
    if (tool_ != nullptr && !keep_) ::RegDeleteValueA(tool_, kToolValue);
    if (location_ != nullptr && !keep_) ::RegDeleteValueA(location_, kLocationValue);
    if (tool_ != nullptr) ::RegCloseKey(tool_);
    if (location_ != nullptr) ::RegCloseKey(location_);
    if (!keep_ && !toolKeyExisted_) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kToolKey);
    if (!keep_ && !locationKeyExisted_) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kLocationKey);
    // A started probe may still be ending, its program file in use.
    std::error_code error;
    // Up to 200 tries 50 ms apart, about ten seconds, since Windows does not delete the file of a
    // running program. The last try's error is left for the check below.
    for (int i = 0; !dir_.empty() && i < 200; ++i) {
      fs::remove_all(dir_, error);
      if (!error) break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(error) << error.message();
  }

  // A copy of the probe program at `name` below the test's folder.
  std::string Tool(const std::string& name) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const fs::path copy = dir_ / name;
    fs::create_directories(copy.parent_path());
    // The probe must lie beside the test program. Without options copy_file throws if the target
    // exists, so a test can use a name once.
    fs::copy_file(fs::path(self).parent_path() / "sysinfo_probe.exe", copy);
    return copy.string();
  }
  // Whether the probe at path was started; it is not waited for, so this
  // waits a while for its sign.
  static bool Started(const std::string& path) {
    const fs::path marker = path + ".started";
    // Polls for up to 60 seconds, so an answer of false takes the full minute; tests that expect
    // no start look for the marker directly instead.
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until;) {
      if (fs::exists(marker)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Takes the marker's bytes as wchar_t units, unconverted. Call it after Started has returned
  // true: an absent file gives an empty string.
  static std::wstring CommandLineOf(const std::string& path) {
    std::ifstream in(path + ".started", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
  }

  HKEY tool_ = nullptr;
  HKEY location_ = nullptr;
  bool toolKeyExisted_ = false, locationKeyExisted_ = false, keep_ = false;
  fs::path dir_;
  std::unique_ptr<RegistryReader> registryOwner_ = platform::SystemRegistry();
  std::unique_ptr<ProgramStarter> starterOwner_ = platform::SystemProgramStarter();
  RegistryReader& registry_ = *registryOwner_;
  ProgramStarter& starter_ = *starterOwner_;
};

// Both values lead to a program that could start, so a missing marker beside `other` shows that
// the first value wins. The space in "tool folder" is why the command line must carry quotes:
// without them Windows could split the path there.
TEST_F(SysInfoTest, StartsTheToolTheFirstValueNames) {
  const std::string tool = Tool("tool folder\\tool.exe");
  const std::string other = Tool("other\\MSINFO32.EXE");
  SetValue(tool_, kToolValue, REG_SZ, Text(tool));
  SetValue(location_, kLocationValue, REG_SZ, Text((dir_ / "other").string()));
  EXPECT_TRUE(StartSysInfo(registry_, starter_));
  ASSERT_TRUE(Started(tool));
  EXPECT_EQ(L"\"" + fs::path(tool).native() + L"\"", CommandLineOf(tool));
  EXPECT_FALSE(fs::exists(other + ".started"));
}

// The second value names a good program throughout, so falling back to it would leave a marker
// beside `other`.
TEST_F(SysInfoTest, AFirstValueThatCannotStartIsTheEnd) {
  const std::string other = Tool("other\\MSINFO32.EXE");
  SetValue(location_, kLocationValue, REG_SZ, Text((dir_ / "other").string()));
  SetValue(tool_, kToolValue, REG_SZ, Text((dir_ / "missing.exe").string()));
  EXPECT_FALSE(StartSysInfo(registry_, starter_));
  // An expandable string reads as an empty path, which does not start.
  SetValue(tool_, kToolValue, REG_EXPAND_SZ, Text(Tool("expand\\tool.exe")));
  EXPECT_FALSE(StartSysInfo(registry_, starter_));
  EXPECT_FALSE(fs::exists(other + ".started"));
}

// With the first value absent, the second one gives a folder, and MSINFO32.EXE is looked for
// inside it.
TEST_F(SysInfoTest, StartsTheToolInTheSecondValuesFolder) {
  const std::string tool = Tool("shared tools\\MSINFO32.EXE");
  SetValue(location_, kLocationValue, REG_SZ, Text((dir_ / "shared tools").string()));
  EXPECT_TRUE(StartSysInfo(registry_, starter_));
  EXPECT_TRUE(Started(tool));
}

// The folder value stays the same while the name inside it changes from absent to a directory, a
// hidden file, a system file and at last an ordinary file.
TEST_F(SysInfoTest, OnlyAnOrdinaryFileInTheSecondValuesFolderStarts) {
  SetValue(location_, kLocationValue, REG_SZ, Text((dir_ / "folder").string()));
  fs::create_directories(dir_ / "folder");
  EXPECT_FALSE(StartSysInfo(registry_, starter_));  // no file

  fs::create_directories(dir_ / "folder" / "MSINFO32.EXE");
  EXPECT_FALSE(StartSysInfo(registry_, starter_));  // a folder of that name
  // Tool could not copy the probe to this name while a directory holds it.
  fs::remove(dir_ / "folder" / "MSINFO32.EXE");

  const std::string tool = Tool("folder\\MSINFO32.EXE");
  for (const DWORD attribute : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    ASSERT_TRUE(::SetFileAttributesA(tool.c_str(), attribute));
    // Reads the attribute back, since without it the file would be an ordinary one and would
    // rightly start.
    if ((::GetFileAttributesA(tool.c_str()) & attribute) == 0) {
      GTEST_SKIP() << "the file system here does not keep the attribute " << attribute;
    }
    EXPECT_FALSE(StartSysInfo(registry_, starter_)) << attribute;
  }
  ASSERT_TRUE(::SetFileAttributesA(tool.c_str(), FILE_ATTRIBUTE_NORMAL));
  // Checked before the start that must succeed, to show that the refused attempts above left the
  // probe alone.
  EXPECT_FALSE(fs::exists(tool + ".started"));
  EXPECT_TRUE(StartSysInfo(registry_, starter_));
  EXPECT_TRUE(Started(tool));
}

// SetUp skips where either value already exists, so both are absent here without further
// preparation.
TEST_F(SysInfoTest, NeitherValueMeansUnavailable) {
  EXPECT_FALSE(StartSysInfo(registry_, starter_));
}

}  // namespace
}  // namespace zav::sysinfo
