#pragma once
// The buffer passes: the check block and the payload of one file, transformed
// in place behind the progress window.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace zav {

// What a pass needs of the progress window. The window system implements it
// (the progress dialog), and so do the tests.
class PassHost {
 public:
  virtual ~PassHost() = default;
  virtual bool StopCommand() const = 0;
  virtual void SetStopCommand(bool value) = 0;
  virtual void SetProgressValue(int value) = 0;  // 0..100
  // Processes the pending window events once and returns.
  virtual void Yield() = 0;
};

enum class PassResult : std::int16_t {
  kStopped = 0,  // stopped by the user, or nothing to do
  kDone = 1,
  kWrongPassword = 2,  // DecryptBuffer only
  // Arguments out of range: a key text over 32767 characters, or a payload
  // length below 0 or beyond the buffer. Nothing is transformed.
  kError = -1,
};
// Printed by its name, as a failed test shows it: "PassResult::kStopped".
std::ostream& operator<<(std::ostream& out, PassResult value);

inline constexpr std::int32_t kChunkSize = 10000;

// Every return of a pass, the error included, leaves StopCommand True, so
// that the progress window can be unloaded after it.

// Builds the check block from the key text (its length into checkLength) and
// encrypts payload[0, payloadLength) in place. Stopped, done or the error.
PassResult EncryptBuffer(std::span<std::uint8_t> payload, const std::string& keyText,
                         std::vector<std::uint8_t>& checkBlock, const std::int32_t& payloadLength,
                         std::int16_t& checkLength, PassHost& host);

// Decrypts the check block; a key text that does not match it gives 2 with the
// payload untouched, otherwise the payload is decrypted in place. Stopped,
// done, wrong password or the error.
PassResult DecryptBuffer(std::span<std::uint8_t> payload, const std::string& keyText,
                         std::vector<std::uint8_t>& checkBlock, const std::int32_t& payloadLength,
                         std::int16_t& checkLength, PassHost& host);

// The bar value after full chunk k (0-based): ((k + 1) * 10000 + 1) / length
// * 100 in double precision, rounded to nearest, ties to even.
int ProgressValue(std::int32_t chunk, std::int32_t payloadLength);

}  // namespace zav
