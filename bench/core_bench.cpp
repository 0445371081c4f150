// Throughput of the payload transform and of the key derivation, and the
// time a wrong password takes to be answered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "cipher/check_block.h"
#include "cipher/keystream.h"
#include "cipher/passes.h"
#include "digest/key_rules.h"
#include "digest/md5.h"
#include "runs/runs.h"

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

// The dispatch that a benchmark's first two arguments ask for: the path and
// the most threads (0: the machine's own choice). False, the run skipped,
// where the processor lacks the path.
bool Force(benchmark::State& state, std::optional<zav::detail::ForcedDispatch>& forced) {
  const auto path = static_cast<zav::KeystreamPath>(state.range(0));
  const auto threads = static_cast<std::size_t>(state.range(1));
  if (threads == 0) return true;
  if (!zav::detail::Supports(path)) {
    state.SkipWithError("the processor lacks the path");
    return false;
  }
  forced.emplace(path, threads, zav::detail::ForcedDispatch::Split::kWherePays);
  return true;
}

// The keystream through its dispatch, each path forced, on up to a number of
// threads where they pay: arguments path (0 bytewise, 1 lanes, 2 AVX2, 3
// AVX-512), threads (0: the machine's own choice of path and threads), bytes. A block
// of the streaming writer stays in the cache; 256 MiB come from memory.
void BM_Keystream(benchmark::State& state) {
  std::optional<zav::detail::ForcedDispatch> forced;
  if (!Force(state, forced)) return;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(2)), 0x5A);
  zav::Keystream stream;
  stream.SeedKeystream(-150);
  for (auto _ : state) {
    stream.XorKeystream(data);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(2));
}
void KeystreamArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"path", "threads", "bytes"});
  for (const std::int64_t bytes : {std::int64_t{1} << 20, std::int64_t{256} << 20}) {
    b->Args({0, 0, bytes});
    for (const std::int64_t path : {1, 2, 3}) {
      for (const std::int64_t threads : {1, 2, 4, 8}) b->Args({path, threads, bytes});
    }
  }
}
BENCHMARK(BM_Keystream)->Apply(KeystreamArguments)->UseRealTime();

class NoWindow : public zav::PassHost {
 public:
  bool stop = false;
  bool StopCommand() const override { return stop; }
  void SetStopCommand(bool value) override { stop = value; }
  void SetProgressValue(int) override {}
  void Yield() override {}
};

// The whole pass as the window runs it: 10000-byte chunks with their checks.
// Arguments as BM_Keystream's, and the bytes are a whole file in memory.
void BM_EncryptBuffer(benchmark::State& state) {
  std::optional<zav::detail::ForcedDispatch> forced;
  if (!Force(state, forced)) return;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(2)), 0x5A), check;
  const std::string key = zav::KeyText(u"benchmark");
  const auto length = static_cast<std::int32_t>(data.size());
  std::int16_t checkLength = 0;
  for (auto _ : state) {
    NoWindow host;
    zav::EncryptBuffer(data, key, check, length, checkLength, host);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(2));
}
void EncryptBufferArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"path", "threads", "bytes"});
  constexpr std::int64_t kBytes = std::int64_t{256} << 20;
  b->Args({0, 0, kBytes});
  for (const std::int64_t path : {1, 2, 3}) {
    for (const std::int64_t threads : {1, 4}) b->Args({path, threads, kBytes});
  }
}
BENCHMARK(BM_EncryptBuffer)->Apply(EncryptBufferArguments)->UseRealTime();

void BM_KeyText(benchmark::State& state) {
  const std::u16string password = u"秘密のﾊﾟｽﾜｰﾄﾞ";
  for (auto _ : state) benchmark::DoNotOptimize(zav::KeyText(password));
}
BENCHMARK(BM_KeyText);

// A wrong password is refused on the 32-byte check block alone, before the
// progress window and the payload. Once its one key text was judged; now
// each of its restoring key texts is, in the rules' order. The passwords: a
// Japanese one (one key text; 1252 lacks its characters), and one with an
// em dash, which has three (932 with the twin, "?" as earlier builds took
// it, 1252's own code).
std::vector<std::uint8_t> StoredCheckBlock() {
  zav::Keystream stream;
  const std::string key = zav::KeyText(u"the right password");
  stream.SeedKeystream(zav::KeyTextSeed(key));
  return zav::EncryptCheckBlock(stream, key);
}

const std::u16string kWrongPasswords[] = {u"秘密のﾊﾟｽﾜｰﾄﾞ", u"em—dash"};

void BM_WrongPasswordOneKeyText(benchmark::State& state) {
  const std::vector<std::uint8_t> stored = StoredCheckBlock();
  const std::u16string& password = kWrongPasswords[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(zav::CheckBlockMatches(stored, zav::KeyText(password)));
  }
}
BENCHMARK(BM_WrongPasswordOneKeyText)->Arg(0)->Arg(1);

void BM_WrongPasswordRestoringKeyTexts(benchmark::State& state) {
  const std::vector<std::uint8_t> stored = StoredCheckBlock();
  const std::u16string& password = kWrongPasswords[state.range(0)];
  std::size_t candidates = 0;
  for (auto _ : state) {
    const std::vector<std::string> keys = zav::keys::RestoringKeyTexts(password);
    candidates = keys.size();
    benchmark::DoNotOptimize(std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return zav::CheckBlockMatches(stored, key);
    }));
  }
  state.counters["key_texts"] = static_cast<double>(candidates);
}
BENCHMARK(BM_WrongPasswordRestoringKeyTexts)->Arg(0)->Arg(1);

// The whole answer as the window's decryption run gives it, for scale: the
// checks before the password, the wrong password's prefix read and judged,
// its (empty) pass and message, then the cancelled second password.
class WrongThenCancel : public zav::runs::RunHost {
 public:
  explicit WrongThenCancel(const std::u16string& wrong) : wrong_(wrong) {}
  std::optional<zav::runs::Path> AskSaveTarget(const zav::runs::SaveSettings&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> AskPassword(bool) override {
    if (asked_++ % 2 == 0) return wrong_;
    return std::nullopt;
  }
  zav::PassHost& ShowProgress() override {
    progress_ = NoWindow();
    return progress_;
  }
  void UnloadProgress() override {}
  void ShowMain() override {}
  void HideMain() override {}
  void SetProcessing(bool) override {}
  void Message(std::string_view, zav::MessageStyle) override {}
  void Yield() override {}

 private:
  std::u16string wrong_;
  int asked_ = 0;
  NoWindow progress_;
};

void BM_WrongPasswordDecryptRun(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / "zav-core-bench-wrong.zav";
  {
    // A protected file of 1 MiB; the wrong password never reads its payload.
    zav::Keystream stream;
    const std::string key = zav::KeyText(u"the right password");
    stream.SeedKeystream(zav::KeyTextSeed(key));
    const std::vector<std::uint8_t> check = zav::EncryptCheckBlock(stream, key);
    std::ofstream out(file, std::ios::binary);
    out.write("\x01\x00\xA2\x00", 4);
    out.write(reinterpret_cast<const char*>(check.data()),
              static_cast<std::streamsize>(check.size()));
    out << std::string(1 << 20, 'x');
  }
  WrongThenCancel host(kWrongPasswords[state.range(0)]);
  for (auto _ : state) zav::runs::DecryptFile(file, host);
  fs::remove(file);
}
BENCHMARK(BM_WrongPasswordDecryptRun)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
