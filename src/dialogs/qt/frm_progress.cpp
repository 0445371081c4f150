#include "dialogs/qt/frm_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "dialogs/qt/ui.h"
#include "dialogs/qt/window_manager.h"

namespace zav::qt {

frmProgress::frmProgress(QWidget* owner)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
  setWindowTitle(FromUtf8(dialogs::text::kProgressTitle));
  const dialogs::LayoutScale scale = LayoutScaleOf(font(), dialogs::layout::kDialogPoints);
  setFixedSize(Twips(dialogs::layout::kProgressClient, scale));

  progressBar_ = new QProgressBar(this);
  progressBar_->setGeometry(Twips(dialogs::layout::kProgressBar, scale));
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);
  // The bar has no label of its own: screen readers call it after its window.
  progressBar_->setAccessibleName(FromUtf8(dialogs::text::kProgressTitle));

  cmdStop_ = new QPushButton(FromUtf8(dialogs::text::kStop), this);
  cmdStop_->setGeometry(Twips(dialogs::layout::kProgressStop, scale));
  cmdStop_->setAutoDefault(false);
  cmdStop_->setDefault(false);
  NameButtonsForScreenReaders(this);
  connect(cmdStop_, &QPushButton::clicked, this, &frmProgress::OnStop);
  // Qt's own keys for a button differ (Enter would do nothing): the shared
  // rule decides every key that reaches the window.
  installEventFilter(this);
  cmdStop_->installEventFilter(this);
  if (owner != nullptr && owner->window()->windowHandle() != nullptr) {
    winId();
    windowHandle()->setTransientParent(owner->window()->windowHandle());
  }
}

void frmProgress::OnStop() {
  protocol_.Stop();
  hide();
}

bool frmProgress::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if (!press && event->type() != QEvent::KeyRelease) return QWidget::eventFilter(watched, event);
  dialogs::ProgressKey key = dialogs::ProgressKey::kOther;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Space:
      key = dialogs::ProgressKey::kSpace;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = dialogs::ProgressKey::kEnter;
      break;
    case Qt::Key_Escape:
      key = dialogs::ProgressKey::kEscape;
      break;
    default:
      return QWidget::eventFilter(watched, event);
  }
  if (press && dialogs::ProgressKeyStops(key, cmdStop_->hasFocus())) cmdStop_->click();
  return true;
}

void frmProgress::Load() {
  protocol_.Load();
  progressBar_->setValue(0);
  // Shown without an owner: centred on the screen.
  if (const QScreen* screen = QApplication::primaryScreen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }
}

void frmProgress::Show() {
  if (!protocol_.Loaded()) Load();
  show();
}

void frmProgress::showEvent(QShowEvent* event) {
  KeepOffTaskbar(this);
  QWidget::showEvent(event);
  cmdStop_->setFocus(Qt::OtherFocusReason);
}

bool frmProgress::QueryUnload() {
  if (protocol_.QueryUnload()) return true;
  hide();
  return false;
}

bool frmProgress::Unload() {
  if (!QueryUnload()) return false;
  hide();
  return true;
}

void frmProgress::closeEvent(QCloseEvent* event) {
  if (QueryUnload()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void frmProgress::SetProgressValue(int value) {
  // The bar paints itself at once on every visible change, and under X11 a
  // paint costs a millisecond or more: a hundred of them cost a short pass
  // as much again. The value is kept exact; the picture follows at most
  // once a frame.
  const bool paint = !sincePaint_.isValid() || sincePaint_.nsecsElapsed() >= kPaintInterval;
  progressBar_->setAttribute(Qt::WA_UpdatesDisabled, !paint);
  progressBar_->setValue(value);
  progressBar_->setAttribute(Qt::WA_UpdatesDisabled, false);
  if (paint) sincePaint_.start();
}

void frmProgress::Yield() {
  // A pass yields after every 10000 bytes, a few hundred thousand times a
  // second, and a round through the window system costs about as much as the
  // chunk itself. So posted events go every time, and the window system's
  // (clicks, closes, repaints) are fetched when a millisecond has passed
  // since the last time, far sooner than a user can tell.
  QCoreApplication::sendPostedEvents();
  if (sinceEvents_.isValid() && sinceEvents_.nsecsElapsed() < kEventInterval) return;
  QCoreApplication::processEvents();
  sinceEvents_.start();
}

}  // namespace zav::qt
