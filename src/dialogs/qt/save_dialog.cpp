#include "dialogs/qt/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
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
  if (nextAnswer_) {
    const SaveDialogAnswer answer = *std::exchange(nextAnswer_, std::nullopt);
    if (answer.cancel) return false;
    FileName = answer.fileName;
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
  if (!FileName.isEmpty()) {
    const QFileInfo proposed(FileName);
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
  return true;
}

}  // namespace zav
