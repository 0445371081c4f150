#pragma once
// A fresh folder per test and a main window that has loaded, for the tests
// that drive zav.exe's windows.

#include <memory>

#include "app/win32/frm_main.h"
#include "dialogs/win32/tests/forms.h"

namespace zav::win32::test {

class MainWindowTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    window_ = std::make_unique<frmMain>();
    window_->onUnload = [this] { ++unloads_; };
    window_->Load();
  }
  void TearDown() override {
    window_.reset();
    FolderTest::TearDown();
  }
  HWND Main() const { return window_->hwnd(); }

  std::unique_ptr<frmMain> window_;
  int unloads_ = 0;
};

}  // namespace zav::win32::test
