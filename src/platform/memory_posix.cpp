#include <sys/mman.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "platform/memory.h"

namespace zav::platform {

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  std::uint64_t kib = 0;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::numeric_limits<std::uint64_t>::max();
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
