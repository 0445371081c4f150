#pragma once
// What every window of the Win32 view shares: one window class, layout from
// twips at the window's own DPI, fonts that fit their labels, modal showing
// with the dialog keyboard, the yield, and message boxes.

#include <windows.h>
// windows.h spells the yield of 16-bit Windows as a macro; ours is a function.
#undef Yield

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/dialogs.h"
#include "platform/message_style.h"

namespace zav::win32 {

// UTF-8, as the shared texts are written, to the system's UTF-16.
std::wstring Wide(std::string_view utf8);
std::wstring TextOf(HWND window);

// Pixels for twips at dpi: 15 twips to a pixel at 96 dpi.
inline int Scale(int twips, UINT dpi) {
  return ::MulDiv(twips, static_cast<int>(dpi), 1440);
}
UINT DpiOf(HWND window);

// A high-contrast scheme is on (SPI_GETHIGHCONTRAST): the forms then draw
// with the system's colours, which are the scheme's, not with fixed ones.
bool HighContrast();
// For tests and pictures where the system cannot be switched to such a
// scheme (wine reports none): whether one is on; nothing gives the answer
// back to the system.
void SetHighContrast(std::optional<bool> on);
// The colour to draw with: the fixed one, or the system's under a
// high-contrast scheme.
COLORREF ColourOf(const dialogs::FixedColour& colour);

// Message boxes: caption "ZAV", one OK button, the icon of its style.
// Returns once the user closed it.
void MsgBox(HWND owner, std::string_view text, MessageStyle style);

// Processes the pending messages once, with the dialog keyboard (Tab, Enter,
// Escape, access keys) for the window each belongs to.
void Yield();

// While set, a quit that reaches any message loop of this thread (ours, the
// system's dialogs', a message box's) is first put to `refuses`, and dropped
// when it answers true: the program stays.
void FilterQuit(std::function<bool()> refuses);

// A top-level window of ours. The derived form handles its messages; the
// controls are laid out from their twips whenever the DPI changes.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND hwnd() const { return hwnd_; }
  // Modal over owner until EndModal: the owner is disabled meanwhile, and
  // messages go through the dialog keyboard. Returns with the window hidden.
  void ShowModal(HWND owner, HWND focus);
  // The window system's own icon of the program (resource 1).
  static HICON ApplicationIcon(int size);

 protected:
  // Creates the window hidden, of the form's own window class, and lays it
  // out at its DPI.
  void Create(const wchar_t* className, DWORD exStyle, DWORD style, std::string_view title,
              HWND owner, dialogs::Size client);
  // A control whose place in the client area is given in twips. Text controls
  // get the dialog font, made smaller where their text would not fit: the
  // fixed font of the forms' design, at the window's DPI, whatever the
  // system's message font (which the system's message boxes take).
  HWND AddControl(const wchar_t* className, std::string_view text, DWORD style, dialogs::Rect place,
                  int id, double points = dialogs::layout::kDialogPoints, bool bold = false);
  void EndModal() { modalEnded_ = true; }
  // Gives the control the focus, now and whenever the window is activated.
  void FocusControl(HWND control);
  // A key message for one of the window's controls, before the dialog
  // keyboard sees it; true when the form has handled it.
  virtual bool Key(const MSG& /*message*/) { return false; }
  // The push button that Enter presses while no other push button has the
  // focus, drawn with the default border as in a dialog of the system's own.
  void SetDefaultButton(int id);
  // Places the window centred on owner (on the screen without one).
  void Centre(HWND owner);
  // Sizes the window and its controls for dpi.
  void Layout(UINT dpi);

  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }

  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;

 private:
  struct Control {
    HWND hwnd;
    dialogs::Rect place;
    double points;
    bool bold;
    HFONT font = nullptr;
  };
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  friend bool FormKey(HWND root, const MSG& message);
  void FitFont(Control& control);
  void FocusMoved(HWND focus);

  dialogs::Size client_{};
  DWORD style_ = 0, exStyle_ = 0;
  std::vector<Control> controls_;
  bool modalEnded_ = false;
  // The control that had the focus when the window was last deactivated (or
  // the one to start with): it gets the focus back on activation.
  HWND lastFocus_ = nullptr;
  int defaultId_ = 0;
};

}  // namespace zav::win32
