#include "dialogs/qt/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <filesystem>
#include <system_error>

namespace zav {
namespace {

std::string Bytes(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

// The bytes of the name chosen, given the proposal as shown and as bytes.
std::string ChosenBytes(const QString& chosen, const QString& shown, const std::string& proposal) {
  if (chosen == shown) return proposal;
  const QFileInfo chosenInfo(chosen);
  if (chosenInfo.absolutePath() == QFileInfo(shown).absolutePath()) {
    return (std::filesystem::path(proposal).parent_path() / Bytes(chosenInfo.fileName())).native();
  }
  return Bytes(chosen);
}

// Qt's own file dialog accepts a name in a folder that does not exist; this
// one refuses it, as the path-must-exist flag asks. The folder is looked for
// by its bytes, which Qt cannot name where they are not UTF-8.
class ExistingFolderFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  bool pathMustExist = false;
  QString shown;
  std::string proposal;

  void accept() override {
    const QStringList files = selectedFiles();
    if (pathMustExist && !files.isEmpty()) {
      const QFileInfo info(files.first());
      const std::filesystem::path folder =
          std::filesystem::path(ChosenBytes(files.first(), shown, proposal)).parent_path();
      std::error_code error;
      if (!info.isDir() && !std::filesystem::is_directory(folder, error)) {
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

// The file list's sizes and dates as a Japanese desktop writes them: Qt's
// model writes them in the system's locale, which may be C or English.
class JapaneseSizesAndDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files != nullptr && index.isValid()) {
      const QFileInfo info = files->fileInfo(mapToSource(index));
      const QLocale japanese(QLocale::Japanese, QLocale::Japan);
      if (index.column() == kSize && info.isFile()) return japanese.formattedDataSize(info.size());
      if (index.column() == kModified) {
        return japanese.toString(info.lastModified(), QLocale::ShortFormat);
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  static constexpr int kSize = 1, kModified = 3;  // the columns of Qt's file model
};

// "[zZ][aA][vV]" for "zav": a pattern that matches its letters in any case.
QString AnyCase(const QString& pattern) {
  QString any;
  for (const QChar c : pattern) {
    if (c.toLower() != c.toUpper()) {
      any += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      any += c;
    }
  }
  return any;
}

}  // namespace

QStringList FileDialogNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern == QLatin1String("*.*") ? QStringLiteral("*") : AnyCase(pattern);
    }
    // Qt takes the patterns from the last parentheses and, with the details
    // hidden, shows what comes before them: the description as given.
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

void PrepareFileDialog(QFileDialog& dialog, const QString& filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = FileDialogNameFilters(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setProxyModel(new JapaneseSizesAndDates(&dialog));
  // The side panel is sized for the English names of its places; the
  // Japanese ones ("コンピューター") are wider and were cut off. The names,
  // the panel's frame, and a scroll bar should the places not fit.
  if (auto* panel = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
    panel->setMinimumWidth(panel->sizeHintForColumn(0) + 2 * panel->frameWidth() +
                           panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  }
}

bool SaveDialog::ShowSave(QWidget* owner) {
  lastSettings_ = static_cast<const SaveDialogSettings&>(*this);
  const QString shown = FileName;
  const std::string proposal = FileNameBytes.empty() ? Bytes(FileName) : FileNameBytes;
  if (nextAnswer_) {
    const SaveDialogAnswer answer = *std::exchange(nextAnswer_, std::nullopt);
    if (answer.cancel) return false;
    FileName = answer.fileName;
    FileNameBytes = ChosenBytes(FileName, shown, proposal);
    return true;
  }

  ExistingFolderFileDialog dialog(owner, DialogTitle);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog (see PrepareFileDialog): a native one would also skip
  // the folder check above.
  PrepareFileDialog(dialog, Filter);
  dialog.setDefaultSuffix(DefaultExt);
  if (!(Flags & kOfnOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.pathMustExist = (Flags & kOfnPathMustExist) != 0;
  dialog.shown = shown;
  dialog.proposal = proposal;
  if (!FileName.isEmpty()) {
    const QFileInfo proposed(FileName);
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
  FileNameBytes = ChosenBytes(FileName, shown, proposal);
  return true;
}

}  // namespace zav
