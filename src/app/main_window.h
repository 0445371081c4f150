#pragma once
// What the main window does in every window system: its texts and layout,
// routing by name, and the rule that keeps it open while a pass runs. Each
// window system keeps only its view.

#include <array>
#include <string>
#include <string_view>

#include "dialogs/dialogs.h"
#include "runs/runs.h"

namespace zav::app {

namespace text {
inline constexpr std::string_view kDropHere = "ここにドラッグ＆ドロップ";
// What screen readers say of the drop label beside its text: the keyboard's way in.
inline constexpr std::string_view kDropHereDescription =
    "ファイルをここにドラッグ＆ドロップするか、Ctrl+O で開きます。 / "
    "Drop a file here, or press Ctrl+O to open one.";
inline constexpr std::string_view kOpenTitle = "ファイルを開く";
inline constexpr std::string_view kPopup = "ﾎﾟｯﾌﾟｱｯﾌﾟ(&P)";
inline constexpr std::string_view kPopupAbout = "ﾊﾞｰｼﾞｮﾝ情報(&A)...";
inline constexpr std::string_view kPopupExit = "終了(&X)";
}  // namespace text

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
