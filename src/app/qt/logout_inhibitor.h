#pragma once
// The desktop's logout inhibitor over D-Bus, held while data is at stake:
// the desktop portal's where one runs, the GNOME session manager's
// otherwise. Every call is asynchronous, so that a slow or absent bus never
// holds up the window; where neither service answers, nothing is held and
// nothing is said.

#include <QObject>
#include <QString>

namespace zav::qt {

class LogoutInhibitor : public QObject {
  Q_OBJECT

 public:
  // D-Bus names of the two services, for the tests' stand-ins.
  static constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
  static constexpr char kGnomeService[] = "org.gnome.SessionManager";

  explicit LogoutInhibitor(QObject* parent = nullptr);
  ~LogoutInhibitor() override;
  LogoutInhibitor(const LogoutInhibitor&) = delete;
  LogoutInhibitor& operator=(const LogoutInhibitor&) = delete;

  // Asks for the hold on behalf of the X window `window` (0: none).
  void Hold(quint32 window, const QString& reason);
  // Gives the hold back, also one that is still being granted.
  void Release();
  // True once a service has granted the hold, until it is given back.
  bool Held() const { return !portalHandle_.isEmpty() || gnomeCookie_ != 0; }

 signals:
  // A service granted the hold, or it was given back.
  void HeldChanged(bool held);

 private:
  void AskPortal(quint32 window, const QString& reason, quint64 request);
  void AskGnome(quint32 window, const QString& reason, quint64 request);
  void GiveBack();

  quint64 request_ = 0;  // the hold that is wanted; 0 while none is
  quint64 asked_ = 0;
  QString portalHandle_;
  quint32 gnomeCookie_ = 0;
};

}  // namespace zav::qt
