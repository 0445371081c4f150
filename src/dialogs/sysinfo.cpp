/*
 * Looks up a program's path in the registry and hands it to a starter. StartSysInfo asks
 * GetKeyValue for a value holding the whole path, and turns to a second value, a folder to which
 * the file name is added, only when the first could not be read. The three-way result steers that
 * choice, because an unterminated first value ends the search.
 */
#include "dialogs/sysinfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <vector>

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
  // A reference, since the closer is built before OpenKey fills in the handle; a copy would still
  // hold 0 at closing.
  const KeyHandle& key_;
};

}  // namespace

KeyValueResult GetKeyValue(RegistryReader& registry, KeyHandle keyRoot, const std::string& keyName,
                           const std::string& subKeyRef, std::string& keyVal) {
  KeyHandle key = 0;
  KeyCloser closer(registry, key);
  if (!registry.OpenKey(keyRoot, keyName, kKeyAccess, key) &&
      !registry.OpenKey(keyRoot, keyName, kKeyRead, key)) {
    keyVal.clear();
    return KeyValueResult::kNotRead;
  }
  std::vector<std::uint8_t> data(kValueBufferSize, 0);
  auto size = static_cast<std::uint32_t>(kValueBufferSize);
  std::uint32_t type = 0;
  if (!registry.QueryValue(key, subKeyRef, type, data, size)) {
    keyVal.clear();
    return KeyValueResult::kNotRead;
  }
  // The returned size is not used: the text ends at the first NUL.
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  // The buffer starts zero-filled, so a shorter value stored without a NUL ends at the fill; only
  // 1024 non-zero bytes get here.
  if (nul == data.end()) return KeyValueResult::kUnterminated;
  const std::string text(data.begin(), nul);
  if (type == kRegSz) {
    keyVal = text;
  } else if (type == kRegDword) {
    // The characters from the last to the first, each as its code in
    // upper-case hexadecimal without leading zeros.
    std::string digits = keyVal;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
      std::array<char, 3> hex{};
      // Without the unsigned char cast, 0x80 would widen to FFFFFF80 where char is signed, and the
      // three-byte buffer would cut it to "FF".
      std::snprintf(hex.data(), hex.size(), "%X",
                    static_cast<unsigned>(static_cast<unsigned char>(*it)));
      digits += hex.data();
    }
    keyVal = "&h" + digits;
  }
  return KeyValueResult::kRead;
}

bool StartSysInfo(RegistryReader& registry, ProgramStarter& starter) {
  std::string toolPath;
  // An unterminated value ends the lookup as a failure, like any other.
  const KeyValueResult tool =
      GetKeyValue(registry, kHkeyLocalMachine, kToolKey, kToolValue, toolPath);
  // A failed start is final here: the folder value is not tried after it.
  if (tool == KeyValueResult::kRead) return starter.Start(toolPath);
  if (tool == KeyValueResult::kUnterminated) return false;
  if (GetKeyValue(registry, kHkeyLocalMachine, kLocationKey, kLocationValue, toolPath) ==
          KeyValueResult::kRead &&
      starter.IsOrdinaryFile(toolPath + kToolFile)) {
    toolPath += kToolFile;
    return starter.Start(toolPath);
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, KeyValueResult value) {
  switch (value) {
    case KeyValueResult::kNotRead:
      return out << "KeyValueResult::kNotRead";
    case KeyValueResult::kRead:
      return out << "KeyValueResult::kRead";
    case KeyValueResult::kUnterminated:
      return out << "KeyValueResult::kUnterminated";
  }
  // Reached only by a value outside the enumerators: 7 prints as "KeyValueResult(7)".
  return out << "KeyValueResult(" << static_cast<int>(value) << ")";
}

}  // namespace zav::sysinfo
