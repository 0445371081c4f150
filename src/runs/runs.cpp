#include "runs/runs.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "digest/key_rules.h"
#include "format/protected_file.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace zav::runs {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Room the rest of the program needs beside a file held in memory.
constexpr std::uint64_t kMemoryMargin = 64ull << 20;

// Makes `buffer` hold `length` bytes after `headroom`; false when that is too
// large for the passes or for the memory. The check comes before the file is
// read, so that a huge file fails at once.
bool Fit(platform::FileBuffer& buffer, std::int64_t length, std::size_t headroom = 0) {
  if (length > kLargestSource) return false;
  const auto size = static_cast<std::size_t>(length);
  if (buffer.size() == size && buffer.headroom().size() == headroom) return true;
  if (static_cast<std::uint64_t>(size) + kMemoryMargin > platform::AvailableMemory()) return false;
  return buffer.Allocate(size, headroom);
}

// The window shows that it is busy for a scope, also one that a failed
// allocation leaves.
class Busy {
 public:
  explicit Busy(RunHost& host) : host_(host) { host_.SetBusy(true); }
  ~Busy() { host_.SetBusy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  RunHost& host_;
};

// A whole file is read and written in pieces with the window's messages
// handled between them, so that the window answers throughout; the busy
// window takes no input meanwhile. The file read must end where it did when
// it was opened: a file written to meanwhile would give a protected or
// restored file of bytes it never held at once.
bool ReadWhole(RunHost& host, platform::InputFile& in, std::span<std::uint8_t> bytes) {
  const Busy busy(host);
  std::error_code error;
  return in.ReadExactly(bytes, error, [&] { host.Yield(); }) && in.CurrentSize(error) == in.size();
}

// `permissions`: the source's, for a target that is new.
bool WriteAll(RunHost& host, const Path& target, unsigned permissions,
              std::initializer_list<Bytes> pieces) {
  const Busy busy(host);
  // What a power loss left of an earlier output there goes first.
  platform::RemoveStaleTemporaries({&target, 1});
  // The old target stays as it was until the new content is whole on disk.
  // A link there is replaced, not followed, as deleting the old target and
  // writing a new one does.
  platform::AtomicOutput out;
  std::error_code error;
  bool written = out.Create(target, error, permissions, platform::LinkTarget::kReplace);
  for (const auto& piece : pieces) {
    written = written && out.Write(piece, error, [&] { host.Yield(); });
  }
  return written && out.Commit(true, error);
}

// The pass behind a fresh progress window, with the main window hidden and
// Processing set for just that span. A failed allocation on the way gets the
// window back as a finished pass does, with the stop request set so that
// the progress window lets itself be unloaded.
template <typename Pass>
PassResult RunPass(RunHost& host, Pass pass) {
  host.SetProcessing(true);
  PassHost* progress = nullptr;
  const auto restore = [&] {
    host.ShowMain();
    host.UnloadProgress();
    host.SetProcessing(false);
  };
  try {
    progress = &host.ShowProgress();
    host.HideMain();
    host.Yield();
    const PassResult result = pass(*progress);
    restore();
    return result;
  } catch (const std::bad_alloc&) {
    if (progress != nullptr) {
      progress->SetStopCommand(true);
      restore();
    } else {
      host.ShowMain();
      host.SetProcessing(false);
    }
    throw;
  }
}

SaveSettings ProtectedTarget(const Path& source) {
  SaveSettings save;
  save.defaultExt = format::kExtension;
  save.title = text::kSaveTitle;
  save.fileName = Path(source).concat(".").concat(format::kExtension);
  save.filter = text::kZavFilter;
  return save;
}

SaveSettings RestoredTarget(const Path& source) {
  SaveSettings save;
  save.defaultExt = "";
  save.title = text::kSaveTitle;
  const auto name = source.native();
  save.fileName = Path(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0));
  save.filter = text::kAllFilter;
  return save;
}

// Closes the file before the message, as every step closes what it opened.
bool Refuse(RunHost& host, platform::InputFile& in, std::string_view text) {
  in.Close();
  host.Message(text, MessageStyle::kExclamation);
  return false;
}

// The size check and the whole source in one read, into the place of the
// payload in the protected file, the room for the prefix in front of it.
bool ReadSource(const Path& source, platform::FileBuffer& file, unsigned& permissions,
                RunHost& host) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(source, error)) return Refuse(host, in, text::kCannotRead);
  permissions = in.permissions();
  if (in.size() == 0) return Refuse(host, in, text::kEmpty);
  if (!Fit(file, in.size(), format::kPayloadOffset)) return Refuse(host, in, text::kTooLarge);
  if (!ReadWhole(host, in, file.bytes())) {
    return Refuse(host, in, text::kCannotRead);
  }
  return true;
}

