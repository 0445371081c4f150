#include "app/qt/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QSysInfo>
#include <QTimer>
#include <QWindow>

#include "app/main_window.h"
#include "app/qt/logout_inhibitor.h"
#include "app/qt/main_module.h"
#include "app/qt/run_host.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/open_dialog.h"
#include "dialogs/qt/ui.h"
#include "runs/runs.h"

#ifdef ZAV_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace zav::qt {

namespace {

// The drop label, which holds the window's focus, marks it as the style
// marks a focused control: with the style's focus frame, which most styles
// show once the keyboard has been used in the window (Qt's
// WA_KeyboardFocusChange, which frmMain sets on the first key) and some
// whenever the control has the focus.
class DropLabel : public OneLineLabel {
 public:
  using OneLineLabel::OneLineLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    OneLineLabel::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
};

}  // namespace

frmMain::frmMain()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  setWindowTitle(kAppTitle);
  setWindowIcon(ApplicationIcon());
  setFixedSize(Twips(app::layout::kMainClient));
  setAcceptDrops(true);

  fraDnD_ = new QGroupBox(this);
  fraDnD_->setGeometry(Twips(app::layout::kFrame));
  fraDnD_->setAcceptDrops(true);
  lblDnD_ = new DropLabel(FromUtf8(app::text::kDropHere), fraDnD_);
  lblDnD_->setGeometry(Twips(app::layout::kLabel));
  lblDnD_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblDnD_->setFont(JapaneseFont(FromUtf8(dialogs::text::kLabelFont), app::layout::kLabelPoints));
  lblDnD_->setAcceptDrops(true);
  FitTextToWidth(lblDnD_);
  // The label holds the window's focus, so that a screen reader reads it
  // when the window comes up, and tells of the keyboard's way in, in the
  // locale's language (QLocale weighs LANGUAGE and the locale variables as
  // gettext does for zav-cli's messages).
  lblDnD_->setAccessibleDescription(
      FromUtf8(app::DropHereDescription(QLocale().name().toStdString())));
  lblDnD_->setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(lblDnD_);
  for (QWidget* surface : {static_cast<QWidget*>(fraDnD_), static_cast<QWidget*>(lblDnD_)}) {
    surface->installEventFilter(this);
  }

  // The window's only menu is invisible: no menu bar, just this popup.
  mnuPopup_ = new QMenu(FromUtf8(app::text::kPopup), this);
  for (const app::PopupItem& item : app::kPopupItems) {
    QAction* action =
        item.Separator() ? mnuPopup_->addSeparator() : mnuPopup_->addAction(FromUtf8(item.caption));
    action->setObjectName(FromUtf8(item.name));
    action->setVisible(item.visible);
    const int id = static_cast<int>(item.command);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { app::RunPopupCommand(id, *this); });
  }
  NameMenuItemsForScreenReaders(mnuPopup_);
  // Each item enabled by its rule, as the popup opens.
  connect(mnuPopup_, &QMenu::aboutToShow, this, [this] {
    for (const app::PopupItem& item : app::kPopupItems) {
      if (QAction* action = PopupItem(item.name)) action->setEnabled(item.Enabled(Running()));
    }
  });

  // The keys, wherever the focus is in the window; the popup keeps its items.
  auto* open = new QAction(this);
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(open, &QAction::triggered, this, &frmMain::OpenFile);
  auto* popupKeys = new QAction(this);
  popupKeys->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
  connect(popupKeys, &QAction::triggered, this, &frmMain::ShowPopupAtLabel);
  addActions({open, popupKeys});

  if (const QScreen* screen = QApplication::primaryScreen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }

  // The program stays while data is at stake: a quit is refused (before Qt
  // would close every window, the progress window's close being a stop),
  // and so is a logout, through the session manager and the desktop's
  // inhibitor.
  qApp->installEventFilter(this);
  qApp->installNativeEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this, &frmMain::CommitData,
          Qt::DirectConnection);
  inhibitor_ = new LogoutInhibitor(this);
  state_.onAtStake = [this](bool atStake) {
    if (atStake) {
      inhibitor_->Hold(Gone() ? 0 : static_cast<quint32>(winId()),
                       FromUtf8(app::text::kRunUnderWay));
    } else {
      inhibitor_->Release();
    }
  };
  state_.onEnd = [this] { End(); };
