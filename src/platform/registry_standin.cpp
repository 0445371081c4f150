/*
 * Imitates a registry that holds a single string value, the path of a system-information tool. The
 * tool is searched for once, before the object is made, and its path then decides whether the key
 * opens at all. A caller opens the key, queries the value with the handle it got, and closes it.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/registry.h"

namespace zav::platform {
namespace {

constexpr char kToolKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr char kToolValue[] = "PATH";

// Candidates in order of preference, all of them started without arguments.
constexpr std::array<std::string_view, 5> kToolCandidates = {"kinfocenter", "hardinfo2", "hardinfo",
                                                             "xfce4-about", "lshw-gtk"};

}  // namespace

bool StandInRegistry::OpenKey(KeyHandle root, const std::string& keyName, std::uint32_t /*access*/,
                              KeyHandle& key) {
  // Without a tool the key itself is missing, so callers fail here and not at the value.
  if (root != kHkeyLocalMachine || keyName != kToolKey || toolPath_.empty()) return false;
  key = kToolKeyHandle;
  return true;
}

bool StandInRegistry::QueryValue(KeyHandle key, const std::string& valueName, std::uint32_t& type,
                                 std::span<std::uint8_t> data, std::uint32_t& size) {
  if (key != kToolKeyHandle || valueName != kToolValue) return false;
  const std::size_t needed = toolPath_.size() + 1;  // with its NUL
  // Both the size the caller states and the real buffer must hold the text and its NUL:
  // /usr/bin/kinfocenter has 20 characters and needs 21. On failure type, data and size stay
  // untouched.
  if (needed > size || needed > data.size()) return false;
  std::copy(toolPath_.begin(), toolPath_.end(), data.begin());
  data[toolPath_.size()] = 0;
  type = kRegSz;
  size = static_cast<std::uint32_t>(needed);
  return true;
}

// The handle is a constant with nothing behind it, so there is nothing to release.
void StandInRegistry::CloseKey(KeyHandle /*key*/) {}

std::string StandInRegistry::FindTool(std::string_view searchPath) {
  // The names form the outer loop, so preference outweighs folder order: hardinfo2 in the last
  // folder is taken before hardinfo in the first.
  for (std::string_view name : kToolCandidates) {
    std::string_view rest = searchPath;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // An empty entry, as in /bin::/usr/bin, is skipped, though a shell would take it for the
      // current folder.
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

}  // namespace zav::platform
