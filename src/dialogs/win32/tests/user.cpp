/*
 * Plays the user for the form tests: it finds windows by polling, works them through window
 * messages and injected keys, and reads back what they show. Await joins the parts: it repeats a
 * Find until a window turns up, lets Settle drain that window's queue, and ends the process
 * through Fatal after twenty seconds. Settle depends on two shared counters, one raised when a
 * marker is posted and one raised by the queue hook that a User of this process installs. Drive
 * puts the steps on a second thread and keeps the window thread taking messages until they are
 * done.
 */
#include "dialogs/win32/tests/user.h"

#include <oleacc.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "dialogs/win32/frm_password.h"
#include "dialogs/win32/tests/forms.h"
#include "dialogs/win32/window.h"
#include "platform/win_text.h"

namespace zav::win32::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;

// The buffer holds 63 characters and the terminator, so a longer class name comes back cut; a
// failed call gives an empty string.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// EnumChildWindows also visits children of children, so an edit inside a combo box is found too.
// Returning FALSE stops at the first visible one.
BOOL CALLBACK FirstEdit(HWND child, LPARAM lParam) {
  if (ClassOf(child) == L"Edit" && ::IsWindowVisible(child)) {
    *reinterpret_cast<HWND*>(lParam) = child;
    return FALSE;
  }
  return TRUE;
}

HWND NameBoxOf(HWND dialog) {
  HWND edit = nullptr;
  ::EnumChildWindows(dialog, &FirstEdit, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// The system's dialog class: message boxes, the Save dialog and its questions.
constexpr wchar_t kSystemDialog[] = L"#32770";

// What Match needs, passed through the enumeration's single LPARAM. A process of 0 means no
// process check, because EnumThreadWindows has already narrowed the windows to one thread.
struct Search {
  std::function<bool(HWND)> matches;
  DWORD process;
  HWND found = nullptr;
};

BOOL CALLBACK Match(HWND window, LPARAM lParam) {
  auto& search = *reinterpret_cast<Search*>(lParam);
  if (search.process != 0) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != search.process) return TRUE;
  }
  if (!::IsWindowVisible(window) || !search.matches(window)) return TRUE;
  search.found = window;
  return FALSE;
}

BOOL CALLBACK CollectChildren(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

// The markers of Settle: the last one posted, and the last one taken from
// the queue of the thread that runs the windows.
std::atomic<WPARAM> markerPosted{0};
std::atomic<WPARAM> markerTaken{0};

// The number of a registered message is unique in the session, so the marker cannot be confused
// with a message the windows handle themselves.
UINT MarkerMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"ZavTestSettleMarker");
  return message;
}

LRESULT CALLBACK WatchQueue(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  // A loop may peek at a message without removing it; counting only PM_REMOVE keeps a marker from
  // being reported while it still stands in the queue.
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == MarkerMessage()) {
    markerTaken = message->wParam;
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// The hook procedure lives in this program, so it can only watch a thread of this process. For
// another process no hook is set, and Settle falls back to WM_NULL. Focus reads the thread in
// either case.
User::User(DWORD uiThread, DWORD processId) : thread_(uiThread), process_(processId) {
  if (process_ == 0) {
    hook_ = ::SetWindowsHookExW(WH_GETMESSAGE, &WatchQueue, nullptr, thread_);
    if (hook_ == nullptr) Fatal("cannot watch the window thread's queue");
  }
}

User::~User() {
  if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
}

// TerminateProcess runs no destructors and waits for no thread, so a window thread stuck in a
// modal loop cannot hold the program up. The abort is there because the compiler does not know
// that TerminateProcess does not return here.
void Fatal(const std::string& what) {
  std::fprintf(stderr, "FATAL: %s\n", what.c_str());
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), 3);
  std::abort();
}

std::string Utf8(std::wstring_view text) {
  return platform::Narrow(text);
}

HWND User::Find(const std::function<bool(HWND)>& matches) const {
  Search search{matches, process_};
  if (process_ != 0) {
    ::EnumWindows(&Match, reinterpret_cast<LPARAM>(&search));
  } else {
    ::EnumThreadWindows(thread_, &Match, reinterpret_cast<LPARAM>(&search));
  }
  return search.found;
}

HWND User::Find(std::wstring_view className, std::wstring_view title) const {
  return Find([&](HWND window) {
    return ClassOf(window) == className && (title.empty() || Text(window) == title);
  });
}

HWND User::FindSaveDialog() const {
  return Find(
      [](HWND window) { return ClassOf(window) == kSystemDialog && NameBoxOf(window) != nullptr; });
}

HWND User::Window(std::wstring_view className, std::wstring_view title) {
  return Await([&] { return Find(className, title); }, className, className != L"#32768");
}

