#include "dialogs/qt/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QStyle>

namespace zav {
namespace {

// Qt's own file dialog accepts a name in a folder that does not exist; this
// one refuses it, as the path-must-exist flag asks.
class ExistingFolderFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  bool pathMustExist = false;

  void accept() override {
    const QStringList files = selectedFiles();
    if (pathMustExist && !files.isEmpty()) {
      const QFileInfo info(files.first());
      if (!info.isDir() && !info.absoluteDir().exists()) {
        QMessageBox::warning(
            this, windowTitle(),
            QCoreApplication::translate(
                "QFileDialog",
                "%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                .arg(QDir::toNativeSeparators(info.absolutePath())));
        return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

// The side panel is sized for the English names of its places; the Japanese
// ones ("コンピューター") are wider and were cut off.
void FitSidePanel(QFileDialog& dialog) {
  auto* panel = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  if (panel == nullptr) return;
  // The names, the panel's frame, and a scroll bar should the places not fit.
  panel->setMinimumWidth(panel->sizeHintForColumn(0) + 2 * panel->frameWidth() +
                         panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

QString SaveDialog::QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses; most descriptions show them already.
    filters << (description.contains(QLatin1Char('(') + patterns + QLatin1Char(')'))
                    ? description
                    : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

bool SaveDialog::ShowSave(QWidget* owner) {
  lastSettings_ = static_cast<const SaveDialogSettings&>(*this);
  if (nextAnswer_) {
    const SaveDialogAnswer answer = *std::exchange(nextAnswer_, std::nullopt);
    if (answer.cancel) return false;
    FileName = answer.fileName;
    return true;
  }

  ExistingFolderFileDialog dialog(owner, DialogTitle);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog, also where the desktop offers its native one: that one
  // would follow the system's language, not ours, and skip the folder check
  // above.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDefaultSuffix(DefaultExt);
  if (!(Flags & kOfnOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.pathMustExist = (Flags & kOfnPathMustExist) != 0;
  const QString filters = QtNameFilters(Filter);
  if (!filters.isEmpty()) dialog.setNameFilter(filters);
  if (!FileName.isEmpty()) {
    const QFileInfo proposed(FileName);
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());
  }
  FitSidePanel(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
  return true;
}

}  // namespace zav