// The reader's checks before the first password, and the memory for the
// payload, so that a file that cannot be restored is refused before the user
// types anything. The file is open for this alone.
bool CheckBeforePassword(const Path& source, platform::FileBuffer& payload, unsigned& permissions,
                         RunHost& host) {
  platform::InputFile in;
  std::error_code error;
  if (!in.Open(source, error)) return Refuse(host, in, text::kCannotRead);
  permissions = in.permissions();
  std::array<std::uint8_t, format::kVersionSize> start{};
  const auto got = static_cast<std::size_t>(
      std::min<std::int64_t>(in.size(), static_cast<std::int64_t>(start.size())));
  if (!in.ReadExactly(std::span(start).first(got), error)) {
    return Refuse(host, in, text::kCannotRead);
  }
  switch (format::CheckBeforePassword(in.size(), std::span(start).first(got))) {
    case format::Result::kOk:
      break;
    case format::Result::kEmpty:
      return Refuse(host, in, text::kEmpty);
    default:
      return Refuse(host, in, text::kUnsupported);
  }
  if (!Fit(payload, format::PayloadLength(in.size()))) {
    return Refuse(host, in, text::kTooLarge);
  }
  return true;
}

enum class Attempt { kDone, kAskAgain, kEnded };

// A password's key texts, wiped when the attempt is over.
struct KeyTexts {
  std::vector<std::string> keys;
  ~KeyTexts() {
    for (std::string& key : keys) platform::Wipe(key);
  }
};

// One password: the header and the check block, which chooses among the
// password's key texts (files made elsewhere or by earlier builds take
// others than a new file); the payload only when one of them matches, then
// one pass. A wrong password is not worth reading a whole file for; the
// pass still judges it, and answers 2 before it touches the (then unread)
// payload, so the dialogs are the same.
Attempt TryKeyTexts(const Path& source, const std::vector<std::string>& keyTexts,
                    platform::FileBuffer& payload, RunHost& host) {
  platform::InputFile in;
  const auto end = [&](std::string_view text, MessageStyle style, Attempt attempt) {
    in.Close();  // before the message: the user may do anything with the file meanwhile
    host.Message(text, style);
    return attempt;
  };
  std::error_code error;
  format::Prefix prefix{};
  if (!in.Open(source, error))
    return end(text::kCannotRead, MessageStyle::kExclamation, Attempt::kEnded);
  // The file may have changed since the checks before the password.
  const std::int64_t payloadLength = format::PayloadLength(in.size());
  if (payloadLength <= 0)
    return end(text::kUnsupported, MessageStyle::kExclamation, Attempt::kEnded);
  if (!Fit(payload, payloadLength)) {
    return end(text::kTooLarge, MessageStyle::kExclamation, Attempt::kEnded);
  }
  if (!in.ReadExactly(prefix, error)) {
    return end(text::kCannotRead, MessageStyle::kExclamation, Attempt::kEnded);
  }
  if (format::CheckLengthField(prefix) != format::Result::kOk) {
    return end(text::kWrongPassword, MessageStyle::kExclamation, Attempt::kAskAgain);
  }
  const auto match = std::find_if(keyTexts.begin(), keyTexts.end(), [&](const std::string& key) {
    return format::CheckBlockMatches(prefix, key);
  });
  if (match != keyTexts.end() && !ReadWhole(host, in, payload.bytes())) {
    return end(text::kCannotRead, MessageStyle::kExclamation, Attempt::kEnded);
  }
  in.Close();
  const std::string& keyText = match != keyTexts.end() ? *match : keyTexts.front();

  const auto block = format::CheckBlock(prefix);
  // Decrypted, the check block is the key text itself where it matched.
  std::vector<std::uint8_t> check(block.begin(), block.end());
  const struct WipeCheck {
    std::vector<std::uint8_t>& bytes;
    ~WipeCheck() { platform::Wipe(bytes.data(), bytes.size()); }
  } wipeCheck{check};
  std::int16_t checkLength = format::kCheckLength;
  const auto length = static_cast<std::int32_t>(payloadLength);
  const PassResult result = RunPass(host, [&](PassHost& progress) {
    return DecryptBuffer(payload.bytes(), keyText, check, length, checkLength, progress);
  });
  host.Yield();
  if (result == PassResult::kDone) return Attempt::kDone;
  const PassEnd after = AfterPass(result, true);
  return end(after.text, after.style, after.endsRun ? Attempt::kEnded : Attempt::kAskAgain);
}

}  // namespace

