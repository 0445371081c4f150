/*
 * Shows a small fixed-size window that takes dropped files and offers a popup menu on right click.
 * A path from the command line or a drop goes to Route, which chooses by the name's ending. Frame
 * and label cover most of the window, so their events are filtered into the same SurfaceEvent
 * handler that serves the window itself. Closing is refused while processing_ is set.
 */
#include "app/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "app/main_module.h"
#include "dialogs/frm_about.h"
#include "dialogs/message_box.h"
#include "dialogs/ui.h"

namespace zav {

// With CustomizeWindowHint only the hints listed here apply, so there is no maximize button on a
// window whose size is fixed.
frmMain::frmMain()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  setWindowTitle(kAppTitle);
  setWindowIcon(ApplicationIcon());
  setFixedSize(Twips(2895), Twips(810));
  setAcceptDrops(true);

  fraDnD_ = new QGroupBox(this);
  fraDnD_->setGeometry(Twips(120), 0, Twips(2655), Twips(735));
  fraDnD_->setAcceptDrops(true);
  lblDnD_ = new QLabel(QStringLiteral("ここにドラッグ＆ドロップ"), fraDnD_);
  lblDnD_->setGeometry(Twips(120), Twips(240), Twips(2415), Twips(255));
  lblDnD_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblDnD_->setFont(JapaneseFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25));
  lblDnD_->setAcceptDrops(true);
  FitTextToWidth(lblDnD_);
  for (QWidget* surface : {static_cast<QWidget*>(fraDnD_), static_cast<QWidget*>(lblDnD_)}) {
    surface->installEventFilter(this);
  }

  // The window's only menu is invisible: no menu bar, just this popup.
  mnuPopup_ = new QMenu(QStringLiteral("ﾎﾟｯﾌﾟｱｯﾌﾟ(&P)"), this);
  mnuPopupAbout_ = mnuPopup_->addAction(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
  mnuPopupBar_ = mnuPopup_->addSeparator();
  mnuPopupBar2_ = mnuPopup_->addSeparator();
  mnuPopupBar2_->setVisible(false);
  mnuPopupExit_ = mnuPopup_->addAction(QStringLiteral("終了(&X)"));
  connect(mnuPopupAbout_, &QAction::triggered, this, &frmMain::ShowAbout);
  connect(mnuPopupExit_, &QAction::triggered, this, &QWidget::close);

  // Without a screen the position is left to the window system.
  if (const QScreen* screen = QApplication::primaryScreen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }
}

void frmMain::Load() {
  processing_ = false;
  show();
  // On screen before any run begins.
  QCoreApplication::processEvents();
  if (!MainModule::strCommandPath.isEmpty()) Route(MainModule::strCommandPath);
}

// right(4) yields the whole string when it is shorter, so short names need no check. "A.ZAV"
// matches, "a.zav.txt" does not.
bool frmMain::IsProtectedFileName(const QString& path) {
  return path.right(4).toLower() == QStringLiteral(".zav");
}

void frmMain::Route(const QString& path) {
  if (IsProtectedFileName(path)) {
    DecryptFile(path);
  } else {
    EncryptFile(path);
  }
}

void frmMain::EncryptFile(const QString& path) {
  MsgBox(this, QStringLiteral("暗号化はまだ使用できません。\n%1").arg(path), kMsgExclamation);
}

void frmMain::DecryptFile(const QString& path) {
  MsgBox(this, QStringLiteral("復号はまだ使用できません。\n%1").arg(path), kMsgExclamation);
}

QStringList frmMain::DroppedFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  QStringList files;
  for (const QUrl& url : data->urls()) {
    // A list with anything but local files is not a file list.
    if (!url.isLocalFile()) return {};
    files << url.toLocalFile();
  }
  return files;
}

void frmMain::ShowAbout() {
  frmAbout about(this);
  about.exec();
}

// Returns true when the event is used up here; false hands it on to Qt's own handling.
bool frmMain::SurfaceEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so this cast fits both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // The same test decides the drop below, so the cursor shown during the drag agrees with what
      // a drop will do.
      if (DroppedFiles(drag->mimeData()).isEmpty()) {
        drag->setDropAction(Qt::IgnoreAction);
        drag->ignore();
      } else {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList files = DroppedFiles(drop->mimeData());
      if (files.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // The run starts once the drag source has been told the drop is done,
      // so that the file manager is not held up for the whole run.
      const QString first = files.first();
      // The path is captured by copy because the event and its data are gone when the timer fires.
      // Passing this as context drops the call if the window is destroyed first. Of several
      // dropped files only the first is routed.
      QTimer::singleShot(0, this, [this, first] { Route(first); });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // popup() returns at once, unlike exec(), so the handler does not wait for a choice.
      if (mouse->button() == Qt::RightButton) mnuPopup_->popup(mouse->globalPosition().toPoint());
      return true;
    }
    default:
      return false;
  }
}

bool frmMain::event(QEvent* event) {
  if (SurfaceEvent(event)) return true;
  return QWidget::event(event);
}

// Handles what lands on the frame or label; event() covers the window's own bare area.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fraDnD_ || watched == lblDnD_) {
    if (SurfaceEvent(event)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Unloaded is emitted only for an accepted close, so a listener never hears of a refused one.
void frmMain::closeEvent(QCloseEvent* event) {
  if (processing_) {
    event->ignore();
    return;
  }
  event->accept();
  emit Unloaded();
}

}  // namespace zav
