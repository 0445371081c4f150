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
// This file is the only place that knows these positions; the runs, the
// streaming reader and writer and the tool go through the functions below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace zav::format {

inline constexpr std::int16_t kVersion = 1;
inline constexpr std::int16_t kCheckLength = 32;
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kPayloadOffset = kHeaderSize + kCheckLength;  // 36
inline constexpr std::int64_t kSmallestFile = kPayloadOffset + 1;          // 37
// What the checks before the password read: the version.
inline constexpr std::size_t kVersionSize = 2;

// The name of a protected file ends in ".zav", in any case of letters.
inline constexpr std::string_view kExtension = "zav";

// Whether the last four units of a name (UTF-16 or UTF-8 alike: no
// character outside ASCII lower-cases to one of ".zav", and in UTF-8 an
// ASCII byte is always a whole character) are ".zav" in any case.
template <class CharT>
constexpr bool HasProtectedFileName(std::basic_string_view<CharT> name) {
  if (name.size() < kExtension.size() + 1) return false;
  const auto last = name.substr(name.size() - kExtension.size() - 1);
  if (last[0] != static_cast<CharT>('.')) return false;
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    auto c = static_cast<char32_t>(last[i + 1]);
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c != static_cast<char32_t>(kExtension[i])) return false;
  }
  return true;
}

// The outcome of every check and of every streamed read or write.
enum class Result {
  kOk,
  kEmpty,               // length 0
  kUnsupportedVersion,  // the first 16-bit value is not 1
  kTooShort,            // 1 to 36 bytes: no room for header, check block and payload
  kWrongPassword,       // the length field or the check block does not verify
  kReadFailed,
  kWriteFailed,
  kLengthChanged,  // the source grew or shrank while it was read
};
// Printed by its name, as a failed test shows it: "format::Result::kOk".
std::ostream& operator<<(std::ostream& out, Result value);

constexpr std::int16_t ReadInt16(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr void WriteInt16(std::span<std::uint8_t, 2> bytes, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  bytes[0] = static_cast<std::uint8_t>(u & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(u >> 8);
}

// The bytes in front of the payload: header and check block.
using Prefix = std::array<std::uint8_t, kPayloadOffset>;

// What the writer puts in front of the payload: the version, the length
// field of the check block's length, and the check block (at most 32767
// bytes, as the passes make it).
std::vector<std::uint8_t> MakePrefix(std::span<const std::uint8_t> checkBlock);

// The reader's checks, in their order:
// 1, 2. Before any password, from the file's length and its first bytes (as
//    many of the first kVersionSize as the file has).
Result CheckBeforePassword(std::int64_t fileLength, std::span<const std::uint8_t> start);
// 3. For each password: the length field against the check length of a key
//    text (always 32).
Result CheckLengthField(const Prefix& prefix);
// 4. The check block against the key text (StreamCipher::AcceptCheckBlock and
//    DecryptBuffer make the same judgement; CheckBlockMatches changes nothing).
std::span<const std::uint8_t> CheckBlock(const Prefix& prefix);
bool CheckBlockMatches(const Prefix& prefix, std::string_view keyText);

// The payload's length in a file of `fileLength` bytes; 0 or less when the
// file is too short to hold one.
constexpr std::int64_t PayloadLength(std::int64_t fileLength) {
  return fileLength - static_cast<std::int64_t>(kPayloadOffset);
}

}  // namespace zav::format
