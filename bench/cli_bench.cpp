// zav-cli's check that no output overlaps a source or another output, for
// commands of thousands of sources: it should grow as n log n. The command
// ends with a usage error right after the check, found only at its last
// source (whose output is the first source), so the time is the whole
// check's, with its arguments read.
//
// And zav-cli's encryption and decryption of 1 GiB on disk with each path of
// the keystream forced (bench/keystream_paths.sh compares them).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cipher/keystream.h"
#include "cli/cli.h"

namespace {

namespace fs = std::filesystem;

class Silent : public zav::cli::Terminal {
 public:
  bool StdinIsTerminal() override { return false; }
  bool StderrIsTerminal() override { return false; }
  bool ReadSecretLine(std::string_view, std::string&) override { return false; }
  std::string ReadStdinLine(std::size_t) override { return {}; }
  void Error(std::string_view) override {}
  bool ErrorCanShow(char32_t) override { return true; }
  bool Output(std::string_view) override { return true; }
};

void BM_OverlapCheck(benchmark::State& state) {
  const auto sources = static_cast<std::size_t>(state.range(0));
  const fs::path folder =
      fs::temp_directory_path() / ("zav-overlap-bench-" + std::to_string(sources));
  fs::create_directories(folder);
  std::vector<std::string> args{"encrypt", "--password-file", (folder / "pw").string()};
  for (std::size_t i = 0; i < sources; ++i) {
    const fs::path source = folder / (i == 0 ? "last.zav" : "source-" + std::to_string(i));
    std::ofstream(source) << "x";
    args.push_back(source.string());
  }
  std::ofstream(folder / "last") << "x";
  args.push_back((folder / "last").string());
  Silent terminal;
  for (auto _ : state) {
    if (zav::cli::Run(args, terminal) != zav::cli::kExitUsage)
      state.SkipWithError("no overlap found");
  }
  state.SetComplexityN(state.range(0));
  fs::remove_all(folder);
}
BENCHMARK(BM_OverlapCheck)
    ->RangeMultiplier(2)
    ->Range(2500, 20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// A file of random bytes, its protected form and a password file, made once
// in the folder of ZAV_BENCH_FOLDER (a disk, not memory) or the temporary one.
struct LargeFiles {
  fs::path folder, source, protectedFile, password, output;
  LargeFiles() {
    const char* where = std::getenv("ZAV_BENCH_FOLDER");
    folder = fs::path(where != nullptr ? where : fs::temp_directory_path().string()) /
             "zav-cli-bench-1gib";
    fs::create_directories(folder);
    source = folder / "source";
    protectedFile = folder / "source.zav";
    password = folder / "pw";
    output = folder / "output";
    std::ofstream(password) << "benchmark\n";
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    constexpr std::size_t kBytes = std::size_t{1} << 30;
    if (!fs::exists(source) || fs::file_size(source) != kBytes) {
      std::ofstream out(source, std::ios::binary);
      std::mt19937_64 random(26);
      std::vector<std::uint64_t> block(std::size_t{1} << 17);
      for (std::size_t done = 0; done < kBytes; done += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
      }
    }
    Silent terminal;
    zav::cli::Run({"encrypt", "-q", "-f", "--password-file", password.string(), "-o",
                   protectedFile.string(), source.string()},
                  terminal);
  }
};

const LargeFiles& Files() {
  static const LargeFiles files;
  return files;
}

// Arguments: decrypt (0 or 1), the path (0: the machine's own choice of path
// and threads; 1 lanes, 2 AVX2, 3 AVX-512) and the most threads it may take.
void BM_Cli1GiB(benchmark::State& state) {
  const bool decrypt = state.range(0) != 0;
  const auto path = static_cast<zav::KeystreamPath>(state.range(1));
  if (state.range(1) != 0 && !zav::detail::Supports(path)) {
    return state.SkipWithError("the processor lacks the path");
  }
  std::optional<zav::detail::ForcedDispatch> forced;
  if (state.range(1) != 0) {
    forced.emplace(path, static_cast<std::size_t>(state.range(2)),
                   zav::detail::ForcedDispatch::Split::kWherePays);
  }
  const LargeFiles& files = Files();
  const std::vector<std::string> args = {decrypt ? "decrypt" : "encrypt",
                                         "-q",
                                         "--password-file",
                                         files.password.string(),
                                         "-o",
                                         files.output.string(),
                                         (decrypt ? files.protectedFile : files.source).string()};
  Silent terminal;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(files.output);
    state.ResumeTiming();
    if (zav::cli::Run(args, terminal) != zav::cli::kExitOk) state.SkipWithError("zav-cli failed");
  }
  state.SetBytesProcessed(state.iterations() * (std::int64_t{1} << 30));
}
void Cli1GiBArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"decrypt", "path", "threads"});
  const auto machine = static_cast<std::int64_t>(zav::detail::CurrentDispatch().threads);
  for (const std::int64_t decrypt : {0, 1}) {
    b->Args({decrypt, 0, machine});
    for (const std::int64_t path : {1, 2, 3}) {
      b->Args({decrypt, path, 1});
      if (machine > 1) b->Args({decrypt, path, machine});
    }
  }
}
BENCHMARK(BM_Cli1GiB)
    ->Apply(Cli1GiBArguments)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
