#pragma once
// frmAbout: the version information dialog, with a button that starts the
// system-information tool.

#include <QDialog>
#include <QString>
#include <memory>

#include "dialogs/dialogs.h"
#include "dialogs/sysinfo.h"

class QLabel;
class QPushButton;

namespace zav::qt {

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // The lookups go to the system's registry and program start; a test gives
  // its own, which must outlive the dialog.
  explicit frmAbout(QWidget* owner, sysinfo::RegistryReader* registry = nullptr,
                    sysinfo::ProgramStarter* starter = nullptr);
  ~frmAbout() override;

  // Modal over the owner until OK, Enter, Escape or the close box.
  void Show();
  // Starts the tool or says that it is unavailable; the dialog stays open.
  void StartSysInfo();

  QLabel* picIcon() const { return picIcon_; }
  QLabel* lblTitle() const { return lblTitle_; }
  QLabel* lblVersion(int index) const { return lblVersion_[index]; }
  QLabel* lblCopyright() const { return lblCopyright_; }
  QLabel* lblDisclaimer() const { return lblDisclaimer_; }
  QPushButton* cmdOK() const { return cmdOK_; }
  QPushButton* cmdSysInfo() const { return cmdSysInfo_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The fixed colours, or under a dark palette the palette's (the dialog is
  // made for one showing: the palette it is made under is the one it shows).
  void ApplyColours();

  std::unique_ptr<sysinfo::RegistryReader> ownRegistry_;
  std::unique_ptr<sysinfo::ProgramStarter> ownStarter_;
  sysinfo::RegistryReader* registry_;
  sysinfo::ProgramStarter* starter_;
  QLabel* picIcon_;
  QLabel* lblTitle_;
  QLabel* lblVersion_[2];
  QLabel* lblCopyright_;
  QLabel* lblDisclaimer_;
  QPushButton* cmdOK_;
  QPushButton* cmdSysInfo_;
  // The layout's growth for the dialog's font (see LayoutScaleOf).
  dialogs::LayoutScale scale_;
};

}  // namespace zav::qt
