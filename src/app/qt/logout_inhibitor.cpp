#include "app/qt/logout_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <utility>

namespace zav::qt {
namespace {

// The logout bit of both services' flags.
constexpr quint32 kLogout = 1;

QDBusConnection Bus() {
  return QDBusConnection::sessionBus();
}

void ClosePortalHold(const QString& handle) {
  Bus().asyncCall(QDBusMessage::createMethodCall(
      QString::fromLatin1(LogoutInhibitor::kPortalService), handle,
      QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
}

void UninhibitGnome(quint32 cookie) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(LogoutInhibitor::kGnomeService),
      QStringLiteral("/org/gnome/SessionManager"), QStringLiteral("org.gnome.SessionManager"),
      QStringLiteral("Uninhibit"));
  call << cookie;
  Bus().asyncCall(call);
}

}  // namespace

LogoutInhibitor::LogoutInhibitor(QObject* parent) : QObject(parent) {}

LogoutInhibitor::~LogoutInhibitor() {
  Release();
}

void LogoutInhibitor::Hold(quint32 window, const QString& reason) {
  // A second call while a hold is wanted changes nothing; its window and reason are dropped.
  if (request_ != 0) return;
  // Numbers are not reused: hold 1, release, hold 2 leaves request_ at 2, so a late reply to 1 is
  // recognised as stale.
  request_ = ++asked_;
  if (!Bus().isConnected()) return;
  AskPortal(window, reason, request_);
}

void LogoutInhibitor::AskPortal(quint32 window, const QString& reason, quint64 request) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kPortalService), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
  const QString parent = window != 0 ? QStringLiteral("x11:%1").arg(window, 0, 16) : QString();
  call << parent << kLogout << QVariantMap{{QStringLiteral("reason"), reason}};
  auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, window, reason, request] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
              // No portal on this desktop: its session manager, if it is GNOME's.
              if (request == request_) AskGnome(window, reason, request);
              return;
            }
            // Released while it was being granted: given back alone, since a
            // later hold may already be granted.
            if (request != request_) return ClosePortalHold(reply.value().path());
            portalHandle_ = reply.value().path();
            emit HeldChanged(true);
          });
}

void LogoutInhibitor::AskGnome(quint32 window, const QString& reason, quint64 request) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kGnomeService), QStringLiteral("/org/gnome/SessionManager"),
      QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("zav") << window << reason << kLogout;
  auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
    watcher->deleteLater();
    const QDBusPendingReply<quint32> reply = *watcher;
    if (reply.isError()) return;  // no inhibitor here: carry on without one
    if (request != request_) return UninhibitGnome(reply.value());
    gnomeCookie_ = reply.value();
    emit HeldChanged(true);
  });
}

void LogoutInhibitor::Release() {
  request_ = 0;
  GiveBack();
}

void LogoutInhibitor::GiveBack() {
  const bool held = Held();
  if (!portalHandle_.isEmpty()) ClosePortalHold(std::exchange(portalHandle_, QString()));
  if (gnomeCookie_ != 0) UninhibitGnome(std::exchange(gnomeCookie_, 0));
  if (held) emit HeldChanged(false);
}

}  // namespace zav::qt
