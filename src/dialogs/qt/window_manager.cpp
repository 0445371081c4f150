#include "dialogs/qt/window_manager.h"

#include <QApplication>
#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <optional>

#include "dialogs/dialogs.h"

#ifdef ZAV_HAVE_XCB
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <vector>
#endif

namespace zav::qt {

#ifdef ZAV_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace
#endif

namespace {

// A window's frame as the X server has it: Qt's own idea of the frame lags
// behind a busy window manager, and may count the frame twice. Nothing while
// the window manager has not framed the window; where there is no X server,
// Qt's idea is all there is.
std::optional<QRect> FrameOf(QWidget* window) {
#ifdef ZAV_HAVE_XCB
  if (xcb_connection_t* connection = X11Connection()) {
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, id);
    const xcb_atom_t extentsAtom = Atom(connection, "_NET_FRAME_EXTENTS");
    const xcb_get_property_cookie_t extentsCookie =
        xcb_get_property(connection, 0, id, extentsAtom, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_get_property_reply_t* extents = xcb_get_property_reply(connection, extentsCookie, nullptr);
    std::optional<QRect> frame;
    if (geometry != nullptr && extents != nullptr && extents->format == 32 &&
        xcb_get_property_value_length(extents) == 16) {
      const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
      const xcb_translate_coordinates_cookie_t originCookie =
          xcb_translate_coordinates(connection, id, geometry->root, 0, 0);
      if (xcb_translate_coordinates_reply_t* origin =
              xcb_translate_coordinates_reply(connection, originCookie, nullptr)) {
        const auto left = static_cast<int>(e[0]), right = static_cast<int>(e[1]);
        const auto top = static_cast<int>(e[2]), bottom = static_cast<int>(e[3]);
        const qreal ratio = window->devicePixelRatioF();
        frame = QRect(qRound((origin->dst_x - left) / ratio), qRound((origin->dst_y - top) / ratio),
                      qRound((geometry->width + left + right) / ratio),
                      qRound((geometry->height + top + bottom) / ratio));
        std::free(origin);
      }
    }
    std::free(geometry);
    std::free(extents);
    return frame;
  }
#endif
  if (window->frameGeometry() == window->geometry()) return std::nullopt;
  return window->frameGeometry();
}

}  // namespace

void KeepOffTaskbar(QWidget* window) {
#ifdef ZAV_HAVE_XCB
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const xcb_atom_t wanted[] = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  // Qt adds its own states to what the property holds when it maps the window.
  std::vector<xcb_atom_t> atoms;
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      atoms.assign(data, data + reply->value_len);
    }
    std::free(reply);
  }
  for (xcb_atom_t atom : wanted) {
    if (atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) {
      atoms.push_back(atom);
    }
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
  xcb_flush(connection);
#else
  static_cast<void>(window);
#endif
}

namespace {

class OwnerCentring : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = static_cast<QWidget*>(watched);
    if (!dialog->isWindow() || qobject_cast<QDialog*>(dialog) == nullptr) return false;
    QWidget* owner = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
    if (owner == nullptr || !owner->isVisible()) return false;
    Centre(dialog, owner);
    // The frame is known once the window manager has framed the dialog,
    // which tells no event of its own, and a busy window manager may still
    // place it, or the dialog still resize itself, after that. So the dialog
    // is centred again until it has kept its place for a moment; after that
    // it belongs to the user, who may move it.
    auto* watch = new QTimer(dialog);
    watch->setInterval(kFrameCheckMs);
    connect(watch, &QTimer::timeout, dialog,
            [watch, dialog, owner = QPointer<QWidget>(owner), checks = 0, steady = 0]() mutable {
              if (owner && dialog->isVisible()) {
                const std::optional<QRect> frame = FrameOf(dialog);
                const std::optional<QRect> ownerFrame = FrameOf(owner);
                if (frame && ownerFrame) {
                  const QPoint shift = Target(frame->size(), *ownerFrame, owner) - frame->topLeft();
                  if (!shift.isNull()) dialog->move(dialog->pos() + shift);
                  steady = shift.isNull() ? steady + 1 : 0;
                }
              }
              if (steady == kSteadyChecks || !dialog->isVisible() || ++checks == kFrameChecks) {
                watch->deleteLater();
              }
            });
    watch->start();
    return false;
  }

 private:
  static constexpr int kFrameCheckMs = 10;
  static constexpr int kFrameChecks = 500;  // settled within 5 s, even on a loaded machine
  static constexpr int kSteadyChecks = 20;  // in place for 0.2 s

  // Centred on the owner's frame, within the work area of the owner's screen.
  static QPoint Target(QSize size, const QRect& ownerFrame, const QWidget* owner) {
    const QScreen* screen = owner->screen();
    const QRect work = screen != nullptr ? screen->availableGeometry() : ownerFrame;
    const auto rect = [](const QRect& r) {
      return dialogs::Rect{r.left(), r.top(), r.width(), r.height()};
    };
    const dialogs::Point at =
        dialogs::CentredWithin({size.width(), size.height()}, rect(ownerFrame), rect(work));
    return {at.x, at.y};
  }

  // True when the dialog had to be moved.
  static bool Centre(QWidget* dialog, const QWidget* owner) {
    const QRect frame = dialog->frameGeometry();
    const QPoint shift = Target(frame.size(), owner->frameGeometry(), owner) - frame.topLeft();
    if (shift.isNull()) return false;
    dialog->move(frame.topLeft() + shift);
    return true;
  }
};

}  // namespace

void CentreDialogsOnOwners(QApplication& app) {
  app.installEventFilter(new OwnerCentring(&app));
}

}  // namespace zav::qt
