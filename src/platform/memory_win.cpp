#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/memory.h"

namespace zav::platform {

std::uint64_t AvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  return status.ullAvailPhys + status.ullAvailPageFile / 2;
}

bool FileBuffer::Allocate(std::size_t size) {
  data_.reset();
  size_ = 0;
  void* memory = std::malloc(std::max<std::size_t>(size, 1));
  if (memory == nullptr) return false;
  data_.reset(static_cast<std::uint8_t*>(memory));
  size_ = size;
  return true;
}

void FileBuffer::Free::operator()(std::uint8_t* p) const {
  std::free(p);
}

}  // namespace zav::platform