// Looks every 5 ms. A window that is found but not yet active is dropped and searched for again,
// as the continue still runs the loop's sleep and another window may have taken its place by then.
HWND User::Await(const std::function<HWND()>& find, std::wstring_view what, bool active) {
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (const HWND found = find()) {
      Settle(found);
      // A window of this process that takes input is up once it is active;
      // a popup menu never is.
      if (process_ == 0 && active) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!::GetGUIThreadInfo(thread_, &info) || info.hwndActive != found) continue;
      }
      return found;
    }
  }
  // Time is up: list the visible top-level windows of the watched thread or process, so that the
  // failure shows what stood there instead.
  std::string shown;
  for (HWND w = ::GetTopWindow(nullptr); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
    DWORD process = 0;
    const DWORD thread = ::GetWindowThreadProcessId(w, &process);
    if ((process_ != 0 ? process == process_ : thread == thread_) && ::IsWindowVisible(w)) {
      shown += " \"" + Utf8(Text(w)) + "\" (" + Utf8(ClassOf(w)) + ")";
    }
  }
  Fatal("the window \"" + Utf8(what) + "\" did not come; shown:" + shown);
}

// Hidden counts as gone because ShowModal only hides its window when it ends; the window itself
// may live on.
void User::Gone(HWND window) {
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (!::IsWindow(window) || !::IsWindowVisible(window)) return;
  }
  Fatal("the window \"" + Utf8(Text(window)) + "\" did not go");
}

// Call it from a thread other than the window's own: that thread would wait here without taking
// its messages, and the marker would never arrive.
void User::Settle(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == ::GetCurrentProcessId() && ::IsWindow(window)) {
    // Markers only grow, so the test below is >=: if marker 7 has been taken, a wait for marker 6
    // is over as well.
    const WPARAM marker = ++markerPosted;
    if (::PostMessageW(window, MarkerMessage(), marker, 0)) {
      for (auto until = std::chrono::steady_clock::now() + kPatience;
           std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms)) {
        // A window that went meanwhile takes its queue's markers with it.
        if (markerTaken >= marker || !::IsWindow(window)) return;
      }
      Fatal("the window's thread does not take its messages");
    }
  }
  // Reached for a window of another process, or when the marker could not be posted. WM_NULL does
  // nothing, but its return shows that the thread answers; a failure counts only while the window
  // still exists.
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result) &&
      ::IsWindow(window)) {
    Fatal("the window's thread does not answer");
  }
}

HWND User::Item(HWND dialog, int id) {
  const HWND item = ::GetDlgItem(dialog, id);
  if (item == nullptr) Fatal("no control " + std::to_string(id));
  return item;
}

// WM_GETTEXT is sent directly because GetWindowText does not read a control's text in another
// process. The answer is the number of characters copied without the terminator, so at most 4095
// come back.
std::wstring User::Text(HWND control) {
  std::wstring text(4096, L'\0');
  DWORD_PTR length = 0;
  ::SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_NORMAL, 20000, &length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void User::Type(HWND control, std::wstring_view text) {
  // A string_view need not end in a null, which WM_SETTEXT requires. SendMessage returns after the
  // control has handled the text, so the copy lives long enough.
  const std::wstring copy(text);
  ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

// Posted, not sent: a handler that opens a modal window returns only when that window closes, and
// a sender would be stuck although it is the one who has to answer it.
void User::Press(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// The lParam of the key-up carries a repeat count of 1 with the previous-state and transition bits
// set. Posted keys do not change what GetKeyState reports, so combinations with Shift need Chord.
void User::Key(HWND target, UINT key) {
  ::PostMessageW(target, WM_KEYDOWN, key, 1);
  ::PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  Settle(target);
}

// For {VK_SHIFT, VK_F10} four inputs go out in one call: Shift down, F10 down, F10 up, Shift up.
// Nothing is settled afterwards, so the caller has to wait for the effect.
void User::Chord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (const WORD key : keys) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    inputs.push_back(down);
  }
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *key;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(up);
  }
  if (::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) !=
      inputs.size()) {
    Fatal("the keys were not sent");
  }
}

// GetFocus would only tell of the calling thread, hence the query by thread. The result is null if
// the query fails or nothing there has the focus.
HWND User::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  ::GetGUIThreadInfo(thread_, &info);
  return info.hwndFocus;
}

