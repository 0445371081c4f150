#pragma once
// Where two byte buffers part, told so that a reader sees it at once: their
// sizes, the first offset at which they differ and a few bytes around it,
// instead of both buffers whole (a protected file of a few hundred
// kilobytes printed twice for every failure). Free of any test framework, so
// that the GoogleTest programs (testing/bytes.h) and the Qt tests share it.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace zav::test {

// The bytes of a text (a literal without its terminating zero), a string,
// or any contiguous container of one-byte elements (std::vector<uint8_t>,
// std::array, std::span<const std::byte>, QByteArray...).
template <typename T>
std::string_view ByteView(const T& bytes) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(bytes);
  } else {
    static_assert(sizeof(*std::data(bytes)) == 1, "bytes are compared one byte at a time");
    return {reinterpret_cast<const char*>(std::data(bytes)),
            static_cast<std::size_t>(std::size(bytes))};
  }
}

// Empty where `a` and `b` hold the same bytes; otherwise a few lines that
// name them (`aName`, `bName`: their expressions in the test), give both
// sizes and the first differing offset, and show the bytes around it in both,
// or both whole where they are short.
std::string ByteDifference(std::string_view aName, std::string_view bName, std::string_view a,
                           std::string_view b);

// The message for two buffers that should differ and do not; empty where
// they differ.
std::string ByteSameness(std::string_view aName, std::string_view bName, std::string_view a,
                         std::string_view b);

}  // namespace zav::test
