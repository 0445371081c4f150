#pragma once
// Memory for a whole file held at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zav::platform {

// Bytes of memory the system can still give (an estimate); the largest value
// when the system does not tell.
std::uint64_t AvailableMemory();

// A buffer for a whole file. Left uninitialised, since the file's bytes fill
// it at once; where the system has huge pages they back it, so that filling
// half a gigabyte does not take a page fault per 4 KiB.
class FileBuffer {
 public:
  // False when the memory is not there.
  bool Allocate(std::size_t size);
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace zav::platform