#ifdef ZAV_XCB
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr) {
    const auto intern = [connection](const char* name) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr);
      const std::uint32_t atom = reply != nullptr ? reply->atom : 0;
      std::free(reply);
      return atom;
    };
    wmProtocols_ = intern("WM_PROTOCOLS");
    wmDeleteWindow_ = intern("WM_DELETE_WINDOW");
  }
#endif
}

frmMain::~frmMain() {
  qApp->removeNativeEventFilter(this);
  SetBusy(false);
  state_.onAtStake = nullptr;
  state_.onEnd = nullptr;
}

void frmMain::CommitData(QSessionManager& manager) {
  // Where the session manager lets us ask, the logout is cancelled; where it
  // does not, nothing can refuse it, and the quit that follows is refused.
  // While a dialog waits it goes on, and the quit that follows ends the run.
  if (state_.AtStake() && manager.allowsInteraction()) manager.cancel();
}

bool frmMain::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
#ifdef ZAV_XCB
  if (type != "xcb_generic_event_t" || Gone() || !testAttribute(Qt::WA_WState_Created)) {
    return false;
  }
  const auto window = static_cast<xcb_window_t>(internalWinId());
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
      if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == window &&
          state_.WindowDestroyed() == app::MainState::Close::kNow) {
        QTimer::singleShot(0, this, [this] { End(); });
      }
      return false;
    case XCB_CLIENT_MESSAGE: {
      // Qt drops the close of a window that a modal dialog blocks. Asked by
      // the window manager's close box, a taskbar or another program, it is
      // a close of the program like any other: while a run's dialog waits
      // the run ends as cancelled, and the program after it.
      const auto* client = static_cast<const xcb_client_message_event_t*>(message);
      if (client->window == window && client->format == 32 && client->type == wmProtocols_ &&
          wmProtocols_ != 0 && client->data.data32[0] == wmDeleteWindow_ &&
          QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(0, this, [this] { close(); });
        return true;
      }
      return false;
    }
    default:
      return false;
  }
#else
  static_cast<void>(type), static_cast<void>(message);
#endif
  return false;
}

void frmMain::CloseWaitingDialogs() {
  // The innermost first: a message box over the password dialog, then that.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    if (QApplication::activeModalWidget() == modal) return;  // it would not go
  }
}

void frmMain::End() {
  if (Gone()) {
    // Nothing left to close on the X server.
    emit Unloaded();
  } else {
    close();
  }
}

void frmMain::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  // The window answers the window system while a whole file is read or
  // written, but takes no drop, click or key meanwhile.
  setEnabled(!busy);
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void frmMain::Load() {
  state_.SetProcessing(false);
  show();
  // On screen before any run begins.
  QCoreApplication::processEvents();
  if (!MainModule::strCommandPath.empty()) Route(runs::Path(MainModule::strCommandPath));
}

bool frmMain::IsProtectedFileName(const QString& path) {
  return app::IsProtectedFileName(path.toStdU16String());
}

namespace {

// A name in the file system's own encoding, as Qt has been told it.
runs::Path ToPath(const QString& path) {
  return runs::Path(QFile::encodeName(path).toStdString());
}

}  // namespace

void frmMain::Route(const runs::Path& path) {
  // Refused before a host is made: one going out of scope would clear the
  // running run's busy cursor.
  if (state_.Running()) return;
  WindowRunHost host(*this);
  state_.Route(path, host);
}

void frmMain::Route(const QString& path) {
  Route(ToPath(path));
}

void frmMain::EncryptFile(const QString& path) {
  if (state_.Running()) return;
  WindowRunHost host(*this);
  state_.Run(host, [&](runs::RunHost& guarded) { runs::EncryptFile(ToPath(path), guarded); });
}

void frmMain::DecryptFile(const QString& path) {
  if (state_.Running()) return;
  WindowRunHost host(*this);
  state_.Run(host, [&](runs::RunHost& guarded) { runs::DecryptFile(ToPath(path), guarded); });
}

