#include "app/main_window.h"

#include "format/protected_file.h"

namespace zav::app {

std::string_view DropHereDescription(std::string_view language) {
  // The primary language subtag: what comes before a region, a script, an
  // encoding or a modifier, in either case.
  const std::string_view primary = language.substr(0, language.find_first_of("-_.@"));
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

bool MainState::Route(const runs::Path& path, runs::RunHost& host) {
  return Run([&] { app::Route(path, host); });
}

bool MainState::Run(const std::function<void()>& run) {
  if (running_) return false;
  // Cleared however the run ends.
  struct Span {
    MainState& state;
    explicit Span(MainState& s) : state(s) {
      state.running_ = true;
      if (state.onRunning) state.onRunning(true);
    }
    ~Span() {
      state.running_ = false;
      if (state.onRunning) state.onRunning(false);
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
  } span(*this);
  run();
  return true;
}

std::string OpenFilter() {
  return std::string(runs::text::kAllFilter) + "|" + std::string(runs::text::kZavFilter);
}

bool RunPopupCommand(int id, MainView& view) {
  const int index = id - kPopupFirstId;
  if (index < 0 || index >= static_cast<int>(kPopupItems.size())) return false;
  const PopupItem& item = kPopupItems[static_cast<std::size_t>(index)];
  if (item.action == nullptr) return false;
  (view.*item.action)();
  return true;
}

}  // namespace zav::app
