#include "dialogs/win32/window.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "dialogs/win32/accessible.h"
#include "platform/win_text.h"

namespace zav::win32 {
namespace {

// Calls of newer systems, looked up so that the program still starts where
// they are missing (the window then keeps the system DPI).
template <class Fn>
Fn User32(const char* name) {
  const FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// Each form has a window class of its own, so that what it is can be told
// from the window without reading its title.
void RegisterClassOnce(const wchar_t* className, WNDPROC procedure) {
  static std::set<std::wstring> registered;
  if (!registered.insert(className).second) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hIcon = Window::ApplicationIcon(::GetSystemMetrics(SM_CXICON));
  wc.hIconSm = Window::ApplicationIcon(::GetSystemMetrics(SM_CXSMICON));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = className;
  ::RegisterClassExW(&wc);
}

RECT WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR monitor = window != nullptr
                               ? ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                               : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  ::GetMonitorInfoW(monitor, &info);
  return info.rcWork;
}

// Our forms by their windows, for the keys they handle themselves.
std::map<HWND, Window*>& Forms() {
  static std::map<HWND, Window*> forms;
  return forms;
}

HHOOK g_quitHook = nullptr;
std::function<bool()> g_quitRefused;

LRESULT CALLBACK DropQuit(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (message->message == WM_QUIT && g_quitRefused && g_quitRefused()) {
      message->message = WM_NULL;
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

bool IsPushButton(HWND control) {
  wchar_t className[16] = {};
  if (control == nullptr || ::GetClassNameW(control, className, 16) == 0 ||
      ::lstrcmpiW(className, WC_BUTTONW) != 0) {
    return false;
  }
  const auto type = ::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

}  // namespace

bool FormKey(HWND root, const MSG& message) {
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
  const auto form = Forms().find(root);
  return form != Forms().end() && form->second->Key(message);
}

namespace {

// The dialog keyboard for one message. Enter on a focused push button presses
// that button, as in a dialog of the system's own: outside one, the dialog
// manager would press OK instead.
bool DialogKey(HWND dialog, MSG& message) {
  if (FormKey(dialog, message)) return true;
  // Tab moves the focus through WM_NEXTDLGCTL, as in a dialog of the
  // system's own, so that the default border follows (outside a dialog,
  // wine's dialog keyboard takes it from every button instead).
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && Forms().count(dialog) != 0) {
    const HWND focus = ::GetFocus();
    const LRESULT code = focus != nullptr ? ::SendMessageW(focus, WM_GETDLGCODE, message.wParam,
                                                           reinterpret_cast<LPARAM>(&message))
                                          : 0;
    if ((code & DLGC_WANTTAB) == 0) {
      ::SendMessageW(dialog, WM_NEXTDLGCTL, (::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? 1 : 0, 0);
      return true;
    }
  }
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
    const HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(dialog, focus) && IsPushButton(focus)) {
      ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(focus), BN_CLICKED),
                     reinterpret_cast<LPARAM>(focus));
      return true;
    }
  }
  return ::IsDialogMessageW(dialog, &message) != FALSE;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  return platform::Widen(utf8);
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

namespace {
std::optional<bool> highContrast;
}  // namespace

bool HighContrast() {
  if (highContrast) return *highContrast;
  HIGHCONTRASTW scheme{};
  scheme.cbSize = sizeof scheme;
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof scheme, &scheme, 0) &&
         (scheme.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void SetHighContrast(std::optional<bool> on) {
  highContrast = on;
}

COLORREF ColourOf(const dialogs::FixedColour& colour) {
  if (!HighContrast()) return RGB(colour.fixed.red, colour.fixed.green, colour.fixed.blue);
  switch (colour.system) {
    case dialogs::SystemColour::kWindowText:
      return ::GetSysColor(COLOR_WINDOWTEXT);
    case dialogs::SystemColour::kButtonFace:
      return ::GetSysColor(COLOR_BTNFACE);
    case dialogs::SystemColour::kButtonShadow:
      return ::GetSysColor(COLOR_BTNSHADOW);
    case dialogs::SystemColour::kButtonHighlight:
      return ::GetSysColor(COLOR_BTNHIGHLIGHT);
  }
  return ::GetSysColor(COLOR_WINDOWTEXT);
}

void MsgBox(HWND owner, std::string_view text, MessageStyle style) {
  // The styles are the system's own numbers.
  ::MessageBoxW(owner, Wide(text).c_str(), Wide(dialogs::text::kAppTitle).c_str(),
                MB_OK | static_cast<UINT>(style));
}

void Yield() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that owns it
      return;
    }
    const HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // Our dialogs carry WS_EX_CONTROLPARENT; the main window takes no dialog keys.
    if (root != nullptr && (::GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0 &&
        DialogKey(root, message)) {
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void FilterQuit(std::function<bool()> refuses) {
  g_quitRefused = std::move(refuses);
  if (g_quitRefused && g_quitHook == nullptr) {
    g_quitHook = ::SetWindowsHookExW(WH_GETMESSAGE, &DropQuit, nullptr, ::GetCurrentThreadId());
  } else if (!g_quitRefused && g_quitHook != nullptr) {
    ::UnhookWindowsHookEx(g_quitHook);
    g_quitHook = nullptr;
  }
}

HICON Window::ApplicationIcon(int size) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                         IMAGE_ICON, size, size, LR_SHARED));
}

Window::~Window() {
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  for (const Control& control : controls_) {
    if (control.font != nullptr) ::DeleteObject(control.font);
  }
}

void Window::Create(const wchar_t* className, DWORD exStyle, DWORD style, std::string_view title,
                    HWND owner, dialogs::Size client) {
  RegisterClassOnce(className, &Window::Procedure);
  for (const Control& control : controls_) {
    if (control.font != nullptr) ::DeleteObject(control.font);
  }
  controls_.clear();
  client_ = client;
  style_ = style;
  exStyle_ = exStyle;
  ::CreateWindowExW(exStyle, className, Wide(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, 0,
                    0, owner, nullptr, ::GetModuleHandleW(nullptr), this);
  // Procedure has set hwnd_ on the first message.
  dpi_ = DpiOf(hwnd_);
  Layout(dpi_);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* window = static_cast<Window*>(created->lpCreateParams);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    window->hwnd_ = hwnd;
    Forms()[hwnd] = window;
  }
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_COMMAND && lParam != 0 &&
      (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == BN_SETFOCUS)) {
    self->FocusMoved(reinterpret_cast<HWND>(lParam));
  }
  if (message == WM_NCDESTROY) {
    Forms().erase(hwnd);
    self->hwnd_ = nullptr;
    self->modalEnded_ = true;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

HWND Window::AddControl(const wchar_t* className, std::string_view text, DWORD style,
                        dialogs::Rect place, int id, double points, bool bold) {
  const HWND control = ::CreateWindowExW(
      0, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  // Screen readers would read the access-key marker with the caption.
  if (::lstrcmpiW(className, WC_BUTTONW) == 0 && text.find('&') != std::string_view::npos) {
    SetAccessibleText(control, dialogs::AccessibleName(text));
  }
  controls_.push_back({control, place, points, bold});
  const auto& added = controls_.back();
  ::SetWindowPos(control, nullptr, Scale(added.place.left, dpi_), Scale(added.place.top, dpi_),
                 Scale(added.place.width, dpi_), Scale(added.place.height, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  FitFont(controls_.back());
  return control;
}

// The font asked for, at its size or, where this system's substitute runs
// wider than the layout allows, smaller until the text fits: never clipped.
void Window::FitFont(Control& control) {
  const std::wstring face = Wide(dialogs::text::kLabelFont);
  std::wstring text = TextOf(control.hwnd);
  wchar_t className[16] = {};
  ::GetClassNameW(control.hwnd, className, 16);
  const bool button = ::lstrcmpiW(className, WC_BUTTONW) == 0;
  const int width = Scale(control.place.width, dpi_) - (button ? Scale(120, dpi_) : 0);
  const int height = Scale(control.place.height, dpi_);
  const HDC dc = ::GetDC(control.hwnd);
  HFONT font = nullptr;
  for (double points = control.points;; points -= 0.25) {
    if (font != nullptr) ::DeleteObject(font);
    const int pixels = static_cast<int>(std::lround(points * dpi_ / 72.0));
    font = ::CreateFontW(-pixels, 0, 0, 0, control.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                         SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    if (text.empty() || points <= 6) break;
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    // A label at least two lines high wraps its text; the others hold one line.
    const bool wraps = !button && height >= 2 * metrics.tmHeight;
    RECT need{0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    if (wraps ? need.bottom <= height : need.right <= width) break;
  }
  ::ReleaseDC(control.hwnd, dc);
  ::SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (control.font != nullptr) ::DeleteObject(control.font);
  control.font = font;
}

void Window::Layout(UINT dpi) {
  dpi_ = dpi;
  RECT frame{0, 0, Scale(client_.width, dpi), Scale(client_.height, dpi)};
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32<AdjustFn>("AdjustWindowRectExForDpi");
  if (adjustForDpi != nullptr) {
    adjustForDpi(&frame, style_, FALSE, exStyle_, dpi);
  } else {
    ::AdjustWindowRectEx(&frame, style_, FALSE, exStyle_);
  }
  ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the system draws may differ from its own estimate (a system
  // that draws it at another DPI); the client area is what counts.
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  const int wider = Scale(client_.width, dpi) - client.right;
  const int taller = Scale(client_.height, dpi) - client.bottom;
  if (wider != 0 || taller != 0) {
    ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left + wider,
                   frame.bottom - frame.top + taller, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (Control& control : controls_) {
    ::SetWindowPos(control.hwnd, nullptr, Scale(control.place.left, dpi),
                   Scale(control.place.top, dpi), Scale(control.place.width, dpi),
                   Scale(control.place.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    FitFont(control);
  }
}

void Window::Centre(HWND owner) {
  const auto rect = [](const RECT& r) {
    return dialogs::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  RECT self{};
  ::GetWindowRect(hwnd_, &self);
  RECT around{};
  if (owner != nullptr && ::IsWindowVisible(owner)) {
    ::GetWindowRect(owner, &around);
  } else {
    around = WorkAreaOf(owner);
  }
  const dialogs::Point at =
      dialogs::CentredWithin({self.right - self.left, self.bottom - self.top}, rect(around),
                             rect(WorkAreaOf(owner != nullptr ? owner : hwnd_)));
  ::SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::ShowModal(HWND owner, HWND focus) {
  modalEnded_ = false;
  Centre(owner);
  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  lastFocus_ = focus;
  ::ShowWindow(hwnd_, SW_SHOW);
  // The system may refuse the foreground (the user is working elsewhere);
  // the window is then still the active one of this program, and gets the
  // focus where it belongs whenever it is activated.
  ::SetForegroundWindow(hwnd_);
  ::SetActiveWindow(hwnd_);
  if (focus != nullptr) ::SetFocus(focus);
  while (!modalEnded_) {
    MSG message;
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (hwnd_ != nullptr && DialogKey(hwnd_, message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The owner first, so that it takes the activation back.
  if (owner != nullptr) ::EnableWindow(owner, TRUE);
  if (hwnd_ != nullptr) ::ShowWindow(hwnd_, SW_HIDE);
}

void Window::FocusControl(HWND control) {
  lastFocus_ = control;
  ::SetFocus(control);
}

void Window::SetDefaultButton(int id) {
  defaultId_ = id;
  FocusMoved(::GetFocus());
}

// As a dialog of the system's own: a push button with the focus is the one
// Enter presses and has the default border; otherwise the default button has.
void Window::FocusMoved(HWND focus) {
  if (defaultId_ == 0 || hwnd_ == nullptr) return;
  const HWND fallback = ::GetDlgItem(hwnd_, defaultId_);
  const HWND pressed =
      focus != nullptr && ::IsChild(hwnd_, focus) && IsPushButton(focus) ? focus : fallback;
  for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!IsPushButton(child)) continue;
    const auto style = ::GetWindowLongPtrW(child, GWL_STYLE);
    const LONG_PTR want = child == pressed ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((style & BS_TYPEMASK) != want) {
      ::SendMessageW(child, BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
    }
  }
}

LRESULT Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == DM_GETDEFID && defaultId_ != 0) return MAKELRESULT(defaultId_, DC_HASDEFID);
  if (message == DM_SETDEFID) {
    SetDefaultButton(static_cast<int>(wParam));
    return TRUE;
  }
  if (message == WM_NEXTDLGCTL) {
    // Tab and Shift+Tab as a dialog of the system's own moves the focus; the
    // dialog keyboard asks for this outside one too.
    const HWND next = LOWORD(lParam) != 0
                          ? reinterpret_cast<HWND>(wParam)
                          : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wParam != 0 ? TRUE : FALSE);
    if (next != nullptr) {
      ::SetFocus(next);
      if ((::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
        ::SendMessageW(next, EM_SETSEL, 0, -1);
      }
    }
    return 0;
  }
  if (message == WM_ACTIVATE) {
    if (LOWORD(wParam) == WA_INACTIVE) {
      const HWND focus = ::GetFocus();
      if (focus != nullptr && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
    } else if (lastFocus_ != nullptr && ::IsWindow(lastFocus_)) {
      // As a dialog of the system's own: the focus goes back to its control.
      ::SetFocus(lastFocus_);
      return 0;
    }
  }
  if (message == WM_DPICHANGED) {
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    Layout(HIWORD(wParam));
    ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  return Default(message, wParam, lParam);
}

}  // namespace zav::win32
