#include "cipher/passes.h"

#include <cmath>
#include <limits>

#include "cipher/keystream.h"

namespace zav {
namespace {

constexpr std::size_t kMaxCheckLength = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t kYieldInterval = 100;

// Shared by both passes: XOR is its own inverse.
std::int16_t PayloadPass(Keystream& stream, std::span<std::uint8_t> payload,
                         std::int32_t payloadLength, PassHost& host) {
  const std::int32_t chunks = payloadLength / kChunkSize;
  for (std::int32_t k = 0; k < chunks; ++k) {
    stream.XorKeystream(payload.subspan(static_cast<std::size_t>(k) * kChunkSize, kChunkSize));
    if (host.StopCommand()) return kPassStopped;
    host.SetProgressValue(ProgressValue(k, payloadLength));
    host.Yield();
  }
  const auto done = static_cast<std::size_t>(chunks) * kChunkSize;
  stream.XorKeystream(payload.subspan(done, static_cast<std::size_t>(payloadLength) - done));
  host.SetStopCommand(true);
  host.Yield();
  return kPassDone;
}

bool ArgumentsFit(std::span<std::uint8_t> payload, const std::string& keyText,
                  std::int32_t payloadLength) {
  return keyText.size() <= kMaxCheckLength && payloadLength >= 0 &&
         static_cast<std::size_t>(payloadLength) <= payload.size();
}

}  // namespace

int ProgressValue(std::int32_t chunk, std::int32_t payloadLength) {
  const double position = (static_cast<double>(chunk) + 1) * kChunkSize + 1;
  // nearbyint rounds ties to even in the default rounding mode.
  return static_cast<int>(std::nearbyint(position / payloadLength * 100));
}

std::int16_t EncryptBuffer(std::span<std::uint8_t> payload, const std::string& keyText,
                           std::vector<std::uint8_t>& checkBlock,
                           const std::int32_t& payloadLength, std::int16_t& checkLength,
                           PassHost& host) {
  if (keyText.empty()) {
    host.SetStopCommand(true);
    return kPassStopped;
  }
  if (!ArgumentsFit(payload, keyText, payloadLength)) return kPassInvalid;

  Keystream stream;
  stream.SeedKeystream(KeyTextSeed(keyText));
  checkLength = static_cast<std::int16_t>(keyText.size());
  checkBlock.assign(static_cast<std::size_t>(checkLength), 0);
  for (std::int16_t i = 1; i <= checkLength; ++i) {
    const auto c = static_cast<unsigned char>(keyText[static_cast<std::size_t>(i - 1)]);
    checkBlock[static_cast<std::size_t>(i - 1)] =
        static_cast<std::uint8_t>(stream.NextKeystreamByte() ^ c);
    if (i % kYieldInterval == 0) host.Yield();
  }
  host.Yield();
  return PayloadPass(stream, payload, payloadLength, host);
}

std::int16_t DecryptBuffer(std::span<std::uint8_t> payload, const std::string& keyText,
                           std::vector<std::uint8_t>& checkBlock,
                           const std::int32_t& payloadLength, std::int16_t& checkLength,
                           PassHost& host) {
  if (keyText.empty() || payloadLength == 0) {
    host.SetStopCommand(true);
    return kPassStopped;
  }
  if (!ArgumentsFit(payload, keyText, payloadLength)) return kPassInvalid;

  Keystream stream;
  stream.SeedKeystream(KeyTextSeed(keyText));
  checkLength = static_cast<std::int16_t>(keyText.size());
  checkBlock.resize(static_cast<std::size_t>(checkLength));  // added positions hold 0
  std::string work;
  work.reserve(checkBlock.size());
  for (std::int16_t i = 1; i <= checkLength; ++i) {
    auto& byte = checkBlock[static_cast<std::size_t>(i - 1)];
    byte = static_cast<std::uint8_t>(byte ^ stream.NextKeystreamByte());
    work.push_back(static_cast<char>(byte));
    if (i % kYieldInterval == 0) host.Yield();
  }
  if (work != keyText) {
    host.SetStopCommand(true);
    return kPassWrongPassword;
  }
  host.Yield();
  return PayloadPass(stream, payload, payloadLength, host);
}

}  // namespace zav
