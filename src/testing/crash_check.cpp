/*
 * Checks that a run which writes files can be cut short and leave the folder in an acceptable
 * state. Record performs the run once in a fresh folder and keeps the folder before, the logged
 * calls and the folder after. Check passes these to Explore, judges the states it hands back with
 * Broken, and starts the run again from those that pass. ExploreRun joins and times the two steps,
 * and ExpectEveryCrashSafe turns the report into GoogleTest failures. The work happens in the
 * subfolders "run", "clean" and "again" of the scratch folder, which are deleted and remade, so
 * two explorations must not share a scratch folder at the same time.
 */
#include "testing/crash_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace zav::test::crash {
namespace {

namespace fs = std::filesystem;

std::string Size(const File* file) {
  return file == nullptr ? "absent" : std::to_string(file->bytes.size()) + " bytes";
}

// Four octal digits with leading zeros, so 420 gives "0644".
std::string Mode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// How a file differs from what it should be.
std::string Against(const File* is, const File* should) {
  // Callers come here once Same has said no, so with equal bytes the mode is what is left to
  // report.
  if (is != nullptr && should != nullptr && is->bytes == should->bytes) {
    return "mode " + Mode(is->mode) + " instead of " + Mode(should->mode);
  }
  std::string text = Size(is) + " instead of " + Size(should);
  if (is != nullptr && should != nullptr) {
    // With both ends given, the comparison stops at the shorter file: 3 bytes against 5 that start
    // alike part at byte 3.
    const auto [at, other] = std::mismatch(is->bytes.begin(), is->bytes.end(),
                                           should->bytes.begin(), should->bytes.end());
    text += ", first different at byte " + std::to_string(at - is->bytes.begin());
  }
  return text;
}

// A null pointer stands for an absent file: two absent files are the same, one absent and one
// present are not. Present files are compared by value, not by pointer.
bool Same(const File* a, const File* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

// "." + the target's name, or for a long one its start + "." + 10 digits
// or lower-case letters + ".tmp", as an output's temporary file is named.
bool TemporaryOf(const Name& name, const Name& target) {
  constexpr std::size_t kTail = 1 + 10 + 4;
  constexpr std::size_t kLongestName = 255;
  // The shortest match has 17 characters: the leading dot, one of the target's name and the tail
  // of 15. Passing this check also keeps the substr calls below in range.
  if (name.size() < 2 + kTail || name.front() != '.') return false;
  const Name tail = name.substr(name.size() - kTail);
  if (tail.front() != '.' || tail.substr(11) != Path(".tmp").native()) return false;
  for (std::size_t i = 1; i <= 10; ++i) {
    const auto c = tail[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  // For ".a.txt.0123456789.tmp", 21 characters long, this takes 21 - 1 - 15 = 5 characters from
  // the second on: "a.txt".
  const Name base = name.substr(1, name.size() - 1 - kTail);
  // A shortened start is accepted only where the target has 239 characters or more, since 239 + 17
  // exceeds 255. For shorter targets the whole name must match, so a stray temporary file of
  // another name is not excused.
  return base == target ||
         (target.size() + 2 + kTail > kLongestName && target.starts_with(base) && !base.empty());
}

std::string Files(const Image& image) {
  std::string text;
  for (const auto& [name, number] : image.names) {
    // A name can be in the image without At finding a file for it; it is then listed as "not a
    // file". A mode of 0 is left out of the text.
    const File* file = image.At(name);
    text += (text.empty() ? "" : ", ") + Show(name) + " (" +
            (file == nullptr ? std::string("not a file")
                             : Size(file) + (file->mode != 0 ? ", " + Mode(file->mode) : "")) +
            ")";
  }
  return text.empty() ? "none" : text;
}

std::string Failure(const std::string& title, const std::string& how,
                    const std::vector<std::string>& broken, const Image& image) {
  std::string text = title + ": " + how + ":";
  for (const std::string& line : broken) text += "\n    " + line;
  return text + "\n    files: " + Files(image);
}

}  // namespace

// Judges one state by comparing it with the folder before and after the complete run. An empty
// result means that the state is acceptable; otherwise there is one line for each rule broken.
std::vector<std::string> Broken(const std::vector<Output>& outputs, const Image& before,
                                const Image& after, const State& state) {
  std::vector<std::string> broken;
  std::set<Name> named;  // sources and targets
  for (const Output& output : outputs) {
    named.insert(output.source);
    named.insert(output.target);
  }
  for (const Output& output : outputs) {
    const File* now = state.image.At(output.target);
    const File* old = before.At(output.target);
    const File* made = after.At(output.target);
    // Once the run has reported success, only the new content will do. Until then the old content
    // passes too, and where the target did not exist before, its absence counts as the old
    // content.
    if (state.reported && !Same(now, made)) {
      broken.push_back(
          "the target " + Show(output.target) +
          " does not hold the new content once the run has said it is done: " + Against(now, made));
    } else if (!Same(now, old) && !Same(now, made)) {
      broken.push_back("the target " + Show(output.target) + " holds neither its old content (" +
                       Size(old) + ") nor the new (" + Size(made) + "): " + Size(now) +
                       (now != nullptr && made != nullptr && now->bytes == made->bytes
                            ? ", mode " + Mode(now->mode) + " instead of " + Mode(made->mode)
                            : ""));
    }
    // A file written onto itself is both source and target, and the target's check above has
    // already judged it.
    if (output.source != output.target &&
        !Same(state.image.At(output.source), before.At(output.source))) {
      broken.push_back("the source " + Show(output.source) + " is not as it was: " +
                       Against(state.image.At(output.source), before.At(output.source)));
    }
  }
  // Going through the names from before also catches files that have vanished; the loop after this
  // one catches those that have appeared.
  for (const auto& [name, number] : before.names) {
    if (!named.contains(name) && !Same(state.image.At(name), before.At(name))) {
      broken.push_back("the file " + Show(name) + ", which the run does not write, changed: " +
                       Against(state.image.At(name), before.At(name)));
    }
  }
  for (const auto& [name, number] : state.image.names) {
    if (before.names.contains(name) || named.contains(name)) continue;
    if (std::none_of(outputs.begin(), outputs.end(),
                     [&](const Output& o) { return TemporaryOf(name, o.target); })) {
      broken.push_back("the file " + Show(name) +
                       " is neither an output nor a hidden temporary file of one");
    }
  }
  return broken;
}

Recorded Record(const Path& scratch, const Exploration& exploration) {
  Recorded recorded;
  const Path folder = scratch / "run";
  fs::remove_all(folder);
  fs::create_directories(folder);
  exploration.prepare(folder);
  Log log(folder);
  std::string failed;
  {
    // The recording lasts only for this block, so reading and deleting the folder below fall
    // outside it.
    const Recording recording(log);
    // The first run passes false; the runs that Check starts pass true.
    failed = exploration.run(folder, false);
  }
  if (!failed.empty()) recorded.problems.push_back("the run failed: " + failed);
  log.Mark();
  recorded.problems.insert(recorded.problems.end(), log.problems().begin(), log.problems().end());
  recorded.before = log.before();
  recorded.ops = log.ops();
  recorded.after = ReadFolder(folder);
  std::string difference;
  // The states are derived from the recorded calls, so these must lead from the folder before to
  // the folder after. If they do not, the calls are incomplete or misread, and Check stops before
  // exploring.
  if (!SameImage(Replay(recorded.before, recorded.ops), recorded.after, difference)) {
    recorded.problems.push_back("the recorded calls do not make the folder that the run left: " +
                                difference);
  }
  fs::remove_all(folder);
  return recorded;
}

// Problems of the recording are returned as failures at once, as states built from a faulty
// recording would prove nothing.
Report Check(const Path& scratch, const Exploration& exploration, const Recorded& recorded) {
  Report report;
  for (const std::string& problem : recorded.problems) {
    report.failures.push_back(exploration.title + ": " + problem);
  }
  if (!report.failures.empty()) return report;
  std::set<Name> judged;
  for (const auto& [name, number] : recorded.before.names) judged.insert(name);
  for (const Output& output : exploration.outputs) {
    judged.insert(output.source);
    judged.insert(output.target);
  }
  // What a run from a source's content writes: the recorded run's output,
  // or for other content (a file written onto itself that a crash left
  // new) that of a clean run.
  std::map<std::string, std::shared_ptr<const File>> made;
  // Gives the file that the target should be after the run again, given the source found in the
  // state. No source means that no target is expected.
  const auto expected = [&](const Output& output, const File* input) {
    if (input == nullptr) return input;
    if (Same(input, recorded.before.At(output.source))) return recorded.after.At(output.target);
    // Clean runs are kept by the source's bytes, mode and name, so states that share a source cost
    // one run between them.
    std::string key(input->bytes.begin(), input->bytes.end());
    key += Mode(input->mode);
    auto& file = made[key + Show(output.source)];
    if (file == nullptr) {
      const Path clean = scratch / "clean";
      fs::remove_all(clean);
      fs::create_directories(clean);
      exploration.prepare(clean);
      Image start = ReadFolder(clean);
      fs::remove_all(clean);
      // The prepared folder is read into an image so that just the source's file can be exchanged
      // before it is written back. The names.at call throws if prepare did not create the source.
      start.files[start.names.at(output.source)] = std::make_shared<const File>(*input);
      WriteFolder(start, clean);
      const std::string failed = exploration.run(clean, true);
      const Image left = ReadFolder(clean);
      const File* result = left.At(output.target);
      // A failed clean run stores an empty File instead of null, because null marks an entry that
      // has not been made yet and would start the run again for the next state.
      file = failed.empty() && result != nullptr ? std::make_shared<const File>(*result)
                                                 : std::make_shared<const File>();
      fs::remove_all(clean);
    }
    return file.get();
  };
  const Path again = scratch / "again";
  report.counts = Explore(
      recorded.before, recorded.ops, exploration.limits,
      [&](const Name& name) { return judged.contains(name); },
      [&](const State& state) {
        // A state that already breaks a rule is reported once and not run again.
        if (const auto broken = Broken(exploration.outputs, recorded.before, recorded.after, state);
            !broken.empty()) {
          report.failures.push_back(Failure(exploration.title, state.how, broken, state.image));
          return;
        }
        // Rebooted: only the named files are left, in a folder of their own.
        fs::remove_all(again);
        WriteFolder(state.image, again);
        ++report.again;
        std::vector<std::string> broken;
        if (const std::string failed = exploration.run(again, true); !failed.empty()) {
          broken.push_back("the run again fails: " + failed);
        }
        const Image result = ReadFolder(again);
        std::set<Name> targets;
        for (const Output& output : exploration.outputs) {
          targets.insert(output.target);
          const File* should = expected(output, state.image.At(output.source));
          if (!Same(result.At(output.target), should)) {
            broken.push_back("after the run again the target " + Show(output.target) + " is " +
                             Against(result.At(output.target), should));
          }
        }
        // Apart from the targets, the run again must leave the folder as it was before the first
        // run, so it also has to clear away temporary files that the crash left.
        for (const auto& [name, number] : result.names) {
          if (!targets.contains(name) && !recorded.before.names.contains(name)) {
            broken.push_back("after the run again " + Show(name) + " is left");
          } else if (!targets.contains(name) && !Same(result.At(name), recorded.before.At(name))) {
            broken.push_back("after the run again " + Show(name) + " is not as it was");
          }
        }
        if (!broken.empty()) {
          report.failures.push_back(
              Failure(exploration.title, state.how + ", then the run again", broken, result));
        }
        fs::remove_all(again);
      });
  return report;
}

Report ExploreRun(const Path& scratch, const Exploration& exploration) {
  const auto start = std::chrono::steady_clock::now();
  const Report report = Check(scratch, exploration, Record(scratch, exploration));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf(
      "[ crash    ] %s: %zu instants, %zu states, %zu different, run again on %zu, %.2f s\n",
      exploration.title.c_str(), report.counts.points, report.counts.states, report.counts.distinct,
      report.again, took.count());
  return report;
}

// Shows the first three failures and counts the others: ten failures give three in full and a line
// saying 7 more.
void ExpectNoFailures(const Report& report) {
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < report.failures.size() && i < kShown; ++i) {
    ADD_FAILURE() << report.failures[i];
  }
  if (report.failures.size() > kShown) {
    ADD_FAILURE() << report.failures.size() - kShown << " more states break a promise";
  }
}

void ExpectEveryCrashSafe(const Path& scratch, const Exploration& exploration) {
  const Report report = ExploreRun(scratch, exploration);
  // With a single distinct state the exploration would have tested next to nothing, and passing
  // would mean little.
  EXPECT_GT(report.counts.distinct, 1u) << exploration.title;
  ExpectNoFailures(report);
}

Bytes OutputOfOneRun(const Path& folder, const std::vector<std::pair<Path, Bytes>>& files,
                     const std::function<std::string(const Path& folder)>& run,
                     const Path& output) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) PutFile(folder / name, bytes);
  // A failed expectation does not end the function, so the output is still read and the folder
  // still removed.
  EXPECT_EQ("", run(folder));
  Bytes bytes = ReadBytes(folder / output);
  fs::remove_all(folder);
  return bytes;
}

