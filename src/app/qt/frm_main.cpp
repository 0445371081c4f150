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
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/qt/logout_inhibitor.h"
#include "app/qt/main_module.h"
#include "dialogs/qt/frm_about.h"
#include "dialogs/qt/frm_password.h"
#include "dialogs/qt/frm_progress.h"
#include "dialogs/qt/message_box.h"
#include "dialogs/qt/open_dialog.h"
#include "dialogs/qt/ui.h"
#include "runs/runs.h"

namespace zav {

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
  for (std::size_t i = 0; i < app::kPopupItems.size(); ++i) {
    const app::PopupItem& item = app::kPopupItems[i];
    QAction* action =
        item.Separator() ? mnuPopup_->addSeparator() : mnuPopup_->addAction(FromUtf8(item.caption));
    action->setObjectName(FromUtf8(item.name));
    action->setVisible(item.visible);
    const int id = app::kPopupFirstId + static_cast<int>(i);
    connect(action, &QAction::triggered, this, [this, id] { app::RunPopupCommand(id, *this); });
  }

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

  // The program stays while a run is under way: a quit is refused (before
  // Qt would close every window, the progress window's close being a stop),
  // and so is a logout, through the session manager and the desktop's
  // inhibitor.
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this, &frmMain::CommitData,
          Qt::DirectConnection);
  inhibitor_ = new LogoutInhibitor(this);
  state_.onRunning = [this](bool running) {
    if (running) {
      inhibitor_->Hold(static_cast<quint32>(winId()), FromUtf8(app::text::kRunUnderWay));
    } else {
      inhibitor_->Release();
    }
  };
}

frmMain::~frmMain() {
  SetBusy(false);
  state_.onRunning = nullptr;
}

void frmMain::CommitData(QSessionManager& manager) {
  // Where the session manager lets us ask, the logout is cancelled; where it
  // does not, nothing can refuse it, and the quit that follows is refused.
  if (!state_.QueryUnload() && manager.allowsInteraction()) manager.cancel();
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

// Names in the file system's own encoding, as Qt has been told it.
runs::Path ToPath(const QString& path) {
  return runs::Path(QFile::encodeName(path).toStdString());
}

QString FromPath(const runs::Path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The main window's side of a run: its Save dialog, a fresh password dialog
// per question, a fresh progress window per pass, its own visibility and
// Processing, and message boxes it owns.
class WindowRunHost : public runs::RunHost {
 public:
  explicit WindowRunHost(frmMain& window) : window_(window) {}
  // A run that ends while busy leaves no busy cursor behind.
  ~WindowRunHost() override { window_.SetBusy(false); }

  std::optional<runs::Path> AskSaveTarget(const runs::SaveSettings& settings) override {
    SaveDialog& dialog = window_.dlgFileSave();
    dialog.DefaultExt = FromUtf8(settings.defaultExt);
    dialog.DialogTitle = FromUtf8(settings.title);
    dialog.CancelError = true;
    dialog.Flags = settings.flags;
    dialog.FileName = FromPath(settings.fileName);
    dialog.FileNameBytes = settings.fileName.native();
    dialog.Filter = FromUtf8(settings.filter);
    const bool chosen = dialog.ShowSave(&window_);
    const std::string name = dialog.FileNameBytes;
    dialog.Reset();
    if (!chosen) return std::nullopt;
    return runs::Path(name);
  }

  std::optional<std::u16string> AskPassword(bool confirm) override {
    frmPassword dialog(&window_);
    dialog.SetSaveMode(confirm);
    dialog.FormSetting();
    dialog.exec();
    if (!dialog.Succeeded()) return std::nullopt;
    return dialog.strPassword().toStdU16String();
  }

  PassHost& ShowProgress() override {
    progress_ = std::make_unique<frmProgress>();
    progress_->SetTransientOwner(&window_);
    progress_->Show();
    progress_->activateWindow();
    progress_->repaint();
    return *progress_;
  }
  void UnloadProgress() override {
    if (progress_) progress_->Unload();
  }

  void ShowMain() override { window_.show(); }
  void HideMain() override { window_.hide(); }
  void SetProcessing(bool processing) override { window_.SetProcessing(processing); }
  void Message(std::string_view text, MessageStyle style) override {
    MsgBox(&window_, FromUtf8(text), style);
  }
  void Yield() override { QCoreApplication::processEvents(); }
  void SetBusy(bool busy) override { window_.SetBusy(busy); }

 private:
  frmMain& window_;
  std::unique_ptr<frmProgress> progress_;
};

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
  state_.Run([&] { runs::EncryptFile(ToPath(path), host); });
}

void frmMain::DecryptFile(const QString& path) {
  if (state_.Running()) return;
  WindowRunHost host(*this);
  state_.Run([&] { runs::DecryptFile(ToPath(path), host); });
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
  about.exec();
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
  if (event->type() == QEvent::Quit && watched == qApp && !state_.QueryUnload()) return true;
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
  if (!state_.QueryUnload()) {
    event->ignore();
    return;
  }
  event->accept();
  emit Unloaded();
}

}  // namespace zav
