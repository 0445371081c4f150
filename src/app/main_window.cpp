/*
 * Carries out one protect or restore run at a time for a window and settles when that window may
 * close. MainState wraps the caller's host in a GuardedHost for the length of a run, so the run's
 * questions pass through code that marks an open dialog as waiting and cancels once the run is
 * ending. The flags combine into one at-stake value, and onAtStake hears only its changes. A close
 * that has to wait for a run is reported through onEnd.
 */
#include "app/main_window.h"

#include <ostream>

#include "format/protected_file.h"
#include "platform/memory.h"

namespace zav::app {

std::string_view DropHereDescription(std::string_view language) {
  // The primary language subtag: what comes before a region, a script, an
  // encoding or a modifier, in either case.
  const std::string_view primary = language.substr(0, language.find_first_of("-_.@"));
  // "ja_JP.UTF-8" is cut to "ja" and matches; "jav" has three letters and gets English, as does an
  // empty language.
  const bool japanese = primary.size() == 2 && (primary[0] == 'j' || primary[0] == 'J') &&
                        (primary[1] == 'a' || primary[1] == 'A');
  return japanese ? text::kDropHereDescription : text::kDropHereDescriptionEnglish;
}

bool IsProtectedFileName(std::u16string_view path) {
  return format::HasProtectedFileName(path);
}

void Route(const runs::Path& path, runs::RunHost& host) {
  if (format::HasProtectedFileName(std::basic_string_view<runs::Path::value_type>(path.native()))) {
    runs::DecryptFile(path, host);
  } else {
    runs::EncryptFile(path, host);
  }
}

void MainState::SetProcessing(bool value) {
  processing_ = value;
  Changed();
}

void MainState::SetBusy(bool value) {
  busy_ = value;
  Changed();
}

void MainState::SetWaiting(bool value) {
  waiting_ = value;
  Changed();
}

bool MainState::AtStake() const {
  // A run that merely waits in a dialog is not at stake, so AskClose can end it then; processing
  // or busy still refuses.
  return processing_ || busy_ || (running_ && !waiting_ && !ending_);
}

void MainState::Changed() {
  const bool atStake = AtStake();
  // The new value is stored before the callback, so a callback that comes back here does not
  // report it twice.
  if (atStake == atStake_) return;
  atStake_ = atStake;
  if (onAtStake) onAtStake(atStake);
}

MainState::Close MainState::AskClose() {
  if (AtStake()) return Close::kRefused;
  if (!running_) return Close::kNow;
  ending_ = true;
  Changed();
  return Close::kAfterRun;
}

MainState::Close MainState::WindowDestroyed() {
  gone_ = true;
  return running_ ? Close::kAfterRun : Close::kNow;
}

bool MainState::Route(const runs::Path& path, runs::RunHost& host) {
  return Run(host, [&](runs::RunHost& guarded) { app::Route(path, guarded); });
}

bool MainState::Run(runs::RunHost& host, const std::function<void(runs::RunHost&)>& run) {
  // A dialog may let further events in; a second run started from one is turned away before any
  // flag changes.
  if (running_) return false;
  bool end = false;
  {
    // Cleared however the run ends.
    struct Span {
      MainState& state;
      bool& end;
      Span(MainState& s, bool& e) : state(s), end(e) {
        state.running_ = true;
        state.Changed();
      }
      ~Span() {
        // Read before the next line clears ending_, or the postponed close would be lost.
        end = state.ending_ || state.gone_;
        state.running_ = state.waiting_ = state.ending_ = false;
        state.Changed();
      }
      Span(const Span&) = delete;
      Span& operator=(const Span&) = delete;
    } span(*this, end);
    GuardedHost guarded(*this, host);
    run(guarded);
  }
  // Called after the block, when running_ is already false, so an AskClose from the callback no
  // longer waits for this run.
  if (end && onEnd) onEnd();
  return true;
}

template <typename Show>
auto GuardedHost::Wait(Show show) {
  struct Span {
    MainState& state;
    explicit Span(MainState& s) : state(s) { state.SetWaiting(true); }
    ~Span() { state.SetWaiting(false); }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
  } span(state_);
  return show();
}

// An answer that comes once the run is ending counts as cancelled too.
std::optional<runs::Path> GuardedHost::AskSaveTarget(const runs::SaveSettings& settings) {
  if (state_.Ending()) return std::nullopt;
  std::optional<runs::Path> target = Wait([&] { return view_.AskSaveTarget(settings); });
  // Asked again because the close may have come while the dialog was open.
  if (state_.Ending()) return std::nullopt;
  return target;
}

std::optional<std::u16string> GuardedHost::AskPassword(bool confirm) {
  if (state_.Ending()) return std::nullopt;
  std::optional<std::u16string> password = Wait([&] { return view_.AskPassword(confirm); });
  if (state_.Ending() && password) {
    // The discarded password is wiped first, since the caller never receives it to do so.
    platform::Wipe(*password);
    return std::nullopt;
  }
  return password;
}

void GuardedHost::Message(std::string_view text, MessageStyle style) {
  if (state_.Ending()) return;
  Wait([&] { view_.Message(text, style); });
}

void GuardedHost::SetProcessing(bool processing) {
  state_.SetProcessing(processing);
  view_.SetProcessing(processing);
}

void GuardedHost::SetBusy(bool busy) {
  state_.SetBusy(busy);
  view_.SetBusy(busy);
}

std::string OpenFilter() {
  return std::string(runs::text::kAllFilter) + "|" + std::string(runs::text::kZavFilter);
}

bool RunPopupCommand(int id, MainView& view) {
  if (id == static_cast<int>(PopupCommand::kNone)) return false;
  for (const PopupItem& item : kPopupItems) {
    // An item without an action is passed over, so its id ends in false.
    if (static_cast<int>(item.command) != id || item.action == nullptr) continue;
    (view.*item.action)();
    return true;
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, MainState::Close value) {
  switch (value) {
    case MainState::Close::kRefused:
      return out << "MainState::Close::kRefused";
    case MainState::Close::kNow:
      return out << "MainState::Close::kNow";
    case MainState::Close::kAfterRun:
      return out << "MainState::Close::kAfterRun";
  }
  return out << "MainState::Close(" << static_cast<int>(value) << ")";
}

}  // namespace zav::app