// Everything is read before OK is pressed, since the box and its children go with it.
ShownBox User::Answer() {
  // The system's dialog with our caption and no name box.
  const HWND box = Await(
      [&] {
        return Find([](HWND window) {
          return ClassOf(window) == kSystemDialog && NameBoxOf(window) == nullptr &&
                 Text(window) == platform::Widen(dialogs::text::kAppTitle);
        });
      },
      L"message box");
  ShownBox shown;
  shown.owner = ::GetWindow(box, GW_OWNER);
  std::vector<HWND> children;
  ::EnumChildWindows(box, &CollectChildren, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    if (ClassOf(child) != L"Static" || !::IsWindowVisible(child)) continue;
    const auto style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      const auto icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
      // The system's icons are shared, so loading one again gives the same handle and comparing
      // handles is enough.
      if (icon != nullptr && icon == ::LoadIconW(nullptr, IDI_EXCLAMATION)) {
        shown.icon = MB_ICONEXCLAMATION;
      } else if (icon != nullptr && icon == ::LoadIconW(nullptr, IDI_INFORMATION)) {
        shown.icon = MB_ICONINFORMATION;
      } else if (icon != nullptr) {
        shown.icon = MB_ICONERROR;  // anything else is wrong here
      }
    } else if (const std::wstring text = Text(child); text.size() > shown.text.size()) {
      // The longest visible static text is taken as the message; of two equally long ones the
      // first stays.
      shown.text = text;
      shown.whole = FitOf(child).Whole();
      LOGFONTW font{};
      ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
      shown.fontHeight = font.lfHeight;
    }
  }
  Press(box, IDOK);
  Gone(box);
  return shown;
}

// Set confirm only when the dialog has the second field, or Item ends the program. The dialog must
// also close on OK, because Gone waits for that.
void User::Password(std::wstring_view password, bool confirm) {
  const HWND dialog = Window(frmPassword::kClassName);
  Type(Item(dialog, frmPassword::kPassword), password);
  if (confirm) Type(Item(dialog, frmPassword::kConfirmation), password);
  Press(dialog, IDOK);
  Gone(dialog);
}

void User::CancelPassword() {
  const HWND dialog = Window(frmPassword::kClassName);
  Press(dialog, IDCANCEL);
  Gone(dialog);
}

User::SaveSeen User::Save(std::wstring_view target, bool replace) {
  const HWND dialog = Await([&] { return FindSaveDialog(); }, L"Save dialog");
  const HWND edit = NameBoxOf(dialog);
  SaveSeen seen;
  seen.title = Text(dialog);
  // Read before Type overwrites the name box.
  seen.proposed = Text(edit);
  std::vector<HWND> children;
  ::EnumChildWindows(dialog, &CollectChildren, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    if (ClassOf(child) != L"ComboBox") continue;
    const std::wstring text = Text(child);
    // The filter's combo box is told from the others by a pattern in its text, such as "(*.txt)";
    // if several match, the last one wins.
    if (text.find(L"(*.") != std::wstring::npos) seen.filter = text;
  }
  if (target.empty()) {
    Press(dialog, IDCANCEL);
  } else {
    Type(edit, target);
    Press(dialog, IDOK);
  }
  // Use replace only with a target that exists: without a question the wait ends the program. The
  // question has the Save dialog's own class, so it is recognised by its owner.
  if (replace) {
    HWND question = nullptr;
    for (auto until = std::chrono::steady_clock::now() + kPatience;
         question == nullptr && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(5ms)) {
      for (HWND w = ::GetTopWindow(nullptr); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
        if (::GetWindow(w, GW_OWNER) == dialog && ::IsWindowVisible(w) &&
            ClassOf(w) == kSystemDialog) {
          question = w;
          break;
        }
      }
    }
    if (question == nullptr) Fatal("the Save dialog did not ask before replacing");
    Settle(question);
    Press(question, IDYES);
  }
  Gone(dialog);
  return seen;
}

Accessible ReadAccessible(HWND window, LONG object) {
  // The user's thread in the process's multithreaded apartment; calls to a
  // window's object go to the window's thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Accessible read;
  IAccessible* accessible = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(object), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&accessible)))) {
    Fatal("no accessible object for the window " + Utf8(User::Text(window)));
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  for (auto [get, text] : {std::pair{&IAccessible::get_accName, &read.name},
                           std::pair{&IAccessible::get_accDescription, &read.description}}) {
    BSTR value = nullptr;
    // An object without this property answers with something other than S_OK, and the field then
    // stays empty.
    if ((accessible->*get)(self, &value) == S_OK && value != nullptr) {
      *text = std::wstring(value, ::SysStringLen(value));
    }
    ::SysFreeString(value);
  }
  VARIANT role{};
  if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) read.role = role.lVal;
  accessible->Release();
  // Each successful CoInitializeEx needs its counterpart, including one that found COM already
  // initialised. The object is released before that.
  if (SUCCEEDED(com)) ::CoUninitialize();
  return read;
}

// The window thread has to go on taking messages after ui returns, because the remaining steps may
// still send to its windows or wait for a marker.
void Drive(const std::function<void(User&)>& steps, const std::function<void()>& ui) {
  const DWORD uiThread = ::GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::thread user([&] {
    User u(uiThread);
    steps(u);
    // Set before the message is posted, so that the loop below finds it true when it wakes; the 10
    // ms timeout there limits the wait in any case.
    done = true;
    ::PostThreadMessageW(uiThread, WM_NULL, 0, 0);
  });
  ui();
  // What the user still does after ui has returned runs here.
  while (!done) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    win32::Yield();
  }
  user.join();
}

}  // namespace zav::win32::test
