#include <windows.h>

#include "platform/registry.h"

namespace zav::platform {
namespace {

// A predefined root is its 32-bit value sign-extended (HKEY_LOCAL_MACHINE is
// 0xFFFFFFFF80000002 in a 64-bit process); opened keys are handles as they are.
HKEY AsKey(KeyHandle key) {
  if (key >= 0x80000000u && key <= 0xFFFFFFFFu) {
    return reinterpret_cast<HKEY>(
        static_cast<LONG_PTR>(static_cast<LONG>(static_cast<ULONG>(key))));
  }
  return reinterpret_cast<HKEY>(key);
}

class WindowsRegistry : public RegistryReader {
 public:
  bool OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t access,
               KeyHandle& key) override {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(AsKey(root), keyName.c_str(), 0, access, &opened) != ERROR_SUCCESS) {
      return false;
    }
    key = reinterpret_cast<KeyHandle>(opened);
    return true;
  }

  bool QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t& size) override {
    DWORD valueType = 0;
    DWORD valueSize = size < data.size() ? size : static_cast<DWORD>(data.size());
    if (::RegQueryValueExA(AsKey(key), valueName.c_str(), nullptr, &valueType, data.data(),
                           &valueSize) != ERROR_SUCCESS) {
      return false;  // a value that does not fit fails with ERROR_MORE_DATA
    }
    type = valueType;
    size = valueSize;
    return true;
  }

  void CloseKey(KeyHandle key) override { ::RegCloseKey(AsKey(key)); }
};

}  // namespace

std::unique_ptr<RegistryReader> SystemRegistry() {
  return std::make_unique<WindowsRegistry>();
}

}  // namespace zav::platform
