#pragma once
// frmPassword: asks for the password of one run, once (plain mode) or twice
// (confirmation mode). Hides itself on OK and Cancel so that the caller can
// read the result; every use starts from a fresh dialog.

#include <QDialog>
#include <QString>

#include "dialogs/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zav::qt {

class frmPassword : public QDialog {
  Q_OBJECT

 public:
  explicit frmPassword(QWidget* owner);

  // Set by the caller before FormSetting: confirmation mode (typed twice)
  // when true, plain mode otherwise.
  bool SaveMode = false;
  // Applies SaveMode to the confirmation box: enabled and with the window
  // background in confirmation mode, disabled on the button face otherwise.
  void FormSetting();
  // Modal over the owner; returns once OK accepted, Cancel or the close box.
  void Show();

  bool Succeeded() const { return succeeded_; }
  const QString& strPassword() const { return strPassword_; }

  QLabel* lblLabels(int index) const { return lblLabels_[index]; }
  QLineEdit* txtPassword() const { return txtPassword_; }
  QLineEdit* txtPassword2() const { return txtPassword2_; }
  QPushButton* cmdOK() const { return cmdOK_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }

  // The title-bar close and Escape arrive here: both count as Cancel.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnOK();
  void OnCancel();

  bool succeeded_ = false;
  QString strPassword_;
  QLabel* lblLabels_[2];
  QLineEdit* txtPassword_;
  QLineEdit* txtPassword2_;
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
};

}  // namespace zav::qt
