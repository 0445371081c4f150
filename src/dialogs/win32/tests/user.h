#pragma once
// The user of the Win32 windows, on a thread of its own: finds the windows of
// the thread that runs them by what they are (each form has a window class
// of its own; the system's dialogs are told by their contents), types into
// them, presses their buttons and reads them back, waiting for that thread
// after every step. A window that does not come ends the whole test program
// at once: no test can hang on a modal dialog.

#include <windows.h>
#undef Yield

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zav::win32::test {

[[noreturn]] void Fatal(const std::string& what);
std::string Utf8(std::wstring_view text);

struct ShownBox {
  std::wstring text;
  UINT icon = 0;  // the style's icon: 0, MB_ICONEXCLAMATION or MB_ICONINFORMATION
  HWND owner = nullptr;
  bool whole = false;   // the text shown whole in its box
  LONG fontHeight = 0;  // the text's font, as its LOGFONT gives it
};

class User {
 public:
  // The windows of this thread (one thread of this process), or of a whole
  // other process when processId is given.
  explicit User(DWORD uiThread, DWORD processId = 0);
  ~User();
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  // The visible top-level window of this class (with this title, when
  // given), once it has come and the thread that runs it is idle: one of our
  // forms by its class name (frmPassword::kClassName, ...), or a window of
  // the system's (L"#32768" a popup menu).
  HWND Window(std::wstring_view className, std::wstring_view title = {});
  HWND Find(std::wstring_view className, std::wstring_view title = {}) const;
  // The Save dialog now shown, if any: the system's dialog with a name box.
  HWND FindSaveDialog() const;
  // Waits until the window is hidden or gone.
  void Gone(HWND window);
  // Waits until the thread running the window has handled what was sent and
  // posted to it before: a marker posted after them has been taken from its
  // queue (by whichever loop runs there, a modal one included).
  static void Settle(HWND window);
  // The first visible top-level window that matches.
  HWND Find(const std::function<bool(HWND)>& matches) const;

  static HWND Item(HWND dialog, int id);
  static std::wstring Text(HWND control);  // WM_GETTEXT, across processes too
  static void Type(HWND control, std::wstring_view text);
  static void Press(HWND dialog, int id);
  static void Key(HWND target, UINT key);
  // Presses the keys in turn and lets them go in reverse, as the keyboard
  // does (SendInput), for the window that has the focus in the foreground:
  // Chord({VK_SHIFT, VK_F10}).
  static void Chord(std::initializer_list<WORD> keys);
  HWND Focus() const;

  // The message box now shown, answered with OK.
  ShownBox Answer();
  // The password dialog now shown: types the password (and its
  // confirmation, when the dialog takes one) and presses OK.
  void Password(std::wstring_view password, bool confirm);
  // Presses Cancel in the password dialog now shown.
  void CancelPassword();
  // The Save dialog now shown: its title, the name it proposes and its
  // filter, then the name typed and Save pressed (or Cancel, for an empty
  // target).
  struct SaveSeen {
    std::wstring title;
    std::wstring proposed;
    std::wstring filter;
  };
  // With replace, the dialog's question whether to replace the existing
  // target comes next and is answered yes.
  SaveSeen Save(std::wstring_view target, bool replace = false);
  // The Open dialog now shown, the same way: the file typed and Open pressed.
  SaveSeen Open(std::wstring_view file) { return Save(file); }

 private:
  // Waits for find to give a window (an active one, when active and the
  // window is of this process); fails the program naming what otherwise.
  HWND Await(const std::function<HWND()>& find, std::wstring_view what, bool active = true);

  DWORD thread_;
  DWORD process_;
  HHOOK hook_ = nullptr;
};

// What a screen reader learns of a window's object through MSAA (oleacc's
// AccessibleObjectFromWindow): its name, description and role. Asked from
// any thread; the window's thread answers while it takes its messages.
struct Accessible {
  std::wstring name, description;
  long role = 0;
};
Accessible ReadAccessible(HWND window, LONG object = OBJID_CLIENT);

// Runs steps as the user on a second thread while ui runs here, on the
// thread that owns the windows; returns when both have ended.
void Drive(const std::function<void(User&)>& steps, const std::function<void()>& ui);

}  // namespace zav::win32::test
