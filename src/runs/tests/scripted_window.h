#pragma once
// The window as the runs see it, for tests that need no log of its calls:
// the Save and password dialogs answer from scripts (cancelled once a
// script runs out), and the messages are kept.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "runs/runs.h"
#include "testing/fake_progress.h"

namespace zav::test {

class ScriptedWindow : public runs::RunHost {
 public:
  std::deque<runs::Path> saveAnswers;
  std::deque<std::u16string> passwords;
  std::vector<std::string> messages;

  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings&) override {
    return Next(saveAnswers);
  }
  std::optional<std::u16string> AskPassword(bool) override { return Next(passwords); }
  PassHost& ShowProgress() override {
    progress_ = FakeProgress();
    return progress_;
  }
  void UnloadProgress() override {}
  void ShowMain() override {}
  void HideMain() override {}
  void SetProcessing(bool) override {}
  void Message(std::string_view text, MessageStyle) override { messages.emplace_back(text); }
  void Yield() override {}

 private:
  template <typename T>
  static std::optional<T> Next(std::deque<T>& script) {
    if (script.empty()) return std::nullopt;
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
  }
  FakeProgress progress_;
};

}  // namespace zav::test
