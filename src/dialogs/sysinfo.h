#pragma once
// The "system information" button of the version dialog: where the tool is
// found in the registry, and how it is started. Standard library only; the
// window system and the registry come in through the two interfaces below.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zav::sysinfo {

using KeyHandle = std::uintptr_t;

// The predefined root the lookups use; a reader maps it to its own handle.
inline constexpr KeyHandle kHkeyLocalMachine = 0x80000002;
// Query and set values, create and enumerate sub-keys, notify, create link,
// read control.
inline constexpr std::uint32_t kKeyAccess = 0x2003F;
// Query values, enumerate sub-keys, notify, read control: what the lookups
// need, tried when the system refuses the wider rights above (a program
// without administrator rights may not change the local machine's settings).
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::size_t kValueBufferSize = 1024;

inline constexpr char kToolKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr char kToolValue[] = "PATH";
inline constexpr char kLocationKey[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr char kLocationValue[] = "MSINFO";
inline constexpr char kToolFile[] = "\\MSINFO32.EXE";

// The three ANSI registry calls, names in the system code page.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // RegOpenKeyExA(root, keyName, 0, access, &key). On failure key stays 0.
  virtual bool OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t access,
                       KeyHandle& key) = 0;
  // RegQueryValueExA(key, valueName, nullptr, &type, data, &size). Fails when
  // the value is missing or does not fit into data.
  virtual bool QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                          std::span<std::uint8_t> data, std::uint32_t& size) = 0;
  // RegCloseKey; called with 0 too, where it simply fails.
  virtual void CloseKey(KeyHandle key) = 0;
};

// Finding and starting the tool.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // A directory search for exactly this path that finds an ordinary file: not
  // hidden, not a system file, not a directory.
  virtual bool IsOrdinaryFile(const std::string& path) = 0;
  // Starts the program, its window shown normally and activated, without
  // waiting for it. False when it could not be started (an empty path too).
  virtual bool Start(const std::string& path) = 0;
};

// A value read whole but holding no NUL character: the text has no end.
class UnterminatedValue : public std::runtime_error {
 public:
  UnterminatedValue() : std::runtime_error("registry value without a terminating NUL") {}
};

// Reads one value as text into keyVal. False when the key cannot be opened or
// the value cannot be read (keyVal then empty). A string value becomes the
// text; a 32-bit value becomes "&h" followed by hexadecimal digits; any other
// type leaves keyVal as it was and still counts as read. Throws
// UnterminatedValue when the buffer holds no NUL; the key is closed on every
// path.
bool GetKeyValue(RegistryReader& registry, KeyHandle keyRoot, const std::string& keyName,
                 const std::string& subKeyRef, std::string& keyVal);

// Starts the system-information tool named by the registry. False, whatever
// went wrong, when the caller must say that the tool is unavailable.
bool StartSysInfo(RegistryReader& registry, ProgramStarter& starter);

// The registry of systems that have none: it answers the tool's first value
// with the path given (when not empty) and has no other keys or values.
class StandInRegistry : public RegistryReader {
 public:
  explicit StandInRegistry(std::string toolPath) : toolPath_(std::move(toolPath)) {}

  bool OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t access,
               KeyHandle& key) override;
  bool QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(KeyHandle key) override;

  // The first system-information program found in the folders of a PATH-like
  // list (separated by ':'), or an empty string.
  static std::string FindTool(std::string_view searchPath);

 private:
  static constexpr KeyHandle kToolKeyHandle = 1;
  std::string toolPath_;
};

}  // namespace zav::sysinfo
