#pragma once
// The progress window as a pass sees it: records what the pass does to it,
// and presses the stop button when a test says so.

#include <functional>
#include <vector>

#include "cipher/passes.h"

namespace zav::test {

class FakeProgress : public PassHost {
 public:
  bool stop = false;
  int yields = 0;
  int stopAt = 0;  // the yield (1 = the first) during which stop is pressed; 0: never
  std::vector<int> bar;
  std::function<void(FakeProgress&)> onYield;

  bool StopCommand() const override { return stop; }
  void SetStopCommand(bool value) override { stop = value; }
  void SetProgressValue(int value) override { bar.push_back(value); }
  void Yield() override {
    if (++yields == stopAt) stop = true;
    if (onYield) onYield(*this);
  }
};

}  // namespace zav::test