PassEnd AfterPass(PassResult result, bool decrypting) {
  switch (result) {
    case PassResult::kStopped:
      return {decrypting ? text::kDecryptStopped : text::kEncryptStopped,
              MessageStyle::kInformation, true};
    case PassResult::kWrongPassword:
      if (decrypting) return {text::kWrongPassword, MessageStyle::kExclamation, false};
      break;
    default:
      break;
  }
  return {text::kPassFailed, MessageStyle::kExclamation, true};
}

namespace {

// A run that memory fails on the way ends as a file too large to hold does.
template <typename Run>
void EndingOnFailedAllocations(RunHost& host, Run run) {
  try {
    run();
  } catch (const std::bad_alloc&) {
    host.Message(text::kTooLarge, MessageStyle::kExclamation);
  }
}

void Encrypt(const Path& source, RunHost& host) {
  platform::FileBuffer file;  // the protected file: the prefix's room, then the payload
  unsigned permissions = 0;
  if (!ReadSource(source, file, permissions, host)) return;

  const std::optional<Path> target = host.AskSaveTarget(ProtectedTarget(source));
  if (!target) return;
  host.Yield();

  std::optional<std::u16string> password = host.AskPassword(true);
  if (!password) return;
  host.Yield();

  std::vector<std::uint8_t> check;
  std::int16_t checkLength = 0;
  const auto length = static_cast<std::int32_t>(file.size());
  const PassResult result = RunPass(host, [&](PassHost& progress) {
    // The password dialog takes no password that has no key text here; as
    // after any pass, the progress window may go.
    std::optional<std::string> keyText = keys::ProtectingKeyText(*password);
    platform::Wipe(*password);  // the key text is all the pass needs
    if (!keyText) {
      progress.SetStopCommand(true);
      return PassResult::kError;
    }
    const PassResult passResult =
        EncryptBuffer(file.bytes(), *keyText, check, length, checkLength, progress);
    platform::Wipe(*keyText);
    return passResult;
  });
  if (result != PassResult::kDone) {
    const PassEnd after = AfterPass(result, false);
    return host.Message(after.text, after.style);
  }

  // Prefix and payload in one run of memory leave in one write, which the
  // memory's alignment lets go past the page cache. A key text's check block
  // always fills the room; a prefix of another length would make a file
  // that no password opens.
  const std::vector<std::uint8_t> prefix = format::MakePrefix(check);
  if (prefix.size() != file.headroom().size()) {
    return host.Message(text::kPassFailed, MessageStyle::kExclamation);
  }
  std::ranges::copy(prefix, file.headroom().begin());
  if (!WriteAll(host, *target, permissions, {file.whole()})) {
    return host.Message(text::kCannotWrite, MessageStyle::kExclamation);
  }
  host.Message(text::kEncrypted, MessageStyle::kInformation);
}

void Decrypt(const Path& source, RunHost& host) {
  platform::FileBuffer payload;
  unsigned permissions = 0;
  if (!CheckBeforePassword(source, payload, permissions, host)) return;
  for (Attempt attempt = Attempt::kAskAgain; attempt != Attempt::kDone;) {
    std::optional<std::u16string> password = host.AskPassword(false);
    if (!password) return;
    host.Yield();
    const KeyTexts keyTexts{keys::RestoringKeyTexts(*password)};
    platform::Wipe(*password);
    attempt = TryKeyTexts(source, keyTexts.keys, payload, host);
    if (attempt == Attempt::kEnded) return;
  }
  host.Message(text::kDecrypted, MessageStyle::kInformation);

  const std::optional<Path> target = host.AskSaveTarget(RestoredTarget(source));
  if (!target) return;
  host.Yield();
  if (!WriteAll(host, *target, permissions, {payload.bytes()})) {
    host.Message(text::kCannotWrite, MessageStyle::kExclamation);
  }
}

}  // namespace

void EncryptFile(const Path& source, RunHost& host) {
  EndingOnFailedAllocations(host, [&] { Encrypt(source, host); });
}

void DecryptFile(const Path& source, RunHost& host) {
  EndingOnFailedAllocations(host, [&] { Decrypt(source, host); });
}

}  // namespace zav::runs
