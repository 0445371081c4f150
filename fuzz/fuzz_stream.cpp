// The streaming writer and reader, fed and drained in pieces of random sizes,
// must give exactly the bytes of the in-memory passes the window uses, and
// read back what they wrote.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cipher/keystream.h"
#include "cipher/passes.h"
#include "digest/md5.h"
#include "format/protected_file.h"
#include "format/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Host : public zav::PassHost {
 public:
  bool stop = false;
  bool StopCommand() const override { return stop; }
  void SetStopCommand(bool value) override { stop = value; }
  void SetProgressValue(int) override {}
  void Yield() override {}
};

// Hands out its bytes in pieces of random sizes, at times none at all is
// asked of it beyond the buffer given.
class ChoppySource : public zav::format::ByteSource {
 public:
  ChoppySource(const Bytes& data, std::uint32_t seed) : data_(data), random_(seed) {}
  std::int64_t Read(std::span<std::uint8_t> buffer) override {
    std::size_t n = std::min(buffer.size(), data_.size() - at_);
    if (n > 1) n = 1 + random_() % n;
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const Bytes& data_;
  std::size_t at_ = 0;
  std::minstd_rand random_;
};

class Sink : public zav::format::ByteSink {
 public:
  bool Write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  }
  Bytes data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // Four bytes of seed for the piece sizes; the rest is password and payload:
  // its first byte says how much of it is the password.
  const std::uint32_t seed =
      data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const std::size_t passwordUnits = std::min<std::size_t>(data[4] % 8, (size - 5) / 2);
  std::u16string password;
  for (std::size_t i = 0; i < passwordUnits; ++i) {
    password.push_back(static_cast<char16_t>(data[5 + 2 * i] | data[6 + 2 * i] << 8));
  }
  const Bytes plain(data + 5 + 2 * passwordUnits, data + size);
  if (plain.empty()) return 0;
  const std::string key = zav::KeyText(password);

  // The window's way: the whole file in memory, one pass.
  Bytes expected = plain;
  std::vector<std::uint8_t> check;
  std::int16_t checkLength = 0;
  Host host;
  if (zav::EncryptBuffer(expected, key, check, static_cast<std::int32_t>(expected.size()),
                         checkLength, host) != zav::PassResult::kDone) {
    std::abort();
  }
  const auto prefix = zav::format::MakePrefix(check);
  expected.insert(expected.begin(), prefix.begin(), prefix.end());

  // The tool's way, in pieces.
  ChoppySource source(plain, seed);
  Sink written;
  if (zav::format::WriteProtected(source, plain.size(), written, key) != zav::format::Result::kOk ||
      written.data != expected) {
    std::abort();
  }

  ChoppySource back(written.data, seed ^ 0x9E3779B9u);
  zav::StreamCipher cipher(key);
  if (zav::format::OpenProtected(back, static_cast<std::int64_t>(written.data.size()), cipher) !=
      zav::format::Result::kOk) {
    std::abort();
  }
  Sink restored;
  if (zav::format::TransformStream(back, plain.size(), restored, cipher) !=
          zav::format::Result::kOk ||
      restored.data != plain) {
    std::abort();
  }
  return 0;
}
