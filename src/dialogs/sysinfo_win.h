#pragma once
// The version dialog's registry and program start on Windows: the ANSI
// registry calls of advapi32 and CreateProcessA.

#ifdef _WIN32

#include "dialogs/sysinfo.h"

namespace zav::sysinfo {

class WindowsRegistry : public RegistryReader {
 public:
  // root is a predefined root as its 32-bit value (kHkeyLocalMachine).
  bool OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t access,
               KeyHandle& key) override;
  bool QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                  std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(KeyHandle key) override;
};

class WindowsProgramStarter : public ProgramStarter {
 public:
  // FindFirstFileA on the path, as a directory search does.
  bool IsOrdinaryFile(const std::string& path) override;
  // CreateProcessA of the path, shown normally, without waiting.
  bool Start(const std::string& path) override;
};

}  // namespace zav::sysinfo

#endif
