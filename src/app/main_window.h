#pragma once
// What the main window does in every window system: its texts and layout,
// routing by name, and the guard that keeps a run single and the program
// open until the run has returned. Each window system keeps only its view.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "dialogs/dialogs.h"
#include "runs/runs.h"

namespace zav::app {

namespace text {
inline constexpr std::string_view kDropHere = "ここにドラッグ＆ドロップ";
// What screen readers say of the drop label beside its text: the keyboard's
// way in, in one language, since a voice reads the whole description in one
// (DropHereDescription chooses).
inline constexpr std::string_view kDropHereDescription =
    "ファイルをここにドラッグ＆ドロップするか、Ctrl+O キーを押してファイルを選んでください。";
inline constexpr std::string_view kDropHereDescriptionEnglish =
    "Drop a file here, or press Ctrl+O to open one.";
inline constexpr std::string_view kOpenTitle = "ファイルを開く";
inline constexpr std::string_view kPopup = "ﾎﾟｯﾌﾟｱｯﾌﾟ(&P)";
inline constexpr std::string_view kPopupAbout = "ﾊﾞｰｼﾞｮﾝ情報(&A)...";
inline constexpr std::string_view kPopupExit = "終了(&X)";
// Why the program holds up a logout while a run is under way, where the
// desktop shows a reason.
inline constexpr std::string_view kRunUnderWay = "ファイルを処理しています。";
}  // namespace text

// The drop label's description for a user of this language, as the view's
// window system names it: a language tag ("ja-JP") or a locale name
// ("ja_JP.UTF-8"). Japanese for Japanese, English for any other language and
// for none ("", "C").
std::string_view DropHereDescription(std::string_view language);

// What the views do for the popup's items, each in its own window system.
class MainView {
 public:
  virtual ~MainView() = default;
  // The version dialog, modal, with the main window as its owner.
  virtual void ShowAbout() = 0;
  // A close request like any other: refused while Processing.
  virtual void RequestClose() = 0;
};

// One item of the popup menu: its control name, its caption ("-" draws a
// separator line), whether it is shown, and what it does.
struct PopupItem {
  std::string_view name;
  std::string_view caption;
  bool visible;
  void (MainView::*action)();  // none for a separator
  constexpr bool Separator() const { return caption == "-"; }
};

// The popup, top to bottom. Both views build their menus from this table
// and dispatch through it: item i has the command id kPopupFirstId + i.
inline constexpr std::array<PopupItem, 4> kPopupItems{{
    {"mnuPopupAbout", text::kPopupAbout, true, &MainView::ShowAbout},
    {"mnuPopupBar", "-", true, nullptr},
    {"mnuPopupBar2", "-", false, nullptr},
    {"mnuPopupExit", text::kPopupExit, true, &MainView::RequestClose},
}};
inline constexpr int kPopupFirstId = 200;

// Does what the item with this command id does; false for an id that names
// no item with an action.
bool RunPopupCommand(int id, MainView& view);

namespace layout {
inline constexpr dialogs::Size kMainClient{2895, 810};
inline constexpr dialogs::Rect kFrame{120, 0, 2655, 735};
inline constexpr dialogs::Rect kLabel{120, 240, 2415, 255};  // inside the frame
inline constexpr double kLabelPoints = 11.25;
// Where the popup opens from the keyboard (Shift+F10, the Menu key): at the
// drop label's centre, which holds the focus, in the client area.
inline constexpr dialogs::Point kKeyboardPopup{kFrame.left + kLabel.left + kLabel.width / 2,
                                               kFrame.top + kLabel.top + kLabel.height / 2};
}  // namespace layout

// Ctrl+O: the Open dialog for one existing file, then the file is routed as
// a dropped one. Its filters, "description|pattern|...": every file first,
// then protected files.
std::string OpenFilter();

// The last four characters of the name (the whole name when shorter), lower
// case, equal to ".zav": a protected file, for DecryptFile.
bool IsProtectedFileName(std::u16string_view path);

// DecryptFile for a protected file's name, EncryptFile for any other.
// Existence, size and content are the runs' business.
void Route(const runs::Path& path, runs::RunHost& host);

// The guard of the runs, from routing to return. While a file is in its run
// (its dialogs, the reads, the pass and the write, all of which handle
// window messages), every other start of a run is ignored and every close
// of the program refused: the main window's close, a quit and a logout.
// Processing, true while a run's buffer pass is under way, lies within
// that span. Nothing is shown for a refusal.
class MainState {
 public:
  bool Processing() const { return processing_; }
  void SetProcessing(bool value) { processing_ = value; }
  // True from the moment a file is routed until its run has returned.
  bool Running() const { return running_; }
  // Whether the program may close now, whatever asks.
  bool QueryUnload() const { return !running_ && !processing_; }

  // Routes the path into its run unless one is under way; false when the
  // request was ignored.
  bool Route(const runs::Path& path, runs::RunHost& host);
  // Any other start of a run: `run` runs under the guard, or not at all.
  bool Run(const std::function<void()>& run);

  // Told when a run starts (true) and once it has returned (false), for the
  // holds a view keeps meanwhile (the desktop's logout inhibitor).
  std::function<void(bool running)> onRunning;

 private:
  bool processing_ = false;
  bool running_ = false;
};

}  // namespace zav::app
