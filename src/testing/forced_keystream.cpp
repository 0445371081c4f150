// A test program run again with the keystream's dispatch forced, as
// ZAV_TEST_KEYSTREAM says: a path and a thread count ("avx2:4"). Every test
// of the program then holds for that path and that split. Where the
// processor lacks the path, the program is skipped (exit code 77).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cipher/keystream.h"

namespace {

using zav::KeystreamPath;

std::optional<KeystreamPath> PathNamed(const std::string& name) {
  if (name == "bytewise") return KeystreamPath::kBytewise;
  if (name == "lanes") return KeystreamPath::kLanes;
  if (name == "avx2") return KeystreamPath::kAvx2;
  if (name == "avx512") return KeystreamPath::kAvx512;
  return std::nullopt;
}

class ForcedKeystream : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* value = std::getenv("ZAV_TEST_KEYSTREAM");
    if (value == nullptr || *value == '\0') return;
    const std::string forced = value;
    const auto colon = forced.find(':');
    const std::optional<KeystreamPath> path = PathNamed(forced.substr(0, colon));
    const int threads = colon == std::string::npos ? 0 : std::atoi(forced.c_str() + colon + 1);
    if (!path || threads < 1) {
      std::fprintf(stderr, "ZAV_TEST_KEYSTREAM=%s: not PATH:THREADS\n", value);
      std::exit(2);
    }
    if (!zav::detail::Supports(*path)) {
      std::printf("skipped: this processor has no %s path\n", forced.substr(0, colon).c_str());
      std::fflush(stdout);
      std::exit(77);
    }
    forced_.emplace(*path, static_cast<std::size_t>(threads));
  }
  void TearDown() override { forced_.reset(); }

 private:
  std::optional<zav::detail::ForcedDispatch> forced_;
};

[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new ForcedKeystream);

}  // namespace
