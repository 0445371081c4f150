#pragma once
// The "system information" button of the version dialog: where the tool is
// found in the registry, and how it is started. Standard library only; the
// registry and the program start come from the platform layer.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/program.h"
#include "platform/registry.h"

namespace zav::sysinfo {

using platform::KeyHandle;
using platform::kHkeyLocalMachine;
using platform::kRegDword;
using platform::kRegExpandSz;
using platform::kRegSz;
using platform::ProgramStarter;
using platform::RegistryReader;
using platform::StandInRegistry;

// Query and set values, create and enumerate sub-keys, notify, create link,
// read control.
inline constexpr std::uint32_t kKeyAccess = 0x2003F;
// Query values, enumerate sub-keys, notify, read control: what the lookups
// need, tried when the system refuses the wider rights above (a program
// without administrator rights may not change the local machine's settings).
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::size_t kValueBufferSize = 1024;

inline constexpr char kToolKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr char kToolValue[] = "PATH";
inline constexpr char kLocationKey[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr char kLocationValue[] = "MSINFO";
inline constexpr char kToolFile[] = "\\MSINFO32.EXE";

// The message every failure of StartSysInfo ends in (no icon).
inline constexpr char kUnavailable[] = "現時点ではｼｽﾃﾑ情報を使用できません";

enum class KeyValueResult {
  kNotRead = 0,  // the key cannot be opened or the value cannot be read
  kRead = 1,
  // The value was read whole but holds no NUL character: its text has no end.
  kUnterminated = 2,
};
// Printed by its name, as a failed test shows it: "KeyValueResult::kNotRead".
std::ostream& operator<<(std::ostream& out, KeyValueResult value);

// Reads one value as text into keyVal. kNotRead empties keyVal. A string
// value becomes the text; a 32-bit value becomes "&h" followed by hexadecimal
// digits; any other type leaves keyVal as it was and still counts as read.
// kUnterminated leaves keyVal as it was. The key is closed on every path.
KeyValueResult GetKeyValue(RegistryReader& registry, KeyHandle keyRoot, const std::string& keyName,
                           const std::string& subKeyRef, std::string& keyVal);

// Starts the system-information tool named by the registry. False, whatever
// went wrong, when the caller must show kUnavailable.
bool StartSysInfo(RegistryReader& registry, ProgramStarter& starter);

}  // namespace zav::sysinfo
