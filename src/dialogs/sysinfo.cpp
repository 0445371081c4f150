#include "dialogs/sysinfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zav::sysinfo {
namespace {

// Closes the key however GetKeyValue is left.
class KeyCloser {
 public:
  KeyCloser(RegistryReader& registry, const KeyHandle& key) : registry_(registry), key_(key) {}
  ~KeyCloser() { registry_.CloseKey(key_); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  RegistryReader& registry_;
  const KeyHandle& key_;
};

// Candidates in order of preference, all of them started without arguments.
constexpr std::array<std::string_view, 5> kToolCandidates = {"kinfocenter", "hardinfo2", "hardinfo",
                                                             "xfce4-about", "lshw-gtk"};

}  // namespace

bool GetKeyValue(RegistryReader& registry, KeyHandle keyRoot, const std::string& keyName,
                 const std::string& subKeyRef, std::string& keyVal) {
  KeyHandle key = 0;
  KeyCloser closer(registry, key);
  if (!registry.OpenKey(keyRoot, keyName, kKeyAccess, key) &&
      !registry.OpenKey(keyRoot, keyName, kKeyRead, key)) {
    keyVal.clear();
    return false;
  }
  std::vector<std::uint8_t> data(kValueBufferSize, 0);
  auto size = static_cast<std::uint32_t>(kValueBufferSize);
  std::uint32_t type = 0;
  if (!registry.QueryValue(key, subKeyRef, type, data, size)) {
    keyVal.clear();
    return false;
  }
  // The returned size is not used: the text ends at the first NUL.
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  if (nul == data.end()) throw UnterminatedValue();
  const std::string text(data.begin(), nul);
  if (type == kRegSz) {
    keyVal = text;
  } else if (type == kRegDword) {
    // The characters from the last to the first, each as its code in
    // upper-case hexadecimal without leading zeros.
    std::string digits = keyVal;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
      std::array<char, 3> hex{};
      std::snprintf(hex.data(), hex.size(), "%X",
                    static_cast<unsigned>(static_cast<unsigned char>(*it)));
      digits += hex.data();
    }
    keyVal = "&h" + digits;
  }
  return true;
}

bool StartSysInfo(RegistryReader& registry, ProgramStarter& starter) {
  std::string toolPath;
  try {
    if (GetKeyValue(registry, kHkeyLocalMachine, kToolKey, kToolValue, toolPath)) {
      return starter.Start(toolPath);
    }
    if (GetKeyValue(registry, kHkeyLocalMachine, kLocationKey, kLocationValue, toolPath) &&
        starter.IsOrdinaryFile(toolPath + kToolFile)) {
      toolPath += kToolFile;
      return starter.Start(toolPath);
    }
  } catch (const std::exception&) {
    // Every failure ends in the same message.
  }
  return false;
}

bool StandInRegistry::OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t /*access*/,
                              KeyHandle& key) {
  if (root != kHkeyLocalMachine || keyName != kToolKey || toolPath_.empty()) return false;
  key = kToolKeyHandle;
  return true;
}

bool StandInRegistry::QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                                 std::span<std::uint8_t> data, std::uint32_t& size) {
  if (key != kToolKeyHandle || valueName != kToolValue) return false;
  const std::size_t needed = toolPath_.size() + 1;  // with its NUL
  if (needed > size || needed > data.size()) return false;
  std::copy(toolPath_.begin(), toolPath_.end(), data.begin());
  data[toolPath_.size()] = 0;
  type = kRegSz;
  size = static_cast<std::uint32_t>(needed);
  return true;
}

void StandInRegistry::CloseKey(KeyHandle /*key*/) {}

std::string StandInRegistry::FindTool(std::string_view searchPath) {
  for (std::string_view name : kToolCandidates) {
    std::string_view rest = searchPath;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        const auto status = std::filesystem::status(candidate, error);
        constexpr auto kAnyExec = std::filesystem::perms::owner_exec |
                                  std::filesystem::perms::group_exec |
                                  std::filesystem::perms::others_exec;
        if (!error && std::filesystem::is_regular_file(status) &&
            (status.permissions() & kAnyExec) != std::filesystem::perms::none) {
          return candidate.string();
        }
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return {};
}

}  // namespace zav::sysinfo
