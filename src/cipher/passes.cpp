/*
 * Encrypts or decrypts a payload in memory while a host shows progress and can stop the work. Both
 * passes check their arguments, seed one stream from the key text, spend its first bytes on the
 * check block and the following ones on the payload. That order has to be the same in both, or the
 * payload would meet the wrong keystream bytes.
 */
#include "cipher/passes.h"

#include <cmath>
#include <limits>

#include "cipher/check_block.h"
#include "cipher/keystream.h"

namespace zav {
namespace {

// The length is stored as a 16-bit signed value, so a longer key text would not survive the cast.
constexpr std::size_t kMaxCheckLength = std::numeric_limits<std::int16_t>::max();

// Shared by both passes: XOR is its own inverse.
PassResult PayloadPass(Keystream& stream, std::span<std::uint8_t> payload,
                       std::int32_t payloadLength, PassHost& host) {
  // A length of 25000 gives 2 chunks and a tail of 5000; an exact multiple leaves an empty tail.
  const std::int32_t chunks = payloadLength / kChunkSize;
  for (std::int32_t k = 0; k < chunks; ++k) {
    stream.XorKeystream(payload.subspan(static_cast<std::size_t>(k) * kChunkSize, kChunkSize));
    // The flag is read after the chunk is transformed, so a stop leaves chunks 0 to k changed and
    // the rest as they were. A flag already set on entry ends the pass after its first full chunk.
    if (host.StopCommand()) return PassResult::kStopped;
    host.SetProgressValue(ProgressValue(k, payloadLength));
    host.Yield();
  }
  const auto done = static_cast<std::size_t>(chunks) * kChunkSize;
  stream.XorKeystream(payload.subspan(done, static_cast<std::size_t>(payloadLength) - done));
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

}  // namespace zav
