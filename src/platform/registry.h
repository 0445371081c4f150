#pragma once
// Reading the system's registry through its three ANSI calls, names in the
// system code page. Systems without a registry get a stand-in that knows only
// where their system-information tool is.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zav::platform {

using KeyHandle = std::uintptr_t;

// Predefined roots by their 32-bit values; a reader maps them to its own handles.
inline constexpr KeyHandle kHkeyCurrentUser = 0x80000001;
inline constexpr KeyHandle kHkeyLocalMachine = 0x80000002;
// Value types.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;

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

// The registry of this system: Windows' own, or elsewhere a StandInRegistry
// answering with the first system-information tool on the PATH.
std::unique_ptr<RegistryReader> SystemRegistry();

// The registry of systems that have none: it answers the value PATH of the key
// SOFTWARE\Microsoft\Shared Tools\MSINFO below the local machine with the
// path given (when not empty) and has no other keys or values.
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

}  // namespace zav::platform
