#pragma once
// Memory for a whole file held at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zav::platform {

// Bytes of memory the system can still give (an estimate): what the machine
// has available, within what the limit of the process's control group
// leaves (its reclaimable page cache counted as free) or, on Windows, the
// limit of its job object. The largest value when the system does not tell.
std::uint64_t AvailableMemory();

#ifdef _WIN32
namespace detail {
// What a job object's limits leave of `machine` bytes: a limit for each of
// its processes (`processLimit`, this process using `processUsed`) and one
// for the whole job (`jobLimit`, its processes using `jobUsed`); 0 is none.
struct JobMemory {
  std::uint64_t processLimit = 0, processUsed = 0;
  std::uint64_t jobLimit = 0, jobUsed = 0;
};
std::uint64_t AvailableWithinJob(std::uint64_t machine, const JobMemory& job);
}  // namespace detail
#else
namespace fault {
// A seam for tests: AvailableMemory reads the system's files (proc/meminfo,
// proc/self/cgroup, the control groups under sys/fs/cgroup) below this
// folder instead of "/"; empty reads the system's own again.
void ReadSystemFilesFrom(const std::string& root);
}  // namespace fault
#endif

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
