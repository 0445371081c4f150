/*
 * Shows a bar and a stop button, and passes each close, by the user or through Unload, to
 * protocol_ for a decision. A refused close only hides the window: it stays loaded with the stop
 * flag set until a later request succeeds.
 */
#include "dialogs/frm_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "dialogs/ui.h"

namespace zav {

frmProgress::frmProgress()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
  setWindowTitle(FromUtf8(dialogs::text::kProgressTitle));
  setFixedSize(Twips(dialogs::layout::kProgressClient));

  progressBar_ = new QProgressBar(this);
  progressBar_->setGeometry(Twips(dialogs::layout::kProgressBar));
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);

  cmdStop_ = new QPushButton(FromUtf8(dialogs::text::kStop), this);
  cmdStop_->setGeometry(Twips(dialogs::layout::kProgressStop));
  cmdStop_->setAutoDefault(false);
  cmdStop_->setDefault(false);
  connect(cmdStop_, &QPushButton::clicked, this, [this] {
    protocol_.Stop();
    hide();
  });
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
  // A repeated Show keeps the bar's value and a pending stop, both of which Load would reset.
  if (!protocol_.Loaded()) Load();
  show();
}

bool frmProgress::QueryUnload() {
  if (protocol_.QueryUnload()) return true;
  hide();
  return false;
}

bool frmProgress::Unload() {
  // A refusal has already hidden the window, so false means hidden but still loaded.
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
  progressBar_->setValue(value);
}

void frmProgress::Yield() {
  // Handles waiting events, so that a click on the stop button gets through during long work on
  // this thread. The click handler and closeEvent can therefore run inside this call.
  QCoreApplication::processEvents();
}

}  // namespace zav
