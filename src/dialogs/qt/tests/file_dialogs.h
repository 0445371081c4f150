#pragma once
// What the tests of the file dialogs share: a folder of files as a Japanese
// user keeps them, and whether a dialog's list shows each of them whole.

#include <QAbstractItemDelegate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace zav::qt::test {

// Files with Japanese names of several types, from bytes to a hundred
// megabytes (sparse, so cheap), one of them dated with two-digit months,
// days and hours, the widest dates there are, and a folder; by default more
// of them than the list shows at once.
class JapaneseFolder {
 public:
  struct File {
    const char* name;  // UTF-8
    qint64 size;
    QByteArray head;          // what the file starts with, which may tell its type
    QDateTime modified = {};  // invalid: now
  };

  JapaneseFolder()
      : JapaneseFolder(
            {{"報告書.pdf", 58, "%PDF-1.4\n"},
             {"議事録.txt", 1536, "議事録\n", QDateTime(QDate(2024, 12, 28), QTime(20, 48))},
             {"発表資料.pptx", 123456789, "PK\x03\x04"},
             {"予算.xlsx", 4100, "PK\x03\x04"},
             {"保護済み.zav", 300, "\x01"}},
            {"資料"}) {
    for (int i = 1; i <= 30; ++i) {
      Add(QStringLiteral("写真%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
          {"", 2 << 20, "\xFF\xD8\xFF\xE0"});
    }
    names_.sort();
  }

  JapaneseFolder(std::initializer_list<File> files, std::initializer_list<const char*> folders) {
    for (const File& file : files) Add(QString::fromUtf8(file.name), file);
    for (const char* folder : folders) {
      const QString name = QString::fromUtf8(folder);
      if (!QDir(path()).mkdir(name)) qFatal("cannot make %s", qPrintable(name));
      names_ << name;
    }
    names_.sort();
  }

  QString path() const { return temp_.path(); }
  // The names of its files and folders, sorted.
  const QStringList& names() const { return names_; }

 private:
  void Add(const QString& name, const File& f) {
    QFile file(QDir(path()).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(f.head) != f.head.size() ||
        !file.resize(f.size) ||
        (f.modified.isValid() &&
         !(file.flush() && file.setFileTime(f.modified, QFileDevice::FileModificationTime)))) {
      qFatal("cannot make %s", qPrintable(file.fileName()));
    }
    names_ << name;
  }

  QTemporaryDir temp_;
  QStringList names_;
};

inline const QLocale kJapanese(QLocale::Japanese, QLocale::Japan);

// The default locale for as long as this lives: Qt names the types of files
// in its language, as the desktop's file types have them.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(saved_); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  QLocale saved_;
};

// A cell of the view as the view paints it, but never selected, into
// picture within `room`; the picture keeps its transparency but for the
// cell's ink.
inline void PaintCell(QTreeView* view, const QModelIndex& index, QImage& picture, QRect room) {
  QStyleOptionViewItem option;
  // As the view sets it up for its items.
  option.initFrom(view->viewport());
  option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected);
  option.font = view->font();
  option.fontMetrics = QFontMetrics(option.font);
  const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
  option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
  option.decorationPosition = QStyleOptionViewItem::Left;
  option.decorationAlignment = Qt::AlignCenter;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  option.textElideMode = view->textElideMode();
  option.widget = view;
  option.rect = room;
  QPainter painter(&picture);
  view->itemDelegateForIndex(index)->paint(&painter, option, index);
}

// The cells of a file dialog's list whose text does not show whole, each as
// "text (column): why", and the column labels that do not: a cell whose
// text its width cuts or elides, or that lies out of sight beside the list.
// Empty when the list shows everything whole, as drawn: each cell is painted
// once at its width and once with room to spare, which must be the same
// picture.
inline QStringList CutCells(QFileDialog* dialog) {
  auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  QStringList cut;
  QHeaderView* header = view->header();
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  const QRect sight = view->viewport()->rect();
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    const QString label = model->headerData(column, Qt::Horizontal).toString();
    if (header->sectionSize(column) < header->sectionSizeHint(column)) {
      cut << QStringLiteral("%1: label needs %2, has %3")
                 .arg(label)
                 .arg(header->sectionSizeHint(column))
                 .arg(header->sectionSize(column));
    }
    for (int row = 0; row < model->rowCount(root); ++row) {
      const QModelIndex index = model->index(row, column, root);
      const QString text = index.data().toString();
      const QRect cell = view->visualRect(index);
      if (text.isEmpty() || cell.isEmpty()) continue;
      const QString where = QStringLiteral("%1 (%2): ").arg(text, label);
      if (cell.left() < sight.left() || cell.right() > sight.right()) {
        cut << where + QStringLiteral("out of sight, at %1 to %2 of %3")
                           .arg(cell.left())
                           .arg(cell.right())
                           .arg(sight.width());
        continue;
      }
      // The cell at its width, `at`, and with as much room again on the
      // side its text runs to, which must draw the same within `at` and no
      // ink beside it.
      const int spare = cell.width();
      const QRect at(spare, 0, cell.width(), cell.height());
      const QVariant aligned = index.data(Qt::TextAlignmentRole);
      const Qt::Alignment align = QStyle::visualAlignment(
          view->layoutDirection(),
          aligned.isValid() ? Qt::Alignment(aligned.toInt()) : Qt::Alignment(Qt::AlignLeft));
      QRect room = at;
      if (align & Qt::AlignRight) {
        room.setLeft(0);
      } else if (align & Qt::AlignHCenter) {
        room.adjust(-spare, 0, spare, 0);
      } else {
        room.setRight(at.right() + spare);
      }
      QImage asShown(3 * spare, cell.height(), QImage::Format_ARGB32_Premultiplied);
      asShown.fill(Qt::transparent);
      QImage whole = asShown;
      PaintCell(view, index, asShown, at);
      PaintCell(view, index, whole, room);
      int outside = 0, differing = 0;
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          if (!at.contains(x, y)) {
            outside += qAlpha(whole.pixel(x, y)) >= 128 ? 1 : 0;
          } else if (whole.pixel(x, y) != asShown.pixel(x, y)) {
            ++differing;
          }
        }
      }
      if (outside > 0 || differing > 0) {
        cut << where + QStringLiteral("%1 pixels of ink beyond its %2 pixels, %3 drawn otherwise")
                           .arg(outside)
                           .arg(cell.width())
                           .arg(differing);
      }
    }
  }
  return cut;
}

// The texts of a column of a file dialog's list (the names by default), sorted.
inline QStringList Listed(QFileDialog* dialog, int column = 0) {
  auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  const QModelIndex root = view->rootIndex();
  QStringList texts;
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    texts << view->model()->index(row, column, root).data().toString();
  }
  texts.sort();
  return texts;
}

// What a file dialog's list showed: its names, and the cells it cut.
struct Shown {
  QStringList names;
  QStringList cut;
};

// Waits until the dialog lists `names` and shows every cell whole, as it
// does once its model has read the folder on a thread of its own; what it
// showed by then.
inline Shown WaitUntilWhole(QFileDialog* dialog, const QStringList& names) {
  Shown shown;
  (void)QTest::qWaitFor(
      [&] {
        shown = {Listed(dialog), CutCells(dialog)};
        return shown.names == names && shown.cut.isEmpty();
      },
      10000);
  return shown;
}

}  // namespace zav::qt::test
