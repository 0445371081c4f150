#pragma once
// frmPassword: asks for the password of one run, once (plain mode) or twice
// (confirmation mode). Hides itself on OK and Cancel so that the caller can
// read the result; every use starts from a fresh dialog.

#include <string>

#include "dialogs/win32/window.h"

namespace zav::win32 {

class frmPassword : public Window {
 public:
  static constexpr wchar_t kClassName[] = L"ZAV.frmPassword";
  static constexpr int kOK = IDOK, kCancel = IDCANCEL;  // Enter and Escape press them
  static constexpr int kPassword = 101, kConfirmation = 102;

  explicit frmPassword(HWND owner);

  // Set by the caller before FormSetting: confirmation mode (typed twice)
  // when true, plain mode otherwise.
  bool SaveMode = false;
  // Applies SaveMode to the confirmation box: enabled on the window background
  // (system colour 5) in confirmation mode, disabled on the button face
  // (system colour 15) otherwise.
  void FormSetting();
  // Modal over the owner; returns once OK accepted, Cancel or the close box.
  void Show();

  bool Succeeded() const { return succeeded_; }
  const std::wstring& strPassword() const { return strPassword_; }

  HWND txtPassword() const { return txtPassword_; }
  HWND txtPassword2() const { return txtPassword2_; }

 protected:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnOK();

  HWND owner_;
  bool succeeded_ = false;
  std::wstring strPassword_;
  HWND txtPassword_ = nullptr;
  HWND txtPassword2_ = nullptr;
};

}  // namespace zav::win32
