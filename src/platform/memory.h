#pragma once
// Memory for a whole file held at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zav::platform {

// Bytes of memory the system can still give (an estimate); the largest value
// when the system does not tell.
std::uint64_t AvailableMemory();

// A buffer for a whole file. Left uninitialised, since the file's bytes fill
// it at once; where the system has huge pages they back it, so that filling
// half a gigabyte does not take a page fault per 4 KiB. On POSIX systems
// the memory starts on a huge page: a file written from it lines up with the
// disk's blocks and can go past the page cache. Room in front of the bytes
// (headroom) takes what the file holds before them, a header, so that header
// and bytes leave in that one write.
class FileBuffer {
 public:
  // False when the memory is not there.
  bool Allocate(std::size_t size, std::size_t headroom = 0);
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {data_.get() + headroom_, size_}; }
  std::span<std::uint8_t> headroom() { return {data_.get(), headroom_}; }
  // The headroom and the bytes after it.
  std::span<std::uint8_t> whole() { return {data_.get(), headroom_ + size_}; }

 private:
  // The system's part: at least `bytes` of memory that std::free releases,
  // or nullptr.
  static std::uint8_t* Reserve(std::size_t bytes);
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t headroom_ = 0;
};

// Overwrites a secret's characters in a way the compiler keeps, then empties it.
void Wipe(void* data, std::size_t size);
template <typename Char>
void Wipe(std::basic_string<Char>& secret) {
  Wipe(secret.data(), secret.size() * sizeof(Char));
  secret.clear();
}

// Keeps the process's memory, which holds passwords and key texts, out of
// core dumps and out of reach of other processes of the same user
// (debuggers). Call once at start-up.
void KeepMemoryPrivate();

}  // namespace zav::platform
