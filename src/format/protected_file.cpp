#include "format/protected_file.h"

#include "cipher/keystream.h"

namespace zav::format {

std::array<std::uint8_t, kHeaderSize> MakeHeader(std::int16_t lengthField) {
  std::array<std::uint8_t, kHeaderSize> header{};
  WriteInt16(std::span(header).first<2>(), kVersion);
  WriteInt16(std::span(header).subspan<2, 2>(), lengthField);
  return header;
}

FileCheck CheckBeforePassword(std::int64_t fileLength, std::span<const std::uint8_t> start) {
  if (fileLength <= 0) return FileCheck::kEmpty;
  if (fileLength < 2 || start.size() < 2) return FileCheck::kTooShort;
  if (ReadInt16(start.first<2>()) != kVersion) return FileCheck::kUnsupportedVersion;
  if (fileLength < kSmallestFile) return FileCheck::kTooShort;
  return FileCheck::kOk;
}

FileCheck CheckLengthField(std::int16_t lengthField) {
  const std::int16_t length = kCheckLength;
  return VerifyCheckLength(length, lengthField) == 1 ? FileCheck::kOk : FileCheck::kWrongPassword;
}

}  // namespace zav::format
