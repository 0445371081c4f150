/*
 * Turns the file calls a run makes in one folder into a list of numbered operations, then works
 * out the folders a power loss could leave after any number of them. Log is built on the folder
 * before the run starts, since it takes its first image and its file numbers from what is there;
 * its Record then appends operations and Mark notes where the run says it is done. Replay applies
 * a list in full, while Explore stops at each point in it, loses or tears what no flush had
 * secured, and hands each distinct folder to a visitor. WriteFolder puts an image on disk,
 * ReadFolder takes one back, and SameImage compares two. Images share immutable file contents
 * through pointers, so a state costs little to copy.
 */
#include "testing/crash_states.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace zav::test::crash {
namespace {

namespace fs = std::filesystem;
using platform::trace::Call;

// The unit a write is torn at: cuts fall on multiples of this offset in the file, not in the
// write.
constexpr std::uint64_t kBlock = 4096;
// Names changed since the folder's flush beyond this are not enumerated.
constexpr std::size_t kMostLooseNames = 16;

// Checks the shape of the sequences: the lead byte's top bits give the length, and the bytes after
// it must begin with the bits 10. For 0xE2, a shift by 4 gives 14, so two more bytes must follow;
// a lone continuation byte has length 0 and fails.
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    // Tested before the inner loop, so a sequence cut off at the end of the text is refused
    // without reading past it.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// Opens at the end so that tellg gives the size. A file that cannot be opened gives no bytes, and
// one that proves shorter than its size is trimmed to what was read.
Bytes ReadBytes(const Path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

namespace {

unsigned ModeOf(const Path& path) {
#ifdef _WIN32
  static_cast<void>(path);
  return 0;  // the model keeps no attributes there
#else
  return static_cast<unsigned>(fs::status(path).permissions()) & 07777;
#endif
}

// Gives files numbers by identity, so two hard links to one file get the same number and one
// content. A file whose identity is already in `numbers` is not read, so a map that is not empty
// on entry leaves those files without content in the image.
Image ReadFolderWithIds(const Path& folder, std::map<platform::FileId, int>& numbers) {
  Image image;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const Name name = entry.path().filename().native();
    const auto id = platform::Identify(entry.path());
    // symlink_status does not follow links, so a link to a regular file counts as no file here.
    // The number -1 stands for a name that has no content in the model.
    if (!fs::is_regular_file(entry.symlink_status()) || !id) {
      image.names[name] = -1;
      continue;
    }
    // The size is taken before the insertion, so numbers run 0, 1, 2 without gaps. Log relies on
    // that when it goes on counting from the map's size.
    const auto [at, made] = numbers.try_emplace(*id, static_cast<int>(numbers.size()));
    image.names[name] = at->second;
    if (made) {
      image.files[at->second] =
          std::make_shared<const File>(File{ReadBytes(entry.path()), ModeOf(entry.path())});
    }
  }
  return image;
}

// Always 16 digits and the terminating zero, so that values can be joined without a separator and
// still be told apart.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// A hash of a file's content and mode, to tell states apart without
// keeping their bytes.
std::string HashOf(const File& file) {
  // Size and mode stand in the result in full, so only contents of equal size and mode could ever
  // share a hash.
  const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  return Hex(std::hash<std::string_view>{}(bytes)) + Hex(file.bytes.size()) + Hex(file.mode);
}

// The mark is tested first because Log::Mark fills in no call. Changes of owner are left out, as
// File holds no owner.
bool ChangesFile(const Op& op) {
  return !op.mark && (op.call == Call::kWrite || op.call == Call::kMode);
}

// What of one change since its flush reached the disk.
struct Option {
  // Lost and kept apply to any change, the other three only to a write that has bytes; see
  // OptionsOf.
  enum Kind { kKept, kLost, kZeros, kFirst, kLast } kind = kKept;
  std::uint64_t cut = 0;  // kFirst: the bytes before it; kLast: the bytes from it on
  // The ordering lets vectors of options be kept in a std::set, which drops duplicates in
  // VariantsOf.
  auto operator<=>(const Option&) const = default;
};

std::string Describe(const Option& option) {
  switch (option.kind) {
    case Option::kKept:
      return "kept";
    case Option::kLost:
      return "lost";
    case Option::kZeros:
      return "only its length, as zeros";
    case Option::kFirst:
      return "torn, the bytes before " + std::to_string(option.cut) + " kept";
    case Option::kLast:
      return "torn, the bytes from " + std::to_string(option.cut) + " on kept";
  }
  return "?";
}

// A write that starts past the end leaves zeros in the gap: 10 bytes at 100 in a file of 50 make
// it 110 long, with zeros from 50 to 99.
void WriteAt(Bytes& bytes, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  if (bytes.size() < offset + size) bytes.resize(offset + size);
  std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Takes only changes that ChangesFile accepts, as anything but a mode is treated as a write with
// bytes. Changes to one file must come in the order of the run, since later ones overwrite earlier
// ones.
void Apply(File& file, const Op& op, Option option) {
  if (option.kind == Option::kLost) return;
  if (op.call == Call::kMode) {
    file.mode = op.mode;
    return;
  }
  const Bytes& data = *op.bytes;
  const std::uint64_t end = op.offset + data.size();
  switch (option.kind) {
    case Option::kKept:
      WriteAt(file.bytes, op.offset, data.data(), data.size());
      break;
    case Option::kZeros:
      // Only the growth shows. A write that lies wholly inside the file leaves the old bytes, just
      // as if it were lost.
      if (file.bytes.size() < end) file.bytes.resize(end);
      break;
    case Option::kFirst:
      // The cut is an offset in the file, hence the subtraction. For 6000 bytes at 3000 and a cut
      // of 4096, the first 1096 bytes are written and the file is not extended to 9000.
      WriteAt(file.bytes, op.offset, data.data(), option.cut - op.offset);
      break;
    case Option::kLast:
      if (file.bytes.size() < end) file.bytes.resize(end);
      // The other half of the same example: the 4904 bytes from 4096 to 9000 are written, and what
      // lies from 3000 to 4096 stays old, or zeros where the file was shorter.
      WriteAt(file.bytes, option.cut, data.data() + (option.cut - op.offset), end - option.cut);
      break;
    case Option::kLost:
      break;
  }
}

// The boundaries of 4 KiB blocks inside a write.
std::vector<std::uint64_t> Boundaries(const Op& op) {
  std::vector<std::uint64_t> cuts;
  if (op.call != Call::kWrite) return cuts;
  const std::uint64_t end = op.offset + op.bytes->size();
  // Starts at the first multiple above the offset and stops short of the end, so neither half of a
  // torn write is empty. A write of 6000 bytes at 3000 gives 4096 and 8192; one of exactly a block
  // at 4096 gives none.
  for (std::uint64_t c = (op.offset / kBlock + 1) * kBlock; c < end; c += kBlock) cuts.push_back(c);
  return cuts;
}

// Every way one change can reach the disk, kept first; with `most`, no
// more than that many boundaries, spread over the write.
std::vector<Option> OptionsOf(const Op& op, std::size_t most = SIZE_MAX) {
  // Kept must stay at index 0: the enumerations here and in Explore take the first choice as the
  // one where nothing was lost.
  std::vector<Option> options{{Option::kKept}, {Option::kLost}};
  if (op.call != Call::kWrite || op.bytes->empty()) return options;
  options.push_back({Option::kZeros});
  const std::vector<std::uint64_t> cuts = Boundaries(op);
  // With 10 boundaries and a `most` of 3, the indexes below are 0, 4 and 9. A count of 1 is
  // handled apart, as it would divide by zero.
  const std::size_t count = std::min(cuts.size(), most);
  for (std::size_t i = 0; i < count; ++i) {
    // Spread evenly, the first and the last among them.
    const std::uint64_t cut = cuts[count == 1 ? 0 : i * (cuts.size() - 1) / (count - 1)];
    options.push_back({Option::kFirst, cut});
    options.push_back({Option::kLast, cut});
  }
  return options;
}

using Variant = std::vector<Option>;  // one option for each change since the flush

// Gives the ways the unflushed changes of one file can reach the disk together, the one with all
// of them kept first. While the product of their options is within the limit this is every
// combination; beyond it, all kept, all lost and one change at a time altered, with random mixes
// added when thorough.
std::vector<Variant> VariantsOf(const std::vector<const Op*>& tail, const Limits& limits,
                                std::uint64_t seed) {
  std::vector<std::vector<Option>> options;
  std::size_t total = 1;
  for (const Op* op : tail) {
    options.push_back(OptionsOf(*op));
    // Multiplying stops once the limit is passed, which keeps a long tail from overflowing the
    // total. With a limit of 100 and 5 options each it goes 5, 25, 125 and stays there.
    total = total > limits.combinations ? total : total * options.back().size();
  }
  std::vector<Variant> variants;
  if (total <= limits.combinations) {
    // Every combination, counted like a number of mixed radix.
    Variant variant(tail.size());
    std::vector<std::size_t> digit(tail.size(), 0);
    for (;;) {
      for (std::size_t j = 0; j < tail.size(); ++j) variant[j] = options[j][digit[j]];
      variants.push_back(variant);
      // Adds one with carry: a digit that reaches its number of options goes back to 0 and the
      // next one is raised. Options of 3 and 2 give (0,0), (1,0), (2,0), (0,1), (1,1), (2,1), and
      // a carry past the last digit ends the count.
      std::size_t j = 0;
      while (j < tail.size() && ++digit[j] == options[j].size()) digit[j++] = 0;
      if (j == tail.size()) return variants;
    }
  }
  const Variant kept(tail.size(), Option{Option::kKept});
  std::set<Variant> chosen{kept, Variant(tail.size(), Option{Option::kLost})};
  for (std::size_t j = 0; j < tail.size(); ++j) {
    // Fewer boundaries are tried here than in the full list, so that one large write does not add
    // a choice pair for each of its blocks: with 3 boundaries it has at most 9 options.
    for (const Option& option : OptionsOf(*tail[j], limits.thorough ? 64 : 3)) {
      Variant one = kept;
      one[j] = option;
      chosen.insert(one);
    }
  }
  if (limits.thorough) {
    // Seeded by the caller, so the same record gives the same mixes again and a failing state can
    // be found a second time. Taking the remainder rather than a library distribution keeps the
    // choice the same across standard libraries.
    std::mt19937_64 random(seed);
    for (std::size_t n = 0; n < limits.combinations; ++n) {
      Variant mix(tail.size());
      for (std::size_t j = 0; j < tail.size(); ++j) {
        mix[j] = options[j][random() % options[j].size()];
      }
      // A mix already chosen is dropped by the set, so fewer than the limit may be added.
      chosen.insert(mix);
    }
  }
  // Taken out of the sorted set and put in front by hand, so that it is first and appears once.
  chosen.erase(kept);
  variants.push_back(kept);  // first, as in the enumeration
  variants.insert(variants.end(), chosen.begin(), chosen.end());
  return variants;
}

// Files as they stand after a recipe, each made once.
class Contents {
 public:
  struct Entry {
    std::shared_ptr<const File> file;
    std::string hash;
  };
  // Calls `make` only for a key not met before, so the key has to name everything the content
  // depends on. The reference stays good as more entries are added, since an unordered_map does
  // not move its elements; Explore holds pointers to them.
  const Entry& Get(const std::string& key, const std::function<File()>& make) {
    auto at = entries_.find(key);
    if (at == entries_.end()) {
      File file = make();
      std::string hash = HashOf(file);
      at = entries_.emplace(key, Entry{std::make_shared<const File>(std::move(file)), hash}).first;
    }
    return at->second;
  }

 private:
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace

// Control bytes are always escaped, a newline as \x0a. Bytes from 0x80 on are escaped only if the
// text as a whole is not valid UTF-8, so proper accented names stay readable.
std::string Show(const Name& name) {
  std::string text = platform::PathForDisplay(Path(name));
  const bool valid = ValidUtf8(text);
  std::string shown = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !valid)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown + "'";
}

// Null both for a name that is absent and for one that is no regular file. The pointer is good
// only while some image still shares the file.
const File* Image::At(const Name& name) const {
  const auto at = names.find(name);
  if (at == names.end() || at->second < 0) return nullptr;
  return files.at(at->second).get();
}

Image ReadFolder(const Path& folder) {
  std::map<platform::FileId, int> numbers;
  return ReadFolderWithIds(folder, numbers);
}

// Names with one number become hard links to the first of them, so the sharing survives the trip
// to disk. The folder should not yet hold these names, as making a link over an existing one
// fails.
void WriteFolder(const Image& image, const Path& folder) {
  fs::create_directories(folder);
  std::map<int, Path> made;
  for (const auto& [name, number] : image.names) {
    if (number < 0) throw std::runtime_error("no file to make for " + Show(name));
    const Path path = folder / name;
    if (const auto at = made.find(number); at != made.end()) {
      fs::create_hard_link(at->second, path);
      continue;
    }
    const File& file = *image.files.at(number);
    {
      // The inner block closes the file before its mode is set and before other names are linked
      // to it.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(file.bytes.data()),
                static_cast<std::streamsize>(file.bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + Show(name));
    }
#ifndef _WIN32
    // Set after the bytes are written, since the mode may forbid writing, and set outright because
    // the mode of a new file depends on the process's umask.
    fs::permissions(path, static_cast<fs::perms>(file.mode), fs::perm_options::replace);
#endif
    made.emplace(number, path);
  }
}

// Returns at the first difference found and describes it; `difference` is left as it was when the
// images agree.
bool SameImage(const Image& a, const Image& b, std::string& difference) {
  std::map<int, int> pairs;  // a's file numbers to b's
  for (const auto& [name, number] : a.names) {
    const auto other = b.names.find(name);
    if (other == b.names.end()) {
      difference = Show(name) + " is only in the first";
      return false;
    }
    if ((number < 0) != (other->second < 0)) {
      difference = Show(name) + " is a file in one of them only";
      return false;
    }
    if (number < 0) continue;
    // File numbers need not agree between images, so they are matched as names come up. Once a's 3
    // is paired with b's 5, a further name of 3 must be a name of 5 as well.
    if (const auto [at, made] = pairs.try_emplace(number, other->second);
        !made && at->second != other->second) {
      difference = Show(name) + " is another file's name in one of them only";
      return false;
    }
    const File& x = *a.files.at(number);
    const File& y = *b.files.at(other->second);
    if (x.mode != y.mode) {
      difference =
          Show(name) + ": mode " + std::to_string(x.mode) + " against " + std::to_string(y.mode);
      return false;
    }
    if (x.bytes != y.bytes) {
      // Stops at the end of the shorter content, so if 3 bytes begin the other's 5, the place
      // reported is 3.
      const auto mismatch =
          std::mismatch(x.bytes.begin(), x.bytes.end(), y.bytes.begin(), y.bytes.end());
      difference = Show(name) + ": " + std::to_string(x.bytes.size()) + " bytes against " +
                   std::to_string(y.bytes.size()) + ", first different at " +
                   std::to_string(mismatch.first - x.bytes.begin());
      return false;
    }
  }
  // Names in both were compared above, so only presence is left to check.
  for (const auto& [name, number] : b.names) {
    if (!a.names.contains(name)) {
      difference = Show(name) + " is only in the second";
      return false;
    }
  }
  return true;
}

std::string Op::Describe() const {
  if (mark) return "the run says it is done";
  const std::string of = "file " + std::to_string(file);
  switch (call) {
    case Call::kCreate:
      return "make " + Show(to) + " (" + of + ")";
    case Call::kCreateUnnamed:
      return "make " + of + " without a name";
    case Call::kWrite:
      return std::string((flags & platform::trace::kDirect) != 0 ? "direct " : "") + "write of " +
             std::to_string(bytes->size()) + " bytes at " + std::to_string(offset) + " to " + of;
    case Call::kWriteBack:
      return "write-back hint for " + of;
    case Call::kMode:
      return "mode " + std::to_string(mode) + " for " + of;
    case Call::kOwner:
      return "owner of " + of;
    case Call::kFlush:
      return "flush " + of;
    case Call::kClose:
      return "close " + of;
    case Call::kLink:
      // A file made without a name has no old name to show, so its number stands in.
      return "link " + (name.empty() ? of : Show(name)) + " as " + Show(to);
    case Call::kRename:
      return "rename " + Show(name) + " to " + Show(to) +
             ((flags & platform::trace::kWriteThrough) != 0 ? " (written through)" : "");
    case Call::kUnlink:
      return "remove " + Show(name);
    case Call::kFlushFolder:
      return "flush the folder";
  }
  return "?";
}

// Throws if the folder cannot be identified. Files made later are numbered from where the existing
// ones end, so a number never means two files.
Log::Log(const Path& folder) : folder_(folder) {
  const auto id = platform::Identify(folder);
  if (!id) throw std::runtime_error("no folder " + Show(folder.native()));
  folderId_ = *id;
  before_ = ReadFolderWithIds(folder, numbers_);
  live_ = before_.names;
  next_ = static_cast<int>(numbers_.size());
}

// An unknown file is noted as a problem rather than thrown. The operation is still recorded with
// -1, which Replay passes over.
int Log::NumberOf(const platform::FileId& id, const char* what) {
  const auto at = numbers_.find(id);
  if (at != numbers_.end()) return at->second;
  problems_.push_back(std::string(what) +
                      " of a file that was neither in the folder nor made in it");
  return -1;
}

// An event comes in one of two forms: a folder's identity with names inside it, or whole paths.
// Both end as plain names in this folder; on false the problem is noted and Record drops the call.
bool Log::InFolder(const platform::trace::Event& event, Name& name, Name& to) {
  if (event.folder != platform::FileId{}) {
    if (event.folder != folderId_) {
      problems_.push_back("a call in another folder");
      return false;
    }
    name = Name(event.name);
    to = Name(event.to);
    return true;
  }
  // Whole paths: each in this folder.
  for (auto [path, into] : {std::pair{event.name, &name}, std::pair{event.to, &to}}) {
    // Calls that take a single path leave the other empty, and its output stays empty too.
    if (path.empty()) continue;
    const Path whole(path);
    if (platform::Identify(whole.parent_path()) != folderId_) {
      problems_.push_back("a call on " + Show(whole.native()) + ", in another folder");
      return false;
    }
    *into = whole.filename().native();
  }
  return true;
}

void Log::Record(const platform::trace::Event& event) {
  // Threads may record at once; the order in which they get the lock is the order of the
  // operations, and so the order Explore crashes in.
  const std::lock_guard hold(lock_);
  Op op;
  op.call = event.call;
  op.offset = event.offset;
  op.flags = event.flags;
  op.mode = event.mode;
  // Looks in the names as they stand at this call, not at the start, so a file made and renamed
  // within the run is found under its new name.
  const auto named = [&](const Name& name) {
    const auto at = live_.find(name);
    if (at != live_.end()) return at->second;
    problems_.push_back("a call on " + Show(name) + ", which is not there");
    return -1;
  };
  // Notes the change in the operation for later replay and applies it to `live_` at once, so the
  // next call's lookup sees it. A negative number removes the name.
  const auto set = [&](const Name& name, int file) {
    op.sets.emplace_back(name, file);
    if (file < 0) {
      live_.erase(name);
    } else {
      live_[name] = file;
    }
  };
  switch (event.call) {
    case Call::kCreate:
    case Call::kCreateUnnamed:
      if (!InFolder(event, op.name, op.to)) return;
      // Always a new number: a new file may take the identity of one removed.
      op.file = next_++;
      // Replaces any older number for this identity, so writes that follow go to the new file and
      // not to the removed one.
      numbers_[event.file] = op.file;
      if (event.call == Call::kCreate) set(op.to, op.file);
      break;
    case Call::kWrite:
      op.file = NumberOf(event.file, "a write");
      // Copied, because the operation is used long after the event has passed.
      op.bytes = std::make_shared<const Bytes>(event.bytes.begin(), event.bytes.end());
      break;
    case Call::kWriteBack:
    case Call::kMode:
    case Call::kOwner:
    case Call::kFlush:
    case Call::kClose:
      op.file = NumberOf(event.file, "a change");
      break;
    case Call::kLink:
      if (!InFolder(event, op.name, op.to)) return;
      // The event's identity is preferred, as a file made without a name can be found in no other
      // way.
      op.file = event.file != platform::FileId{} ? NumberOf(event.file, "a link") : named(op.name);
      set(op.to, op.file);
      break;
    case Call::kRename:
      if (!InFolder(event, op.name, op.to)) return;
      // Both changes belong to one operation, so Explore keeps or loses them together: a crash
      // never leaves the file under both names or neither because of half a rename.
      op.file = named(op.name);
      set(op.to, op.file);
      set(op.name, -1);
      break;
    case Call::kUnlink:
      if (!InFolder(event, op.name, op.to)) return;
      op.file = named(op.name);
      set(op.name, -1);
      break;
    case Call::kFlushFolder:
      if (!InFolder(event, op.name, op.to)) return;
      break;
  }
  ops_.push_back(std::move(op));
}

// Takes its place among the calls, so that states crashing after it count as reported done.
void Log::Mark() {
  const std::lock_guard hold(lock_);
  Op op;
  op.mark = true;
  ops_.push_back(std::move(op));
}

// Gives the folder as it stands when nothing is lost.
Image Replay(const Image& before, const std::vector<Op>& ops) {
  Image image = before;
  std::map<int, File> changed;
  // Copies a file the first time it is changed, so the contents shared with `before` are never
  // touched. A file not in `before` starts empty.
  const auto fileOf = [&](int number) -> File& {
    if (const auto at = changed.find(number); at != changed.end()) return at->second;
    const auto old = before.files.find(number);
    return changed[number] = old != before.files.end() ? *old->second : File{};
  };
  for (const Op& op : ops) {
    if (op.mark || op.file < 0) continue;
    // Also enters the new file among the changed ones, so one that is never written still has a
    // content, an empty one.
    if (op.call == Call::kCreate || op.call == Call::kCreateUnnamed) fileOf(op.file).mode = op.mode;
    if (ChangesFile(op)) Apply(fileOf(op.file), op, {Option::kKept});
    for (const auto& [name, number] : op.sets) {
      if (number < 0) {
        image.names.erase(name);
      } else {
        image.names[name] = number;
      }
    }
  }
  for (auto& [number, file] : changed) {
    image.files[number] = std::make_shared<const File>(std::move(file));
  }
  // Files left without a name, such as removed ones or ones never linked, are not part of the
  // folder.
  std::erase_if(image.files, [&](const auto& entry) {
    return std::none_of(image.names.begin(), image.names.end(),
                        [&](const auto& name) { return name.second == entry.first; });
  });
  return image;
}

// Works in three nested choices: how many calls were made, which unsecured name changes survived,
// and how each named file's unflushed changes reached the disk. Names and contents are chosen
// apart, so a new name may survive while the data behind it does not.
Counts Explore(const Image& before, const std::vector<Op>& ops, const Limits& limits,
               const std::function<bool(const Name&)>& judged,
               const std::function<void(const State&)>& visit) {
  Counts counts;
  // A crash may come before the first call and after the last, so 5 operations have 6 points.
  counts.points = ops.size() + 1;
  std::unordered_set<std::string> seen;
  Contents contents;
  // The mode each new file was made with.
  std::map<int, unsigned> madeWith;
  for (const Op& op : ops) {
    if (!op.mark && (op.call == Call::kCreate || op.call == Call::kCreateUnnamed)) {
      madeWith[op.file] = op.mode;
    }
  }
  for (std::size_t point = 0; point <= ops.size(); ++point) {
    if (limits.only && point != *limits.only) continue;
    // The last flush of each file and of the folder before the crash.
    std::map<int, std::size_t> flushed;
    std::optional<std::size_t> folderFlushed;
    bool reported = false;
    // Later flushes overwrite earlier ones, leaving the index of the last before the crash.
    for (std::size_t i = 0; i < point; ++i) {
      if (ops[i].mark) reported = true;
      if (ops[i].mark) continue;
      if (ops[i].call == Call::kFlush) flushed[ops[i].file] = i;
      if (ops[i].call == Call::kFlushFolder) folderFlushed = i;
    }
    // A change of name is secured by a later flush of the folder or by being written through
    // itself. Flushing the file alone does not count.
    const auto durableName = [&](std::size_t i) {
      return (folderFlushed && i < *folderFlushed) ||
             (ops[i].flags & platform::trace::kWriteThrough) != 0;
    };
    // Only changes made before the file's last flush are secured; those after it may still be
    // lost, though the file was flushed once.
    const auto durableChange = [&](std::size_t i) {
      const auto at = flushed.find(ops[i].file);
      return at != flushed.end() && i < at->second;
    };
    std::vector<std::size_t> loose;
    for (std::size_t i = 0; i < point; ++i) {
      if (ops[i].ChangesNames() && !durableName(i)) loose.push_back(i);
    }
    if (loose.size() > kMostLooseNames) {
      throw std::runtime_error(std::to_string(loose.size()) +
                               " names changed without a flush of the folder: too many to explore");
    }
    // Bit j of the mask says whether the j-th loose change survived. With three of them there are
    // 8 masks, and mask 5 keeps the first and third and loses the second.
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << loose.size()); ++mask) {
      const auto kept = [&](std::size_t i) {
        const auto at = std::find(loose.begin(), loose.end(), i);
        return at == loose.end() || ((mask >> (at - loose.begin())) & 1) != 0;
      };
      std::map<Name, int> names = before.names;
      // Survivors are applied in the order of the run, so where two set the same name the later
      // one wins.
      for (std::size_t i = 0; i < point; ++i) {
        if (!ops[i].ChangesNames() || !kept(i)) continue;
        for (const auto& [name, number] : ops[i].sets) {
          if (number < 0) {
            names.erase(name);
          } else {
            names[name] = number;
          }
        }
      }
      // The files that names reach, each with its changes since its flush.
      struct Reached {
        int number;
        std::vector<std::size_t> durable, tail;
        std::vector<Variant> variants;
      };
      std::vector<Reached> reached;
      // A file with several names is listed once. Files no name reaches are left out, as their
      // content cannot be seen after the crash.
      for (const auto& [name, number] : names) {
        if (number < 0) continue;
        auto at = std::find_if(reached.begin(), reached.end(),
                               [&](const Reached& r) { return r.number == number; });
        if (at == reached.end()) {
          reached.push_back({number, {}, {}, {}});
          at = reached.end() - 1;
          // Splits the changes at the last flush. Both lists are ascending and the secured ones
          // come first, so applying one and then the other keeps the order of the run.
          for (std::size_t i = 0; i < point; ++i) {
            if (ops[i].file != number || !ChangesFile(ops[i])) continue;
            (durableChange(i) ? at->durable : at->tail).push_back(i);
          }
        }
        // Contents are varied only for files that have a judged name; the others keep all their
        // changes, which holds down the number of states. The check for emptiness stops a second
        // judged name from doing the work again.
        if (judged(name) && at->variants.empty() && !at->tail.empty()) {
          std::vector<const Op*> tail;
          for (const std::size_t i : at->tail) tail.push_back(&ops[i]);
          // Loose names are at most 16, so the mask stays below 65536 and no two pairs of point
          // and mask share a seed.
          at->variants = VariantsOf(tail, limits, point * 65536 + mask);
        }
      }
      for (Reached& r : reached) {
        // Each file then has at least one variant, an empty one if it has no tail, so the product
        // below cannot be 0.
        if (r.variants.empty()) r.variants.push_back(Variant(r.tail.size(), Option{Option::kKept}));
      }
      // Every combination of the files' variants while there are few,
      // else each file's variants with the others' first.
      std::size_t product = 1;
      for (const Reached& r : reached) {
        product = product > limits.combinations ? product : product * r.variants.size();
      }
      std::vector<std::vector<std::size_t>> combinations;
      if (product <= limits.combinations) {
        std::vector<std::size_t> digit(reached.size(), 0);
        for (;;) {
          combinations.push_back(digit);
          std::size_t j = 0;
          while (j < reached.size() && ++digit[j] == reached[j].variants.size()) digit[j++] = 0;
          if (j == reached.size()) break;
        }
      } else {
        // The first row keeps everything, the others alter one file each. Files with 4, 5 and 2
        // variants give 1 + 3 + 4 + 1 = 9 rows in place of 40.
        combinations.emplace_back(reached.size(), 0);
        for (std::size_t j = 0; j < reached.size(); ++j) {
          for (std::size_t v = 1; v < reached[j].variants.size(); ++v) {
            combinations.emplace_back(reached.size(), 0);
            combinations.back()[j] = v;
          }
        }
      }
      for (const std::vector<std::size_t>& combination : combinations) {
        // Counted before duplicates are dropped; `distinct` counts those that are visited.
        ++counts.states;
        std::map<int, const Contents::Entry*> files;
        for (std::size_t j = 0; j < reached.size(); ++j) {
          const Reached& r = reached[j];
          const Variant& variant = r.variants[combination[j]];
          // Secured changes are always the first ones of the file, so the index of the last, plus
          // one, stands for them all, and 0 for none. File 2 secured up to operation 4, with
          // operation 6 torn to its bytes before 4096, has the key 2:5/6/3/4096, and other crash
          // points with the same key reuse the content.
          std::string key = std::to_string(r.number) + ":" +
                            std::to_string(r.durable.empty() ? 0 : r.durable.back() + 1);
          for (std::size_t t = 0; t < r.tail.size(); ++t) {
            for (const std::uint64_t part :
                 {std::uint64_t{r.tail[t]}, std::uint64_t{variant[t].kind}, variant[t].cut}) {
              key += '/';
              key += std::to_string(part);
            }
          }
          files[r.number] = &contents.Get(key, [&] {
            const auto old = before.files.find(r.number);
            File file = old != before.files.end() ? *old->second : File{{}, madeWith[r.number]};
            for (const std::size_t i : r.durable) Apply(file, ops[i], {Option::kKept});
            for (std::size_t t = 0; t < r.tail.size(); ++t) Apply(file, ops[r.tail[t]], variant[t]);
            return file;
          });
        }
        // The same folder seen before at the same stage of the run is not
        // visited again.
        std::string key = reported ? "done;" : "running;";
        // Numbers files by their first appearance among the sorted names, so folders alike but for
        // the internal numbers get the same key while shared names still show.
        std::map<int, std::size_t> order;
        for (const auto& [name, number] : names) {
          // The length in front keeps a name's own characters from being read as part of the next
          // entry.
          key += std::to_string(name.size()) + ":";
          key.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(name[0]));
          if (number < 0) {
            key += "-";
            continue;
          }
          key += std::to_string(order.try_emplace(number, order.size()).first->second) + ":" +
                 files.at(number)->hash;
        }
        if (!seen.insert(key).second) continue;
        ++counts.distinct;

        State state;
        state.point = point;
        state.reported = reported;
        state.image.names = names;
        for (const auto& [number, entry] : files) state.image.files[number] = entry->file;
        state.how = "crash after " + std::to_string(point) + " of " + std::to_string(ops.size()) +
                    " calls" + (point > 0 ? " (the last: " + ops[point - 1].Describe() + ")" : "");
        // Changes since their flushes are kept unless said.
        std::string lost;
        for (const std::size_t i : loose) {
          if (!kept(i)) lost += ", " + ops[i].Describe();
        }
        // Cuts the comma and space in front of the first lost change.
        state.how += lost.empty() ? "" : "; lost: " + lost.substr(2);
        for (std::size_t j = 0; j < reached.size(); ++j) {
          const Reached& r = reached[j];
          const Variant& variant = r.variants[combination[j]];
          for (std::size_t t = 0; t < r.tail.size(); ++t) {
            if (variant[t].kind == Option::kKept) continue;
            state.how += "; " + ops[r.tail[t]].Describe() + ": " + Describe(variant[t]);
          }
        }
        // The state lives only for this call, so a visitor that needs it later has to copy it.
        visit(state);
      }
    }
  }
  return counts;
}

}  // namespace zav::test::crash
