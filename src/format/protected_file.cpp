/*
 * Lays out the start of a protected file (version, encoded check length, check block) and tests
 * such a start in stages. Length and version are judged without a key, the stored check length
 * from a Prefix alone, and the check block against a key text.
 */
#include "format/protected_file.h"

#include <ostream>

#include "cipher/check_block.h"
#include "cipher/keystream.h"

namespace zav::format {

std::vector<std::uint8_t> MakePrefix(std::span<const std::uint8_t> checkBlock) {
  std::vector<std::uint8_t> prefix(kHeaderSize);
  // The cast keeps 16 bits, so a block over 32767 bytes would not have its size recorded
  // correctly.
  const auto length = static_cast<std::int16_t>(checkBlock.size());
  WriteInt16(std::span(prefix).first<2>(), kVersion);
  WriteInt16(std::span(prefix).subspan<2, 2>(), EncodeCheckLength(length));
  prefix.insert(prefix.end(), checkBlock.begin(), checkBlock.end());
  return prefix;
}

Result CheckBeforePassword(std::int64_t fileLength, std::span<const std::uint8_t> start) {
  if (fileLength <= 0) return Result::kEmpty;
  if (fileLength < 2 || start.size() < kVersionSize) return Result::kTooShort;
  // Tested before kSmallestFile, so a short file of another version reports kUnsupportedVersion,
  // not kTooShort.
  if (ReadInt16(start.first<2>()) != kVersion) return Result::kUnsupportedVersion;
  if (fileLength < kSmallestFile) return Result::kTooShort;
  return Result::kOk;
}

Result CheckLengthField(const Prefix& prefix) {
  const std::int16_t length = kCheckLength;
  const std::int16_t stored = ReadInt16(std::span(prefix).subspan<2, 2>());
  // A mismatch counts as a wrong password, though no key text has been used yet.
  return VerifyCheckLength(length, stored) == LengthCheck::kMatch ? Result::kOk
                                                                  : Result::kWrongPassword;
}

// The result views the prefix's own bytes, so it must not outlive it.
std::span<const std::uint8_t> CheckBlock(const Prefix& prefix) {
  return std::span(prefix).subspan(kHeaderSize);
}

bool CheckBlockMatches(const Prefix& prefix, std::string_view keyText) {
  // An empty key text never matches; zav:: reaches the cipher's function instead of this one.
  return !keyText.empty() && zav::CheckBlockMatches(CheckBlock(prefix), keyText);
}

std::ostream& operator<<(std::ostream& out, Result value) {
  switch (value) {
    case Result::kOk:
      return out << "format::Result::kOk";
    case Result::kEmpty:
      return out << "format::Result::kEmpty";
    case Result::kUnsupportedVersion:
      return out << "format::Result::kUnsupportedVersion";
    case Result::kTooShort:
      return out << "format::Result::kTooShort";
    case Result::kWrongPassword:
      return out << "format::Result::kWrongPassword";
    case Result::kReadFailed:
      return out << "format::Result::kReadFailed";
    case Result::kWriteFailed:
      return out << "format::Result::kWriteFailed";
    case Result::kLengthChanged:
      return out << "format::Result::kLengthChanged";
  }
  // Reached by values outside the enumerators; without the cast this operator would call itself
  // endlessly.
  return out << "format::Result(" << static_cast<int>(value) << ")";
}

}  // namespace zav::format
