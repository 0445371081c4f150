// Throughput of the payload transform and of the key derivation.
#include <benchmark/benchmark.h>

#include <vector>

#include "cipher/keystream.h"
#include "cipher/passes.h"
#include "digest/md5.h"

namespace {

using Path = void (*)(std::uint64_t&, std::uint8_t*, std::size_t);

template <Path path>
void BM_Transform(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::uint64_t s = 12345;
  for (auto _ : state) {
    path(s, data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Transform<zav::detail::XorKeystreamBytewise>)->Arg(1 << 20);
BENCHMARK(BM_Transform<zav::detail::XorKeystreamLanes>)->Arg(1 << 20);
BENCHMARK(BM_Transform<zav::detail::XorKeystreamAvx2>)->Arg(10000)->Arg(1 << 20);
BENCHMARK(BM_Transform<zav::detail::XorKeystreamAvx512>)->Arg(10000)->Arg(1 << 20);

class NoWindow : public zav::PassHost {
 public:
  bool stop = false;
  bool StopCommand() const override { return stop; }
  void SetStopCommand(bool value) override { stop = value; }
  void SetProgressValue(int) override {}
  void Yield() override {}
};

// The whole pass as the window runs it: 10000-byte chunks with their checks.
void BM_EncryptBuffer(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A), check;
  const std::string key = zav::KeyText(u"benchmark");
  const auto length = static_cast<std::int32_t>(data.size());
  std::int16_t checkLength = 0;
  for (auto _ : state) {
    NoWindow host;
    zav::EncryptBuffer(data, key, check, length, checkLength, host);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptBuffer)->Arg(64 << 20);

void BM_KeyText(benchmark::State& state) {
  const std::u16string password = u"秘密のﾊﾟｽﾜｰﾄﾞ";
  for (auto _ : state) benchmark::DoNotOptimize(zav::KeyText(password));
}
BENCHMARK(BM_KeyText);

}  // namespace

BENCHMARK_MAIN();
