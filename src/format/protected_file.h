#pragma once
// The layout of a protected file, little-endian throughout:
//
//   offset 0   2 bytes   version, always 1
//   offset 2   2 bytes   length field: EncodeCheckLength(32)
//   offset 4   32 bytes  check block: the key text, encrypted
//   offset 36  N bytes   payload: the source, encrypted with the stream
//                        that continues after the check block
//
// No magic, no stored length, no checksum: N is the file length minus 36.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zav::format {

inline constexpr std::int16_t kVersion = 1;
inline constexpr std::int16_t kCheckLength = 32;
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kPayloadOffset = kHeaderSize + kCheckLength;  // 36
inline constexpr std::int64_t kSmallestFile = kPayloadOffset + 1;          // 37

constexpr std::int16_t ReadInt16(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr void WriteInt16(std::span<std::uint8_t, 2> bytes, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  bytes[0] = static_cast<std::uint8_t>(u & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(u >> 8);
}

// The version and the length field, as the writer puts them at offset 0.
std::array<std::uint8_t, kHeaderSize> MakeHeader(std::int16_t lengthField);

enum class FileCheck {
  kOk,
  kEmpty,               // length 0
  kUnsupportedVersion,  // the first 16-bit value is not 1
  kTooShort,            // 1 to 36 bytes: no room for header, check block and payload
  kWrongPassword,       // the length field or the check block does not verify
};

// The checks made before any password is asked, from the file's length and
// its first bytes (as many of the first two as the file has).
FileCheck CheckBeforePassword(std::int64_t fileLength, std::span<const std::uint8_t> start);

// The length field against the check length of a key text (always 32).
FileCheck CheckLengthField(std::int16_t lengthField);

}  // namespace zav::format
