#pragma once
// The two protection runs: one source file in, one protected or restored file
// out, through the window's dialogs in a fixed order. The runs know no window
// system; the main window puts its dialogs behind RunHost.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cipher/passes.h"
#include "platform/message_style.h"

namespace zav::runs {

using Path = std::filesystem::path;

// Flags of the Save dialog: ask before replacing a file (2), no read-only
// check box (4), only existing folders (2048).
inline constexpr int kOverwritePrompt = 2;
inline constexpr int kHideReadOnly = 4;
inline constexpr int kPathMustExist = 2048;
inline constexpr int kSaveFlags = kOverwritePrompt | kHideReadOnly | kPathMustExist;  // 2054

struct SaveSettings {
  std::string defaultExt;  // added to a name typed without one; empty adds nothing
  std::string title;
  int flags = kSaveFlags;
  Path fileName;       // the proposed name
  std::string filter;  // "description|pattern", UTF-8
};

// What a run needs of the window system. All texts are UTF-8.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // The Save dialog; nothing when it is cancelled.
  virtual std::optional<Path> AskSaveTarget(const SaveSettings& settings) = 0;
  // A fresh password dialog in confirmation mode (typed twice) or plain mode;
  // nothing when it is cancelled or closed.
  virtual std::optional<std::u16string> AskPassword(bool confirm) = 0;
  // Shows a freshly loaded progress window (stop request clear, bar at 0),
  // gives it the focus and repaints it. The pass talks to what it returns.
  virtual PassHost& ShowProgress() = 0;
  virtual void UnloadProgress() = 0;
  virtual void ShowMain() = 0;
  virtual void HideMain() = 0;
  virtual void SetProcessing(bool processing) = 0;
  virtual void Message(std::string_view text, MessageStyle style) = 0;
  // The window shows that a whole file is being read or written (a busy
  // cursor) and takes no input meanwhile; it still yields between pieces.
  virtual void SetBusy(bool /*busy*/) {}
  // Processes the pending window events once.
  virtual void Yield() = 0;
};

// The texts the runs show.
namespace text {
inline constexpr std::string_view kEmpty = "ファイルサイズが0です。";
inline constexpr std::string_view kUnsupported = "未対応のファイル形式です。";
inline constexpr std::string_view kWrongPassword = "パスワードが不正です。";
inline constexpr std::string_view kEncrypted = "暗号化が完了しました。";
inline constexpr std::string_view kEncryptStopped = "暗号化を中断しました。";
inline constexpr std::string_view kDecrypted = "復号が完了しました。";
inline constexpr std::string_view kDecryptStopped = "復号を中断しました。";
inline constexpr std::string_view kSaveTitle = "ファイル名を指定";
inline constexpr std::string_view kZavFilter = "ZAVﾌｫｰﾏｯﾄﾌｧｲﾙ (*.zav)|*.zav";
inline constexpr std::string_view kAllFilter = "すべてのﾌｧｲﾙ (*.*)|*.*";
// Failures the runs report beyond the ones above.
inline constexpr std::string_view kCannotRead = "ファイルを読み込めません。";
inline constexpr std::string_view kCannotWrite = "ファイルを書き込めません。";
inline constexpr std::string_view kTooLarge = "ファイルサイズが大きすぎます。";
inline constexpr std::string_view kPassFailed = "処理中にエラーが発生しました。";
}  // namespace text

// Sources of 2 GiB and more do not fit the passes' 32-bit lengths.
inline constexpr std::int64_t kLargestSource = INT32_MAX;

// What a run tells the user after a pass that did not finish, and whether
// the run ends there: only a wrong password asks again. An error of the pass
// ends the run with its own message, in either direction.
struct PassEnd {
  std::string_view text;
  MessageStyle style;
  bool endsRun;
};
PassEnd AfterPass(PassResult result, bool decrypting);

// Protects `source` into a file the user names.
void EncryptFile(const Path& source, RunHost& host);
// Restores the protected file `source` into a file the user names.
void DecryptFile(const Path& source, RunHost& host);

}  // namespace zav::runs
