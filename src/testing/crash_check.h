#pragma once
// The promises a run keeps whatever instant a power loss comes at, checked
// in every state that crash_states.h finds for a recorded run:
// - a source is whole and unchanged (one written onto itself is a target);
// - a target holds its old content whole, or nothing if it had none, or
//   the new content whole, never anything else; the new content once the
//   run has said it is done;
// - every other file that was there is as it was, and every other name is
//   a hidden temporary file of a target ("." NAME "." 10 letters ".tmp");
// - the state rebooted, the same run again succeeds and leaves the outputs
//   and no temporary file.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "testing/crash_states.h"

namespace zav::test::crash {

// One output of a run, by names in its folder.
struct Output {
  Name source;
  Name target;  // the source's name for a file written onto itself
};

// The promises a state breaks, one line each; `before` and `after` are the
// folder before the run and after it.
std::vector<std::string> Broken(const std::vector<Output>& outputs, const Image& before,
                                const Image& after, const State& state);

struct Exploration {
  std::string title;  // which run, as failures name it
  std::vector<Output> outputs;
  // Puts the files the run starts from into an empty folder.
  std::function<void(const Path& folder)> prepare;
  // Runs in a folder (again: on a state after a crash); what went wrong, or
  // nothing when the run succeeded.
  std::function<std::string(const Path& folder, bool again)> run;
  Limits limits;
};

// A run as recorded, and the folder it left.
struct Recorded {
  Image before, after;
  std::vector<Op> ops;
  std::vector<std::string> problems;
};
// Prepares `scratch`/run and records the run there.
Recorded Record(const Path& scratch, const Exploration& exploration);

struct Report {
  Counts counts;
  std::size_t again = 0;  // states the run was made again on
  // Each names the run, the state, the promise broken and the files there.
  std::vector<std::string> failures;
};
// Checks every state of `recorded` (perhaps with calls changed since).
Report Check(const Path& scratch, const Exploration& exploration, const Recorded& recorded);
// Both, and a line for the test's output with the counts and the time.
Report ExploreRun(const Path& scratch, const Exploration& exploration);

// Fails the test with the report's first few failures, and their number.
void ExpectNoFailures(const Report& report);
// Explores the run and fails the test where a state breaks a promise, or
// where there was no more than one state to explore.
void ExpectEveryCrashSafe(const Path& scratch, const Exploration& exploration);

// What one run writes to `output` in a new folder `folder` that holds `files`.
Bytes OutputOfOneRun(const Path& folder, const std::vector<std::pair<Path, Bytes>>& files,
                     const std::function<std::string(const Path& folder)>& run, const Path& output);

// Bytes of a file for the runs to write: no block of them is zeros or
// repeats another's, so that a torn or misplaced block shows.
Bytes Filler(std::size_t size, std::uint32_t seed);
// A file with these bytes and, where the system has them, permission bits.
void PutFile(const Path& path, const Bytes& bytes, unsigned mode = 0644);

// The exploration's depth: ZAV_CRASH_LONG=1 in the environment asks for
// the long one (more sizes, more boundaries, random mixes).
bool LongExploration();
Limits ExplorationLimits();

}  // namespace zav::test::crash
