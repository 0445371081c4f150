#include "dialogs/qt/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zav::qt {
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

// The columns of Qt's file model.
constexpr int kName = 0, kSize = 1, kType = 2, kModified = 3;

// The file list's sizes and dates as a Japanese desktop writes them: Qt's
// model writes them in the system's locale, which may be C or English. A
// folder's type is Qt's own word for it, which its model leaves untranslated.
class JapaneseSizesAndDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files != nullptr && index.isValid()) {
      const QFileInfo info = files->fileInfo(mapToSource(index));
      const QLocale japanese(QLocale::Japanese, QLocale::Japan);
      if (index.column() == kSize && info.isFile()) return japanese.formattedDataSize(info.size());
      if (index.column() == kType && info.isDir()) {
        return QCoreApplication::translate("QFileDialog", "Folder");
      }
      if (index.column() == kModified) {
        return japanese.toString(info.lastModified(), QLocale::ShortFormat);
      }
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// The file list's columns as wide as what they show. Qt sizes them for
// English samples ("128.88 GB", "mp3Folder"), which cut the Japanese sizes,
// types and dates ("58 バイト" showed as "5…ト"). Each time a folder is
// shown, and again once it has loaded (the model reads it on a thread of its
// own), the size, type and date columns take the width of their widest
// text, and the names the rest but at least their own width, up to the one
// Qt gives them; a dialog too narrow for that grows within its screen,
// unless the user has sized it or shows the list without its details.
class ColumnsToContents : public QObject {
 public:
  ColumnsToContents(QFileDialog& dialog, QFileSystemModel& files, QTreeView& view)
      : QObject(&dialog),
        dialog_(dialog),
        files_(files),
        view_(view),
        names_(view.header()->sectionSize(kName)) {
    connect(&files, &QFileSystemModel::directoryLoaded, this, &ColumnsToContents::Fit);
    // A folder the model has read already, for the completion of a path
    // typed into the name box, say, loads no more. The list shows the new
    // folder once the dialog has given it the model's new root.
    connect(&files, &QFileSystemModel::rootPathChanged, this, [this](const QString& root) {
      QMetaObject::invokeMethod(
          this, [this, root] { Fit(root); }, Qt::QueuedConnection);
    });
  }

 private:
  void Fit(const QString& folder) {
    if (QDir::cleanPath(folder) != QDir::cleanPath(files_.rootPath())) return;
    QHeaderView* header = view_.header();
    int others = 0;
    for (const int column : {kSize, kType, kModified}) {
      if (header->isSectionHidden(column)) continue;
      view_.resizeColumnToContents(column);
      others += header->sectionSize(column);
    }
    const QAbstractItemView& items = view_;
    const int names =
        std::min(std::max(items.sizeHintForColumn(kName), header->sectionSizeHint(kName)), names_);
    // The room beside the scroll bar, which the view shows or hides only
    // once it has laid out the list.
    const QScrollBar* bar = view_.verticalScrollBar();
    const int shown = view_.viewport()->width() -
                      (bar->isVisible() || view_.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                           ? 0
                           : view_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar));
    const int room = shown + Grow(names + others - shown);
    header->resizeSection(kName, std::max(names, room - others));
  }

  // Widens the dialog by up to `by` pixels about its centre, as far as its
  // screen allows; the pixels it grew.
  int Grow(int by) {
    sizedByUser_ = sizedByUser_ || (sizedTo_ >= 0 && dialog_.width() != sizedTo_);
    const QScreen* screen = dialog_.screen();
    if (by <= 0 || sizedByUser_ || dialog_.viewMode() != QFileDialog::Detail || screen == nullptr) {
      sizedTo_ = dialog_.width();
      return 0;
    }
    const QRect work = screen->availableGeometry();
    const QRect frame = dialog_.frameGeometry();
    const int grown = std::clamp(work.width() - frame.width(), 0, by);
    // What was asked for: a window system may resize a shown window later.
    sizedTo_ = dialog_.width() + grown;
    if (grown > 0) {
      if (dialog_.isVisible()) {
        const int left =
            std::clamp(frame.left() - grown / 2, work.left(),
                       std::max(work.left(), work.right() + 1 - frame.width() - grown));
        dialog_.move(left, frame.top());
      }
      dialog_.resize(sizedTo_, dialog_.height());
    }
    return grown;
  }

  QFileDialog& dialog_;
  QFileSystemModel& files_;
  QTreeView& view_;
  const int names_;   // the names' width as Qt sets it up
  int sizedTo_ = -1;  // the dialog's width as last fitted
  bool sizedByUser_ = false;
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
  auto* files = dialog.findChild<QFileSystemModel*>();
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (files != nullptr && list != nullptr) new ColumnsToContents(dialog, *files, *list);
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

}  // namespace zav::qt
