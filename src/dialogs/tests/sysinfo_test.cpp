#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/sysinfo.h"

namespace zav::sysinfo {
namespace {

struct Value {
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

// The terminating NUL is part of the data, as the registry keeps it for strings: Sz("text") holds
// five bytes. Data that fills the buffer without one is read as kUnterminated instead.
Value Sz(const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return {kRegSz, data};
}

// HKEY_LOCAL_MACHINE as a map from key names to their values.
class FakeRegistry : public RegistryReader {
 public:
  std::map<std::string, std::map<std::string, Value>> keys;
  std::vector<KeyHandle> closed;
  std::vector<std::uint32_t> accessMasks;
  bool refuseWrite = false;  // as for a program without administrator rights

  // Logs the mask before any check, so refused and failed opens show up too. On failure key stays
  // as the caller set it, and that value is what CloseKey is then given.
  bool OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t access,
               KeyHandle& key) override {
    accessMasks.push_back(access);
    const auto it = keys.find(keyName);
    if (root != kHkeyLocalMachine || it == keys.end()) return false;
    // The rights that change a key. With refuseWrite set, asking for any one of them fails the
    // open, while a mask for reading has none of these bits and passes.
    constexpr std::uint32_t kSetValue = 0x2, kCreateSubKey = 0x4, kCreateLink = 0x20;
    if (refuseWrite && (access & (kSetValue | kCreateSubKey | kCreateLink)) != 0) return false;
    // Points into keys. The nodes of a std::map stay where they are when others are added, so the
    // pointer holds until its own entry is erased.
    opened_.push_back(&it->second);
    key = opened_.size();  // 1-based, never 0
    return true;
  }
  // As with RegQueryValueEx, size is the buffer's capacity on the way in and the value's length on
  // the way out. A value of exactly that capacity fits; a longer one fails and leaves type, data
  // and size alone. Handle 0 wraps round to a huge index, for which at() throws.
  bool QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t& size) override {
    const auto& values = *opened_.at(key - 1);
    const auto it = values.find(valueName);
    if (it == values.end() || it->second.data.size() > size) return false;
    std::copy(it->second.data.begin(), it->second.data.end(), data.begin());
    type = it->second.type;
    size = static_cast<std::uint32_t>(it->second.data.size());
    return true;
  }
  // The entry in opened_ stays, so a handle number is not given out a second time and closed tells
  // the opens apart.
  void CloseKey(KeyHandle key) override { closed.push_back(key); }

 private:
  std::vector<const std::map<std::string, Value>*> opened_;
};

// Files exist here only as exact path strings, compared with their case. Both calls are logged in
// order, including those that answer false.
class FakeStarter : public ProgramStarter {
 public:
  std::vector<std::string> files;  // what the directory search finds
  bool startWorks = true;
  std::vector<std::string> searched;
  std::vector<std::string> started;