Bytes Filler(std::size_t size, std::uint32_t seed) {
  // The loop writes whole words of 8 bytes, so the last may pass the requested size. For 13 bytes
  // it writes up to byte 16, inside the 21 reserved, and the resize cuts the rest off.
  Bytes bytes(size + 8);
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (std::size_t i = 0; i < size; i += 8) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a multiply-and-add sequence repeat after short periods, so higher bits
    // are mixed into them.
    const std::uint64_t word = state ^ (state >> 29);
    std::memcpy(bytes.data() + i, &word, sizeof word);
  }
  bytes.resize(size);
  return bytes;
}

void PutFile(const Path& path, const Bytes& bytes, unsigned mode) {
  Image image;
  image.names[path.filename().native()] = 0;
  image.files[0] = std::make_shared<const File>(File{bytes, mode});
  WriteFolder(image, path.parent_path());
}

// Only the exact value "1" turns the long exploration on; unset, empty or "true" leave it off.
bool LongExploration() {
  const char* value = std::getenv("ZAV_CRASH_LONG");
  return value != nullptr && std::string_view(value) == "1";
}

Limits ExplorationLimits() {
  if (LongExploration()) return {.combinations = 4096, .thorough = true, .only = {}};
  return {};
}

}  // namespace zav::test::crash
