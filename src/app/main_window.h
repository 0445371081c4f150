#pragma once
// What the main window does in every window system: its texts and layout,
// routing by name, and the rule that keeps it open while a pass runs. Each
// window system keeps only its view.

#include <string_view>

#include "dialogs/dialogs.h"
#include "runs/runs.h"

namespace zav::app {

namespace text {
inline constexpr std::string_view kDropHere = "ここにドラッグ＆ドロップ";
inline constexpr std::string_view kPopup = "ﾎﾟｯﾌﾟｱｯﾌﾟ(&P)";
inline constexpr std::string_view kPopupAbout = "ﾊﾞｰｼﾞｮﾝ情報(&A)...";
inline constexpr std::string_view kPopupExit = "終了(&X)";
}  // namespace text

namespace layout {
inline constexpr dialogs::Size kMainClient{2895, 810};
inline constexpr dialogs::Rect kFrame{120, 0, 2655, 735};
inline constexpr dialogs::Rect kLabel{120, 240, 2415, 255};  // inside the frame
inline constexpr double kLabelPoints = 11.25;
}  // namespace layout

// The last four characters of the name (the whole name when shorter), lower
// case, equal to ".zav": a protected file, for DecryptFile.
bool IsProtectedFileName(std::u16string_view path);

// DecryptFile for a protected file's name, EncryptFile for any other.
// Existence, size and content are the runs' business.
void Route(const runs::Path& path, runs::RunHost& host);

// Processing: true while a run's buffer pass is under way. Every close
// request is refused meanwhile, whatever its cause, without a message.
class MainState {
 public:
  bool Processing() const { return processing_; }
  void SetProcessing(bool value) { processing_ = value; }
  bool QueryUnload() const { return !processing_; }

 private:
  bool processing_ = false;
};

}  // namespace zav::app
