#include "cipher/passes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "cipher/check_block.h"
#include "cipher/keystream.h"

namespace zav {
namespace {

// The length is stored as a 16-bit signed value, so a longer key text would not survive the cast.
constexpr std::size_t kMaxCheckLength = std::numeric_limits<std::int16_t>::max();

// Shared by both passes: XOR is its own inverse. Where transforms are shared
// among threads, the bytes are transformed a stretch ahead of the chunks, and
// the host still sees each chunk's check, progress and yield in order. A stop
// then transforms again what lay beyond the stopping chunk, which restores it
// exactly, so that the stop leaves as many bytes transformed as without
// threads.
PassResult PayloadPass(Keystream& stream, std::span<std::uint8_t> payload,
                       std::int32_t payloadLength, PassHost& host) {
  const auto length = static_cast<std::size_t>(payloadLength);
  const std::size_t stretch = std::max<std::size_t>(SharedTransformSize(), kChunkSize);
  const Keystream start = stream;
  std::size_t ahead = 0;  // payload[0, ahead) is transformed
  const auto through = [&](std::size_t end) {
    if (ahead >= end) return;
    const std::size_t size = std::max(end - ahead, std::min(stretch, length - ahead));
    stream.XorKeystream(payload.subspan(ahead, size));
    ahead += size;
  };

  const std::int32_t chunks = payloadLength / kChunkSize;
  for (std::int32_t k = 0; k < chunks; ++k) {
    const auto end = (static_cast<std::size_t>(k) + 1) * kChunkSize;
    through(end);
    if (host.StopCommand()) {
      Keystream back = start;
      back.Discard(end);
      back.XorKeystream(payload.subspan(end, ahead - end));
      return PassResult::kStopped;
    }
    host.SetProgressValue(ProgressValue(k, payloadLength));
    host.Yield();
  }
  through(length);
  host.SetStopCommand(true);
  host.Yield();
  return PassResult::kDone;
}

bool ArgumentsFit(std::span<std::uint8_t> payload, const std::string& keyText,
                  std::int32_t payloadLength) {
  return keyText.size() <= kMaxCheckLength && payloadLength >= 0 &&
         static_cast<std::size_t>(payloadLength) <= payload.size();
}

// The early returns: only the stop flag changes.
PassResult End(PassHost& host, PassResult result) {
  host.SetStopCommand(true);
  return result;
}

}  // namespace

// With length 25000, chunk 0 gives 10001 / 25000 * 100 = 40.004, so 40, and chunk 1 gives 80. A
// length of exactly 10000 gives 100.01, which rounds to 100.
int ProgressValue(std::int32_t chunk, std::int32_t payloadLength) {
  const double position = (static_cast<double>(chunk) + 1) * kChunkSize + 1;
  // nearbyint rounds ties to even in the default rounding mode.
  return static_cast<int>(std::nearbyint(position / payloadLength * 100));
}

PassResult EncryptBuffer(std::span<std::uint8_t> payload, const std::string& keyText,
                         std::vector<std::uint8_t>& checkBlock, const std::int32_t& payloadLength,
                         std::int16_t& checkLength, PassHost& host) {
  // This test comes first because KeyTextSeed reads the first and last characters. A payload
  // length of 0 is accepted here: the check block is still built and the result is kDone.
  if (keyText.empty()) return End(host, PassResult::kStopped);
  if (!ArgumentsFit(payload, keyText, payloadLength)) return End(host, PassResult::kError);

  Keystream stream;
  stream.SeedKeystream(KeyTextSeed(keyText));
  checkLength = static_cast<std::int16_t>(keyText.size());
  checkBlock = EncryptCheckBlock(stream, keyText, [&] { host.Yield(); });
  host.Yield();
  return PayloadPass(stream, payload, payloadLength, host);
}

PassResult DecryptBuffer(std::span<std::uint8_t> payload, const std::string& keyText,
                         std::vector<std::uint8_t>& checkBlock, const std::int32_t& payloadLength,
                         std::int16_t& checkLength, PassHost& host) {
  if (keyText.empty() || payloadLength == 0) return End(host, PassResult::kStopped);
  if (!ArgumentsFit(payload, keyText, payloadLength)) return End(host, PassResult::kError);

  Keystream stream;
  stream.SeedKeystream(KeyTextSeed(keyText));
  checkLength = static_cast<std::int16_t>(keyText.size());
  // The check block is decrypted in place even on a mismatch, so another attempt needs the stored
  // bytes again.
  if (!DecryptCheckBlock(stream, checkBlock, keyText, [&] { host.Yield(); })) {
    return End(host, PassResult::kWrongPassword);
  }
  host.Yield();
  return PayloadPass(stream, payload, payloadLength, host);
}

std::ostream& operator<<(std::ostream& out, PassResult value) {
  switch (value) {
    case PassResult::kStopped:
      return out << "PassResult::kStopped";
    case PassResult::kDone:
      return out << "PassResult::kDone";
    case PassResult::kWrongPassword:
      return out << "PassResult::kWrongPassword";
    case PassResult::kError:
      return out << "PassResult::kError";
  }
  return out << "PassResult(" << static_cast<int>(value) << ")";
}

}  // namespace zav