  bool IsOrdinaryFile(const std::string& path) override {
    searched.push_back(path);
    return std::find(files.begin(), files.end(), path) != files.end();
  }
  bool Start(const std::string& path) override {
    started.push_back(path);
    // An empty path fails even when starts work. The FirstValueExpandable row needs this: it
    // expects a start with "" and a false result.
    return startWorks && !path.empty();
  }
};

// One row of the suite: what the registry and the disk hold, then the outcome expected. An empty
// optional leaves out the key itself, not just its value, so opening it fails.
struct SysInfoCase {
  const char* name;
  std::optional<Value> first;   // ...\Shared Tools\MSINFO, PATH
  std::optional<Value> second;  // ...\Shared Tools Location, MSINFO
  std::vector<std::string> files;
  bool startWorks;
  bool result;
  std::vector<std::string> searched;
  std::vector<std::string> started;
};
// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the raw bytes.
void PrintTo(const SysInfoCase& c, std::ostream* out) {
  *out << c.name;
}

class StartSysInfoTest : public ::testing::TestWithParam<SysInfoCase> {};

TEST_P(StartSysInfoTest, StartsTheToolOrReportsItUnavailable) {
  const SysInfoCase& c = GetParam();
  FakeRegistry registry;
  if (c.first) registry.keys[kToolKey][kToolValue] = *c.first;
  if (c.second) registry.keys[kLocationKey][kLocationValue] = *c.second;
  FakeStarter starter;
  starter.files = c.files;
  starter.startWorks = c.startWorks;

  EXPECT_EQ(StartSysInfo(registry, starter), c.result);
  EXPECT_EQ(starter.searched, c.searched);
  EXPECT_EQ(starter.started, c.started);
  // One close per GetKeyValue call, also when it failed or threw; each call
  // asks for the full rights first and for reading only when refused.
  const auto calls =
      std::count(registry.accessMasks.begin(), registry.accessMasks.end(), kKeyAccess);
  EXPECT_EQ(registry.closed.size(), static_cast<std::size_t>(calls));
  for (std::size_t i = 0; i < registry.accessMasks.size(); ++i) {
    if (registry.accessMasks[i] == kKeyRead) {
      // A request for reading only must directly follow one for full rights, so it cannot come
      // first. The ASSERT also ends the test before i - 1 could wrap at zero.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(registry.accessMasks[i - 1], kKeyAccess);
    } else {
      EXPECT_EQ(registry.accessMasks[i], kKeyAccess);
    }
  }
}

TEST(StartSysInfo, ReadsTheRegistryWithoutAdministratorRights) {
  FakeRegistry registry;
  registry.refuseWrite = true;
  registry.keys[kToolKey][kToolValue] = Sz("C:\\Tools\\info.exe");
  FakeStarter starter;
  EXPECT_TRUE(StartSysInfo(registry, starter));
  EXPECT_EQ(starter.started, std::vector<std::string>{"C:\\Tools\\info.exe"});
  // Two opens within one GetKeyValue call, but a single close: the refused open gave no handle.
  EXPECT_EQ(registry.accessMasks, (std::vector<std::uint32_t>{kKeyAccess, kKeyRead}));
  EXPECT_EQ(registry.closed.size(), 1u);
}

const std::string kTool = R"(C:\Program Files\Common Files\Microsoft Shared\MSInfo\msinfo32.exe)";
const std::string kFolder = R"(C:\Program Files\Common Files\Microsoft Shared\MSInfo)";
// The file name is in capitals as StartSysInfo appends it, and the fake compares exactly. It must
// stay below kFolder, since globals of one file are initialized in the order they are written.
const std::string kInFolder = kFolder + R"(\MSINFO32.EXE)";

// A first value that was read decides alone, even if its start fails or its path is empty; only
// one that could not be read leads to the second. The last two rows mark the limit:
// kValueBufferSize bytes fit, lack a NUL and end the lookup, while one byte more does not fit,
// fails the read and falls back to the folder. The names become parts of test names, so they must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Branches, StartSysInfoTest,
    ::testing::Values(
        SysInfoCase{
            "FirstValueStartsWithoutSearch", Sz(kTool), Sz(kFolder), {}, true, true, {}, {kTool}},
        SysInfoCase{"FirstValueStartFails", Sz(kTool), std::nullopt, {}, false, false, {}, {kTool}},
        SysInfoCase{"SecondValueWithFile",
                    std::nullopt,
                    Sz(kFolder),
                    {kInFolder},
                    true,
                    true,
                    {kInFolder},
                    {kInFolder}},
        SysInfoCase{"SecondValueStartFails",
                    std::nullopt,
                    Sz(kFolder),
                    {kInFolder},
                    false,
                    false,
                    {kInFolder},
                    {kInFolder}},
        SysInfoCase{
            "SecondValueWithoutFile", std::nullopt, Sz(kFolder), {}, true, false, {kInFolder}, {}},
        SysInfoCase{"BothMissing", std::nullopt, std::nullopt, {}, true, false, {}, {}},
        // Read, but an expandable string is left as it was: the empty path.
        SysInfoCase{"FirstValueExpandable",
                    Value{kRegExpandSz, {'C', ':', '\\', 0}},
                    Sz(kFolder),
                    {kInFolder},
                    true,
                    false,
                    {},
                    {""}},
        SysInfoCase{"FirstValueUnterminated",
                    Value{kRegSz, std::vector<std::uint8_t>(kValueBufferSize, 'a')},
                    Sz(kFolder),
                    {kInFolder},
                    true,
                    false,
                    {},
                    {}},
        SysInfoCase{"FirstValueTooLongFallsBack",
                    Value{kRegSz, std::vector<std::uint8_t>(kValueBufferSize + 1, 'a')},
                    Sz(kFolder),
                    {kInFolder},
                    true,
                    true,
                    {kInFolder},
                    {kInFolder}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(GetKeyValueTest, ValueTypes) {
  FakeRegistry registry;
  auto& values = registry.keys["K"];
  values["sz"] = Sz("text");
  values["dword"] = Value{kRegDword, {0x2A, 0x01, 0x00, 0x00}};
  values["binary"] = Value{3, {'x', 0}};

  std::string val = "old";
  EXPECT_EQ(KeyValueResult::kRead, GetKeyValue(registry, kHkeyLocalMachine, "K", "sz", val));
  EXPECT_EQ(val, "text");

  // Characters last to first, appended to what the string held.
  val = "F";
  // The bytes 2A 01 00 00 give "1" and then "2A", and the two zero bytes add nothing. The prefix
  // goes before the old "F" as well, hence &hF12A.
  EXPECT_EQ(KeyValueResult::kRead, GetKeyValue(registry, kHkeyLocalMachine, "K", "dword", val));
  EXPECT_EQ(val, "&hF12A");

  val = "kept";
  // A type that is neither a string nor a dword counts as read, yet leaves the caller's text
  // alone.
  EXPECT_EQ(KeyValueResult::kRead, GetKeyValue(registry, kHkeyLocalMachine, "K", "binary", val));
  EXPECT_EQ(val, "kept");
}

TEST(GetKeyValueTest, FailuresEmptyTheTextAndCloseTheKey) {
  FakeRegistry registry;
  // Creates the key without values, so that opening it works and only the query fails.
  registry.keys["K"];
  std::string val = "old";
  EXPECT_EQ(KeyValueResult::kNotRead,
            GetKeyValue(registry, kHkeyLocalMachine, "missing", "v", val));
  EXPECT_EQ(val, "");
  EXPECT_EQ(registry.closed, std::vector<KeyHandle>{0});  // the handle never set

  val = "old";
  EXPECT_EQ(KeyValueResult::kNotRead,
            GetKeyValue(registry, kHkeyLocalMachine, "K", "missing", val));
  EXPECT_EQ(val, "");
  // The earlier open of "missing" failed and used up no number, so this is handle 1.
  EXPECT_EQ(registry.closed.back(), 1u);
}

TEST(GetKeyValueTest, AValueWithoutNulIsUnterminated) {
  FakeRegistry registry;
  registry.keys[kToolKey][kToolValue] =
      Value{kRegSz, std::vector<std::uint8_t>(kValueBufferSize, 'a')};
  registry.keys[kLocationKey][kLocationValue] = Sz("C:\\Tools");
  std::string val = "old";
  EXPECT_EQ(KeyValueResult::kUnterminated,
            GetKeyValue(registry, kHkeyLocalMachine, kToolKey, kToolValue, val));
  // Unlike kNotRead, which empties the text, this result leaves it untouched.
  EXPECT_EQ(val, "old");
  EXPECT_EQ(registry.closed, std::vector<KeyHandle>{1});

  // StartSysInfo takes it as a failure: no second lookup, no search, no start.
  FakeStarter starter;
  // The second location would lead to a start if it were asked, so the empty lists below prove
  // that it was not.
  starter.files = {"C:\\Tools\\MSINFO32.EXE"};
  EXPECT_FALSE(StartSysInfo(registry, starter));
  EXPECT_TRUE(starter.searched.empty());
  EXPECT_TRUE(starter.started.empty());
}

TEST(StandInRegistryTest, AnswersOnlyTheToolPath) {
  StandInRegistry registry("/usr/bin/hardinfo");
  FakeStarter starter;
  EXPECT_TRUE(StartSysInfo(registry, starter));
  EXPECT_EQ(starter.started, std::vector<std::string>{"/usr/bin/hardinfo"});

  std::string val;
  EXPECT_EQ(KeyValueResult::kNotRead,
            GetKeyValue(registry, kHkeyLocalMachine, kLocationKey, kLocationValue, val));
  EXPECT_EQ(KeyValueResult::kNotRead,
            GetKeyValue(registry, kHkeyLocalMachine, kToolKey, "OTHER", val));
}

TEST(StandInRegistryTest, WithoutToolTheAlgorithmEndsInTheMessage) {
  StandInRegistry registry("");
  FakeStarter starter;
  EXPECT_FALSE(StartSysInfo(registry, starter));
  // Start is not even tried, unlike in the expandable row, where it is called with an empty path.
  EXPECT_TRUE(starter.started.empty());
  EXPECT_TRUE(starter.searched.empty());
}

TEST(StandInRegistryTest, FindsAnExecutableCandidateOnTheSearchPath) {
  namespace fs = std::filesystem;
  // The random suffix keeps test runs at the same time out of each other's directory.
  const fs::path root =
      fs::temp_directory_path() / ("zav_sysinfo_test_" + std::to_string(std::random_device{}()));
  fs::remove_all(root);
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  std::ofstream(root / "a" / "hardinfo") << "";  // not executable
  std::ofstream(root / "b" / "hardinfo") << "";
  fs::permissions(root / "b" / "hardinfo", fs::perms::owner_all);
  // The double colon makes an empty entry between the directories, which must not end the search.
  // The file in "a" comes first but may not be executed, so the one in "b" is the answer.
  const std::string searchPath = (root / "a").string() + "::" + (root / "b").string();

  EXPECT_EQ(StandInRegistry::FindTool(searchPath), (root / "b" / "hardinfo").string());
  EXPECT_EQ(StandInRegistry::FindTool((root / "a").string()), "");
  EXPECT_EQ(StandInRegistry::FindTool(""), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace zav::sysinfo
