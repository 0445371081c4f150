// What the memory layers of both systems share: a file's buffer around the
// memory each system reserves in its own way.
#include <algorithm>
#include <cstdlib>

#include "platform/memory.h"

namespace zav::platform {

bool FileBuffer::Allocate(std::size_t size, std::size_t headroom) {
  data_.reset();
  size_ = headroom_ = 0;
  std::uint8_t* memory = Reserve(std::max<std::size_t>(headroom + size, 1));
  if (memory == nullptr) return false;
  data_.reset(memory);
  size_ = size;
  headroom_ = headroom;
  return true;
}

void FileBuffer::Free::operator()(std::uint8_t* p) const {
  std::free(p);
}

}  // namespace zav::platform
