#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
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

bool FileBuffer::Allocate(std::size_t size) {
  data_.reset();
  size_ = 0;
  constexpr std::size_t kHugePage = 2 << 20;
  const std::size_t rounded =
      (std::max<std::size_t>(size, 1) + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) return false;
#ifdef MADV_HUGEPAGE
  ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  data_.reset(static_cast<std::uint8_t*>(memory));
  size_ = size;
  return true;
}

void FileBuffer::Free::operator()(std::uint8_t* p) const {
  std::free(p);
}

}  // namespace zav::platform
