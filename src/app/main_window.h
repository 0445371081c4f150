#pragma once
// What the main window does in every window system: its texts and layout,
// routing by name, and the guard that keeps a run single and the program
// open until the run has returned. Each window system keeps only its view.

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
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

// The popup's commands. Each item keeps its id wherever it stands, so that a
// new row changes no other; none for a separator.
enum class PopupCommand : int { kNone = 0, kAbout = 200, kExit = 201 };

// When an item can be chosen: always, or only while no run is under way
// (MainState::Running).
enum class EnabledWhen { kAlways, kIdle };

// One item of the popup menu: its control name, its command, its caption
// ("-" draws a separator line), whether it is shown, when it is enabled, and
// what it does.
struct PopupItem {
  std::string_view name;
  PopupCommand command;
  std::string_view caption;
  bool visible;
  EnabledWhen enabledWhen;
  void (MainView::*action)();  // none for a separator
  constexpr bool Separator() const { return caption == "-"; }
  constexpr bool Enabled(bool running) const {
    return enabledWhen == EnabledWhen::kAlways || !running;
  }
};

// The popup, top to bottom. Both views build their menus from this table
// and dispatch by each item's command id.
inline constexpr std::array<PopupItem, 4> kPopupItems{{
    {"mnuPopupAbout", PopupCommand::kAbout, text::kPopupAbout, true, EnabledWhen::kAlways,
     &MainView::ShowAbout},
    {"mnuPopupBar", PopupCommand::kNone, "-", true, EnabledWhen::kAlways, nullptr},
    {"mnuPopupBar2", PopupCommand::kNone, "-", false, EnabledWhen::kAlways, nullptr},
    {"mnuPopupExit", PopupCommand::kExit, text::kPopupExit, true, EnabledWhen::kAlways,
     &MainView::RequestClose},
}};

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

// The guard of the runs. From the moment a file is routed until its run has
// returned, every other start of a run is ignored. A close of the program
// (the main window's close box or Exit, a quit, a logout or shutdown) is
// refused while data is at stake: while a whole file is read or written,
// while the pass runs, and in the instants between the run's steps, all of
// which handle window messages. While one of the run's dialogs or message
// boxes waits for the user nothing is at stake, and the close goes through:
// the waiting dialogs count as cancelled, every later question of the run is
// answered so and none of its messages is shown, so that the run returns
// having written nothing more, and then the program ends. Processing, true
// while a run's buffer pass is under way, lies within the span at stake.
// Nothing is shown for a refusal.
//
// A main window that another program destroys ends the program too: at once
// when idle, else once the run has returned, which goes on without it to its
// end (its dialogs and messages then owned by no window).
class MainState {
 public:
  // What becomes of a close of the program.
  enum class Close {
    kRefused,   // data is at stake: nothing happens
    kNow,       // no run: the program ends now
    kAfterRun,  // the run that waits is ending, and the program ends after it
  };

  bool Processing() const { return processing_; }
  void SetProcessing(bool value);
  // A whole file is being read or written.
  void SetBusy(bool value);
  // True from the moment a file is routed until its run has returned.
  bool Running() const { return running_; }
  // A dialog or message box of the run waits for the user.
  bool Waiting() const { return waiting_; }
  // A close of the program now would lose or cut short what a run does.
  bool AtStake() const;
  // Whether the program may close now, whatever asks.
  bool QueryUnload() const { return !AtStake(); }

  // A close of the program, whatever asks; when the answer is kAfterRun the
  // view closes the dialogs that wait.
  Close AskClose();
  // The run is ending: its questions are answered as cancelled, its
  // messages not shown.
  bool Ending() const { return ending_; }
  // The main window has been destroyed by another program: kNow when idle,
  // else kAfterRun, and the run goes on.
  Close WindowDestroyed();
  bool WindowGone() const { return gone_; }

  // Routes the path into its run unless one is under way; false when the
  // request was ignored.
  bool Route(const runs::Path& path, runs::RunHost& host);
  // Any other start of a run: `run` runs under the guard, given `host` as the
  // guard sees it, or not at all.
  bool Run(runs::RunHost& host, const std::function<void(runs::RunHost&)>& run);

  // Told whenever AtStake changes, for the holds a view keeps meanwhile (the
  // desktop's logout inhibitor, the reason shown for a held shutdown).
  std::function<void(bool atStake)> onAtStake;
  // Told once a run has returned after which the program is to end: a close
  // went through while it waited, or the window was destroyed meanwhile.
  std::function<void()> onEnd;

 private:
  friend class GuardedHost;
  void SetWaiting(bool value);
  // Tells onAtStake of a change.
  void Changed();

  bool processing_ = false;
  bool busy_ = false;
  bool running_ = false;
  bool waiting_ = false;
  bool ending_ = false;
  bool gone_ = false;
  bool atStake_ = false;  // as onAtStake was last told
};

// Its name, as test failures print it.
std::ostream& operator<<(std::ostream& out, MainState::Close value);

// The view's host as a run under the guard sees it: it tells the guard when
// a dialog or message box waits and when a whole file is read or written,
// and once the run is ending it answers every question as cancelled and
// shows no message.
class GuardedHost : public runs::RunHost {
 public:
  GuardedHost(MainState& state, runs::RunHost& view) : state_(state), view_(view) {}

  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings& settings) override;
  std::optional<std::u16string> AskPassword(bool confirm) override;
  void Message(std::string_view text, MessageStyle style) override;
  PassHost& ShowProgress() override { return view_.ShowProgress(); }
  void UnloadProgress() override { view_.UnloadProgress(); }
  void ShowMain() override { view_.ShowMain(); }
  void HideMain() override { view_.HideMain(); }
  void SetProcessing(bool processing) override;
  void SetBusy(bool busy) override;
  void Yield() override { view_.Yield(); }

 private:
  // Marks the span of one dialog that waits for the user.
  template <typename Show>
  auto Wait(Show show);

  MainState& state_;
  runs::RunHost& view_;
};

}  // namespace zav::app
