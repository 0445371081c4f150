#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/direct_write.h"
#include "platform/file_seam.h"

namespace zav::platform::detail {
namespace {

// Direct writes need the file offset, the length and the memory aligned to
// the device's block; a page satisfies every common device.
constexpr std::size_t kAlign = 4096;
constexpr std::size_t kPiece = std::size_t{16} << 20;

// One write(2) of up to size bytes; the count, or -1 with errno set. The
// tests' failure seam reaches it like every other write.
ssize_t WriteOnce(int fd, const std::uint8_t* data, std::size_t size) {
  if (std::errc reason{}; InjectFailure("write", reason)) {
    errno = static_cast<int>(reason);
    return -1;
  }
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void Advance(std::uint64_t& offset, std::span<const std::uint8_t>& bytes, ssize_t n) {
  offset += static_cast<std::uint64_t>(n);
  bytes = bytes.subspan(static_cast<std::size_t>(n));
}

}  // namespace

bool WriteDirect(int fd, std::uint64_t& offset, std::span<const std::uint8_t>& bytes,
                 std::error_code& error, std::size_t minimum) {
#ifdef O_DIRECT
  // The bytes of a whole file are in memory already: through the page cache
  // they would be copied once more, into memory the kernel has to find
  // first, and a writer of hundreds of MiB of dirty pages is throttled.
  const std::size_t head = (kAlign - offset % kAlign) % kAlign;
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  if (bytes.size() < minimum || (address + head) % kAlign != 0) return true;
  while (offset % kAlign != 0) {
    const ssize_t n = WriteOnce(fd, bytes.data(), kAlign - offset % kAlign);
    if (n < 0) {
      error = {errno, std::system_category()};
      return false;
    }
    Trace({.call = trace::Call::kWrite,
           .offset = offset,
           .bytes = bytes.first(static_cast<std::size_t>(n))},
          fd);
    Advance(offset, bytes, n);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return true;
  bool ok = true;
  while (bytes.size() >= kAlign) {
    const ssize_t n = WriteOnce(fd, bytes.data(), std::min(bytes.size() / kAlign * kAlign, kPiece));
    if (n < 0) {
      // A device with larger blocks, or a file system without direct
      // writes: the page cache takes the rest.
      if (errno != EINVAL) {
        error = {errno, std::system_category()};
        ok = false;
      }
      break;
    }
    Trace({.call = trace::Call::kWrite,
           .offset = offset,
           .bytes = bytes.first(static_cast<std::size_t>(n)),
           .flags = trace::kDirect},
          fd);
    Advance(offset, bytes, n);
    if (static_cast<std::size_t>(n) % kAlign != 0) break;  // short: the rest is unaligned
  }
  ::fcntl(fd, F_SETFL, flags);
  return ok;
#else
  static_cast<void>(fd);
  static_cast<void>(offset);
  static_cast<void>(bytes);
  static_cast<void>(error);
  static_cast<void>(minimum);
  return true;
#endif
}

}  // namespace zav::platform::detail