std::vector<runs::Path> frmMain::DroppedFiles(const QMimeData* data) {
  static const QString kUriList = QStringLiteral("text/uri-list");
  if (data == nullptr || !data->hasFormat(kUriList)) return {};
  std::vector<runs::Path> files;
  // One URI a line, lines starting with "#" are comments.
  for (const QByteArray& line : data->data(kUriList).split('\n')) {
    const QByteArray uri = line.trimmed();
    if (uri.isEmpty() || uri.startsWith('#')) continue;
    // A list with anything but local files is not a file list: file:///path,
    // or file://host/path naming this machine.
    if (!uri.startsWith("file://")) return {};
    const qsizetype slash = uri.indexOf('/', 7);
    if (slash < 0) return {};
    const QByteArray host = uri.mid(7, slash - 7);
    if (!host.isEmpty() && host != "localhost" && host != QSysInfo::machineHostName().toUtf8()) {
      return {};
    }
    const QByteArray path = QByteArray::fromPercentEncoding(uri.mid(slash));
    if (path.contains('\0')) return {};
    files.emplace_back(path.toStdString());
  }
  return files;
}

void frmMain::ShowAbout() {
  frmAbout about(this);
  about.Show();
}

void frmMain::OpenFile() {
  OpenDialog dialog;
  dialog.DialogTitle = FromUtf8(app::text::kOpenTitle);
  dialog.Filter = FromUtf8(app::OpenFilter());
  if (dialog.ShowOpen(this)) Route(dialog.FileName);
}

void frmMain::ShowPopupAtLabel() {
  const dialogs::Point at = app::layout::kKeyboardPopup;
  mnuPopup_->popup(mapToGlobal(QPoint(Twips(at.x), Twips(at.y))));
  // Its first item selected, as the system's menus open from the keyboard,
  // so that a screen reader reads it at once and Enter chooses it.
  for (QAction* action : mnuPopup_->actions()) {
    if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
      mnuPopup_->setActiveAction(action);
      break;
    }
  }
}

QAction* frmMain::PopupItem(std::string_view name) const {
  for (QAction* action : mnuPopup_->actions()) {
    if (action->objectName() == FromUtf8(name)) return action;
  }
  return nullptr;
}

bool frmMain::SurfaceEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // No drop while a run is under way: it would start a second one.
      if (state_.Running() || DroppedFiles(drag->mimeData()).empty()) {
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
      const std::vector<runs::Path> files =
          state_.Running() ? std::vector<runs::Path>() : DroppedFiles(drop->mimeData());
      if (files.empty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // The run starts once the drag source has been told the drop is done,
      // so that the file manager is not held up for the whole run.
      const runs::Path first = files.front();
      QTimer::singleShot(0, this, [this, first] { Route(first); });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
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

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Quit && watched == qApp) {
    switch (state_.AskClose()) {
      case app::MainState::Close::kRefused:
        return true;
      case app::MainState::Close::kAfterRun:
        // The program ends once the run has returned.
        CloseWaitingDialogs();
        return true;
      case app::MainState::Close::kNow:
        break;  // Qt closes every window, and this one's close ends the program
    }
  }
  if (watched == fraDnD_ || watched == lblDnD_) {
    if (SurfaceEvent(event)) return true;
  }
  // The keyboard is in use: focus marks show from now on, as after a Tab.
  if (watched == lblDnD_ &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    if (!testAttribute(Qt::WA_KeyboardFocusChange)) {
      setAttribute(Qt::WA_KeyboardFocusChange);
      lblDnD_->update();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void frmMain::closeEvent(QCloseEvent* event) {
  switch (state_.AskClose()) {
    case app::MainState::Close::kRefused:
      event->ignore();
      return;
    case app::MainState::Close::kAfterRun:
      // The window stays until the run, which now ends, has returned.
      event->ignore();
      CloseWaitingDialogs();
      return;
    case app::MainState::Close::kNow:
      event->accept();
      emit Unloaded();
      return;
  }
}

}  // namespace zav::qt
