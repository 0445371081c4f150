#pragma once
// Large writes past the page cache, for AtomicOutput on POSIX systems.

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace zav::platform::detail {

// Writes below this size gain nothing from going past the page cache.
inline constexpr std::size_t kDirectWriteMinimum = std::size_t{32} << 20;
// An output written as a stream of blocks goes past the page cache from this
// length on: below it the page cache is as fast, from it on the direct
// writes are faster, and a series of such files in the page cache runs into
// its slow mode (pages the kernel has to find, writers throttled).
inline constexpr std::uint64_t kDirectStreamMinimum = std::uint64_t{8} << 20;

// Writes the start of bytes at the descriptor's position (file offset
// `offset`): the bytes up to the next block boundary through the page cache,
// then whole blocks straight to the disk. Only when the memory lies on the
// same block boundaries as the file and there are at least `minimum` bytes
// (a piece of a larger whole may be smaller); otherwise, and where the file
// system refuses direct writes, it writes nothing or stops early and leaves
// the rest to the caller. Advances offset and bytes past what it wrote;
// false only on a failure of the write itself.
bool WriteDirect(int fd, std::uint64_t& offset, std::span<const std::uint8_t>& bytes,
                 std::error_code& error, std::size_t minimum = kDirectWriteMinimum);

}  // namespace zav::platform::detail
