// zav-cli's check that no output overlaps a source or another output, for
// commands of thousands of sources: it should grow as n log n. The command
// ends with a usage error right after the check, found only at its last
// source (whose output is the first source), so the time is the whole
// check's, with its arguments read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
