#include "runs/runs.h"

#include <array>
#include <vector>

#include "cipher/keystream.h"
#include "digest/md5.h"
#include "format/protected_file.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace zav::runs {
namespace {

// Room the rest of the program needs beside a file held in memory.
constexpr std::uint64_t kMemoryMargin = 64ull << 20;

// A buffer for the whole file, or false when the memory is not there. The
// check comes before the file is read, so that a huge file fails at once.
bool Allocate(platform::FileBuffer& buffer, std::size_t size) {
  if (static_cast<std::uint64_t>(size) + kMemoryMargin > platform::AvailableMemory()) return false;
  return buffer.Allocate(size);
}

// `permissions`: the source's, for a target that is new.
bool WriteAll(const Path& target, unsigned permissions,
              std::initializer_list<std::span<const std::uint8_t>> pieces) {
  // The old target stays as it was until the new content is whole on disk.
  platform::AtomicOutput out;
  std::error_code error;
  if (!out.Create(target, error, permissions)) return false;
  for (const auto& piece : pieces) {
    if (!out.Write(piece, error)) return false;
  }
  return out.Commit(true, error);
}

// The pass behind a fresh progress window, with the main window hidden and
// Processing set for just that span.
template <typename Pass>
std::int16_t RunPass(RunHost& host, Pass pass) {
  host.SetProcessing(true);
  PassHost& progress = host.ShowProgress();
  host.HideMain();
  host.Yield();
  const std::int16_t result = pass(progress);
  host.ShowMain();
  host.UnloadProgress();
  host.SetProcessing(false);
  return result;
}

}  // namespace

void EncryptFile(const Path& source, RunHost& host) {
  // Size, then the whole file in one read.
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(source, error)) return host.Message(text::kCannotRead, Icon::kExclamation);
  const std::int64_t length = in.size();
  const unsigned permissions = in.permissions();
  if (length == 0) return host.Message(text::kEmpty, Icon::kExclamation);
  if (length > kLargestSource) return host.Message(text::kTooLarge, Icon::kExclamation);
  platform::FileBuffer payload;
  if (!Allocate(payload, static_cast<std::size_t>(length))) {
    return host.Message(text::kTooLarge, Icon::kExclamation);
  }
  if (!in.ReadExactly(payload.bytes(), error))
    return host.Message(text::kCannotRead, Icon::kExclamation);
  in.Close();

  SaveSettings save;
  save.defaultExt = "zav";
  save.title = text::kSaveTitle;
  save.fileName = Path(source).concat(".zav");
  save.filter = text::kZavFilter;
  const std::optional<Path> target = host.AskSaveTarget(save);
  if (!target) return;
  host.Yield();

  std::optional<std::u16string> password = host.AskPassword(true);
  if (!password) return;
  host.Yield();

  std::vector<std::uint8_t> check;
  std::int16_t checkLength = 0;
  const auto payloadLength = static_cast<std::int32_t>(length);
  const std::int16_t result = RunPass(host, [&](PassHost& progress) {
    std::string keyText = KeyText(*password);
    platform::Wipe(*password);  // the key text is all the pass needs
    const std::int16_t passResult =
        EncryptBuffer(payload.bytes(), keyText, check, payloadLength, checkLength, progress);
    platform::Wipe(keyText);
    return passResult;
  });
  if (result != kPassDone) return host.Message(text::kEncryptStopped, Icon::kInformation);

  const auto header = format::MakeHeader(EncodeCheckLength(checkLength));
  if (!WriteAll(*target, permissions, {header, check, payload.bytes()})) {
    return host.Message(text::kCannotWrite, Icon::kExclamation);
  }
  host.Message(text::kEncrypted, Icon::kInformation);
}

