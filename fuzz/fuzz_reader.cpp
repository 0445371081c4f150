// Arbitrary bytes as a protected file: the reader's checks, the streaming
// reader and the decryption pass must take any input without crashing, and
// agree with each other on what they accept.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/passes.h"
#include "digest/md5.h"
#include "format/protected_file.h"
#include "format/stream.h"

namespace {

class Host : public zav::PassHost {
 public:
  bool stop = false;
  bool StopCommand() const override { return stop; }
  void SetStopCommand(bool value) override { stop = value; }
  void SetProgressValue(int value) override {
    if (value < 0 || value > 100) std::abort();
  }
  void Yield() override {}
};

class Source : public zav::format::ByteSource {
 public:
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::int64_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), size_ - at_);
    std::copy_n(data_ + at_, n, buffer.begin());
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

class Sink : public zav::format::ByteSink {
 public:
  bool Write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::uint8_t> data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks one of a few passwords, so the fuzzer can reach a
  // matching check block by building one.
  static const std::string keys[] = {zav::KeyText(u""), zav::KeyText(u"a"),
                                     zav::KeyText(u"パスワード")};
  if (size == 0) return 0;
  const std::string& key = keys[data[0] % 3];
  ++data, --size;

  namespace format = zav::format;
  using format::Result;
  const auto fileLength = static_cast<std::int64_t>(size);
  Source source(data, size);
  zav::StreamCipher cipher(key);
  const auto opened = format::OpenProtected(source, fileLength, cipher);
  Sink streamed;
  if (opened == Result::kOk &&
      format::TransformStream(source, static_cast<std::uint64_t>(format::PayloadLength(fileLength)),
                              streamed, cipher) != Result::kOk) {
    std::abort();
  }

  // The in-memory path of the window: the checks, the check block judged
  // before the payload is read, then the pass.
  const auto before = format::CheckBeforePassword(
      fileLength, std::span(data, std::min<std::size_t>(size, format::kVersionSize)));
  if (before != Result::kOk) {
    if (opened == Result::kOk) std::abort();
    return 0;
  }
  format::Prefix prefix{};
  std::copy_n(data, prefix.size(), prefix.begin());
  const auto payloadLength = static_cast<std::size_t>(format::PayloadLength(fileLength));
  std::vector<std::uint8_t> payload(data + size - payloadLength, data + size);
  zav::PassResult result = zav::PassResult::kWrongPassword;
  if (format::CheckLengthField(prefix) == Result::kOk) {
    const auto block = format::CheckBlock(prefix);
    std::vector<std::uint8_t> check(block.begin(), block.end());
    Host host;
    std::int16_t checkLength = 0;
    const auto length = static_cast<std::int32_t>(payload.size());
    result = zav::DecryptBuffer(payload, key, check, length, checkLength, host);
    if (!host.stop || checkLength != 32) std::abort();
    if (format::CheckBlockMatches(prefix, key) != (result != zav::PassResult::kWrongPassword)) {
      std::abort();
    }
  }
  const bool accepted = result == zav::PassResult::kDone;
  if (accepted != (opened == Result::kOk)) std::abort();
  if (accepted && payload != streamed.data) std::abort();
  return 0;
}
