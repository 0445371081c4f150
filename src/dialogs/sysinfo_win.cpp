#include "dialogs/sysinfo_win.h"

#include <windows.h>

namespace zav::sysinfo {
namespace {

// A predefined root is its 32-bit value sign-extended (HKEY_LOCAL_MACHINE is
// 0xFFFFFFFF80000002 in a 64-bit process); opened keys are handles as they are.
HKEY AsKey(KeyHandle key) {
  if (key >= 0x80000000u && key <= 0xFFFFFFFFu) {
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(static_cast<ULONG>(key))));
  }
  return reinterpret_cast<HKEY>(key);
}

}  // namespace

bool WindowsRegistry::OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t access,
                              KeyHandle& key) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(AsKey(root), keyName.c_str(), 0, access, &opened) != ERROR_SUCCESS) return false;
  key = reinterpret_cast<KeyHandle>(opened);
  return true;
}

bool WindowsRegistry::QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                                 std::span<std::uint8_t> data, std::uint32_t& size) {
  DWORD valueType = 0;
  DWORD valueSize = size < data.size() ? size : static_cast<DWORD>(data.size());
  if (::RegQueryValueExA(AsKey(key), valueName.c_str(), nullptr, &valueType, data.data(), &valueSize) !=
      ERROR_SUCCESS) {
    return false;  // a value that does not fit fails with ERROR_MORE_DATA
  }
  type = valueType;
  size = valueSize;
  return true;
}

void WindowsRegistry::CloseKey(KeyHandle key) { ::RegCloseKey(AsKey(key)); }

bool WindowsProgramStarter::IsOrdinaryFile(const std::string& path) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool WindowsProgramStarter::Start(const std::string& path) {
  if (path.empty()) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  // The path names the program as it is; quoted, it is also the program's
  // first argument as programs expect.
  std::string commandLine = "\"" + path + "\"";
  if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace zav::sysinfo
