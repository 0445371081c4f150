#pragma once
// frmAbout: the version information dialog, with a button that starts the
// system-information tool.

#include <memory>

#include "dialogs/sysinfo.h"
#include "dialogs/win32/window.h"

namespace zav::win32 {

class frmAbout : public Window {
 public:
  static constexpr wchar_t kClassName[] = L"ZAV.frmAbout";
  static constexpr int kOK = IDOK;  // both Enter and Escape close the dialog
  static constexpr int kSysInfo = 100;
  static constexpr int kTitle = 101, kVersion = 102, kFormat = 103, kCopyright = 104,
                       kDisclaimer = 105;

  // The lookups go to the system's registry and program start; a test gives
  // its own, which must outlive the dialog.
  explicit frmAbout(HWND owner, sysinfo::RegistryReader* registry = nullptr,
                    sysinfo::ProgramStarter* starter = nullptr);
  ~frmAbout() override;

  // Modal over the owner until OK, Enter, Escape or the close box.
  void Show();
  // Starts the tool or says that it is unavailable; the dialog stays open.
  void StartSysInfo();

 protected:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  int LeadWidth(int id) const;
  void DrawVersion(const DRAWITEMSTRUCT& item) const;

  HWND owner_;
  std::unique_ptr<sysinfo::RegistryReader> ownRegistry_;
  std::unique_ptr<sysinfo::ProgramStarter> ownStarter_;
  sysinfo::RegistryReader* registry_;
  sysinfo::ProgramStarter* starter_;
};

}  // namespace zav::win32
