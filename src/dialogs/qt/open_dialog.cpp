#include "dialogs/qt/open_dialog.h"

#include <QDir>
#include <QFileDialog>

#include "dialogs/qt/save_dialog.h"

namespace zav::qt {

bool OpenDialog::ShowOpen(QWidget* owner) {
  QFileDialog dialog(owner, DialogTitle);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  PrepareFileDialog(dialog, Filter);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
  return true;
}

}  // namespace zav::qt