void DecryptFile(const Path& source, RunHost& host) {
  std::error_code error;
  std::int64_t length = 0;
  unsigned permissions = 0;
  {
    // Size and version; the file is open for this alone.
    platform::InputFile in;
    if (!in.Open(source, error)) return host.Message(text::kCannotRead, Icon::kExclamation);
    length = in.size();
    permissions = in.permissions();
    std::array<std::uint8_t, 2> version{};
    std::size_t got = 0;
    if (length >= 2) {
      if (!in.ReadExactly(version, error))
        return host.Message(text::kCannotRead, Icon::kExclamation);
      got = version.size();
    }
    switch (format::CheckBeforePassword(length, std::span(version).first(got))) {
      case format::FileCheck::kOk:
        break;
      case format::FileCheck::kEmpty:
        return host.Message(text::kEmpty, Icon::kExclamation);
      default:
        return host.Message(text::kUnsupported, Icon::kExclamation);
    }
    if (length - static_cast<std::int64_t>(format::kPayloadOffset) > kLargestSource) {
      return host.Message(text::kTooLarge, Icon::kExclamation);
    }
  }

  platform::FileBuffer payload;
  std::vector<std::uint8_t> check;
  std::int32_t payloadLength = 0;
  for (;;) {
    std::optional<std::u16string> password = host.AskPassword(false);
    if (!password) return;
    host.Yield();
    std::string keyText = KeyText(*password);
    platform::Wipe(*password);
    struct WipeKey {
      std::string& key;
      ~WipeKey() { platform::Wipe(key); }
    } wipeKey{keyText};
    std::int16_t checkLength = static_cast<std::int16_t>(keyText.size());

    // Each attempt reads the header, the check block and the payload anew.
    platform::InputFile in;
    std::array<std::uint8_t, format::kHeaderSize> header{};
    if (!in.Open(source, error) || !in.ReadExactly(header, error)) {
      return host.Message(text::kCannotRead, Icon::kExclamation);
    }
    const std::int16_t lengthField = format::ReadInt16(std::span(header).subspan<2, 2>());
    if (VerifyCheckLength(checkLength, lengthField) != 1) {
      in.Close();
      host.Message(text::kWrongPassword, Icon::kExclamation);
      continue;
    }
    const std::int64_t fileLength = in.size();
    if (fileLength < format::kSmallestFile) {
      return host.Message(text::kUnsupported, Icon::kExclamation);
    }
    if (fileLength - static_cast<std::int64_t>(format::kPayloadOffset) > kLargestSource) {
      return host.Message(text::kTooLarge, Icon::kExclamation);
    }
    payloadLength = static_cast<std::int32_t>(fileLength - checkLength - 4);
    check.resize(static_cast<std::size_t>(checkLength));
    if (payload.size() != static_cast<std::size_t>(payloadLength) &&
        !Allocate(payload, static_cast<std::size_t>(payloadLength))) {
      return host.Message(text::kTooLarge, Icon::kExclamation);
    }
    if (!in.ReadExactly(check, error) || !in.ReadExactly(payload.bytes(), error)) {
      return host.Message(text::kCannotRead, Icon::kExclamation);
    }
    in.Close();

    const std::int16_t result = RunPass(host, [&](PassHost& progress) {
      return DecryptBuffer(payload.bytes(), keyText, check, payloadLength, checkLength, progress);
    });
    host.Yield();
    if (result == kPassStopped) return host.Message(text::kDecryptStopped, Icon::kInformation);
    if (result == kPassDone) break;
    host.Message(text::kWrongPassword, Icon::kExclamation);
  }

  host.Message(text::kDecrypted, Icon::kInformation);

  SaveSettings save;
  save.defaultExt = "";
  save.title = text::kSaveTitle;
  const auto name = source.native();
  save.fileName = Path(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0));
  save.filter = text::kAllFilter;
  const std::optional<Path> target = host.AskSaveTarget(save);
  if (!target) return;
  host.Yield();

  if (!WriteAll(*target, permissions, {std::span<const std::uint8_t>(payload.bytes())})) {
    host.Message(text::kCannotWrite, Icon::kExclamation);
  }
}

}  // namespace zav::runs
