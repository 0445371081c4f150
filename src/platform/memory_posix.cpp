#include <sys/mman.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace zav::platform {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// The first number in a file (memory.max's "max" is none).
std::optional<std::uint64_t> NumberIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

// One entry of a memory.stat or meminfo file ("key value", "Key: value kB").
std::optional<std::uint64_t> Entry(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file);
  std::string name;
  std::uint64_t value = 0;
  while (in >> name >> value) {
    if (name == key) return value;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

// What a limit leaves beside the usage, the reclaimable page cache counted
// as free.
std::uint64_t Left(std::uint64_t limit, std::uint64_t used, std::uint64_t reclaimable) {
  const std::uint64_t headroom = limit > used ? limit - used : 0;
  return std::min(limit, headroom + std::min(reclaimable, used));
}

// A control group's folder: its own path below the hierarchy's root, or the
// root itself where the group is mounted there (a container's namespace).
std::filesystem::path GroupFolder(const std::filesystem::path& hierarchy, std::string_view group) {
  const std::filesystem::path below = std::filesystem::path(group).relative_path();
  if (below.empty()) return hierarchy;
  std::error_code ignored;
  const std::filesystem::path own = hierarchy / below;
  return std::filesystem::is_directory(own, ignored) ? own : hierarchy;
}

std::mutex g_rootLock;
std::string g_root = "/";

}  // namespace

namespace fault {
void ReadSystemFilesFrom(const std::string& root) {
  const std::lock_guard lock(g_rootLock);
  g_root = root.empty() ? "/" : root;
}
}  // namespace fault

std::uint64_t AvailableMemory() {
  namespace fs = std::filesystem;
  fs::path base;
  {
    const std::lock_guard lock(g_rootLock);
    base = g_root;
  }
  const auto machineKiB = Entry(base / "proc/meminfo", "MemAvailable:");
  std::uint64_t available = machineKiB ? *machineKiB * 1024 : kUnknown;

  // "id:controllers:path" per hierarchy; v2's is "0::path".
  std::optional<std::string> v1, v2;
  std::ifstream groups(base / "proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // Within commas, so that "memory" is found as a whole name.
    std::string controllers = ",";
    controllers.append(line, first + 1, second - first - 1);
    controllers += ',';
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers == ",,") v2 = path;
    if (controllers.find(",memory,") != std::string::npos) v1 = path;
  }
  if (v1) {
    // The hierarchy's limit holds the limits of the groups above it too.
    const fs::path group = GroupFolder(base / "sys/fs/cgroup/memory", *v1);
    const auto own = NumberIn(group / "memory.limit_in_bytes");
    const auto above = Entry(group / "memory.stat", "hierarchical_memory_limit");
    const auto used = NumberIn(group / "memory.usage_in_bytes");
    if ((own || above) && used) {
      const std::uint64_t limit = std::min(own.value_or(kUnknown), above.value_or(kUnknown));
      const auto inactive = Entry(group / "memory.stat", "total_inactive_file");
      available = std::min(available, Left(limit, *used, inactive.value_or(0)));
    }
  } else if (v2) {
    // Every group up to the hierarchy's root may set a limit of its own.
    const fs::path hierarchy = base / "sys/fs/cgroup";
    for (fs::path group = GroupFolder(hierarchy, *v2);; group = group.parent_path()) {
      const auto limit = NumberIn(group / "memory.max");
      const auto used = NumberIn(group / "memory.current");
      if (limit && used) {
        const fs::path stat = group / "memory.stat";
        const std::uint64_t cache =
            Entry(stat, "inactive_file").value_or(0) + Entry(stat, "active_file").value_or(0);
        available = std::min(available, Left(*limit, *used, cache));
      }
      if (group == hierarchy || !group.has_relative_path() || group.parent_path() == group) break;
    }
  }
  return available;
}

std::uint8_t* FileBuffer::Reserve(std::size_t bytes) {
  constexpr std::size_t kHugePage = 2 << 20;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(memory);
}

void Wipe(void* data, std::size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
  // The memory is about to be freed; without this the compiler may drop the store.
  asm volatile("" : : "r"(data) : "memory");
}

void KeepMemoryPrivate() {
  rlimit none{};
  ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
  // Also covers core handlers that ignore the limit (a pipe in core_pattern).
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace zav::platform
