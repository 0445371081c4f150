/*
 * Builds and runs the modal about dialog, with its version lines and a button that starts the
 * system-information tool. The constructor creates the window and its controls, and Show keeps it
 * up until Handle ends it on OK, Escape or the close box. The icon box and the separator are no
 * controls but are painted on the window, while the two version lines are owner-drawn labels whose
 * values share a column. Positions are kept in layout units and pass through Scale with the
 * window's dpi_ when painted.
 */
#include "dialogs/win32/frm_about.h"

#include <commctrl.h>

#include <algorithm>

#include "format/protected_file.h"
#include "version/version.h"

namespace zav::win32 {
namespace {

namespace layout = dialogs::layout;
namespace text = dialogs::text;

}  // namespace

// A registry or starter that is not given is created and owned here; one that is given is only
// borrowed, and the owning pointer stays null. The owning members must stay declared before the
// plain pointers, which are initialized from them.
frmAbout::frmAbout(HWND owner, sysinfo::RegistryReader* registry, sysinfo::ProgramStarter* starter)
    : owner_(owner),
      ownRegistry_(registry == nullptr ? platform::SystemRegistry() : nullptr),
      ownStarter_(starter == nullptr ? platform::SystemProgramStarter() : nullptr),
      registry_(registry != nullptr ? registry : ownRegistry_.get()),
      starter_(starter != nullptr ? starter : ownStarter_.get()) {
  Create(kClassName, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, WS_POPUP | WS_CAPTION | WS_SYSMENU,
         text::kAboutTitle, owner, layout::kAboutClient);
  // SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter. The disclaimer
  // has SS_LEFT in place of this style because its text has to wrap.
  constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
  AddControl(WC_STATICW, text::kAppTitle, kLabel, layout::kAboutTitle, kTitle,
             layout::kAboutTitlePoints, true);
  // The version lines draw their values in one column (DrawVersion).
  AddControl(WC_STATICW,
             dialogs::ProductVersionText(version::kMajor, version::kMinor, version::kPatch),
             SS_OWNERDRAW, layout::kAboutVersion, kVersion);
  // An owner-drawn label still needs its text: LeadWidth and DrawVersion read it back from the
  // window.
  AddControl(WC_STATICW, dialogs::FormatVersionText(format::kVersion), SS_OWNERDRAW,
             layout::kAboutFormat, kFormat);
  AddControl(WC_STATICW, text::kCopyright, kLabel, layout::kAboutCopyright, kCopyright);
  AddControl(WC_STATICW, text::kDisclaimer, SS_LEFT | SS_NOPREFIX, layout::kAboutDisclaimer,
             kDisclaimer);
  AddControl(WC_BUTTONW, text::kOK, WS_TABSTOP | BS_DEFPUSHBUTTON, layout::kAboutOK, kOK);
  AddControl(WC_BUTTONW, text::kSysInfo, WS_TABSTOP | BS_PUSHBUTTON, layout::kAboutSysInfo,
             kSysInfo);
}

frmAbout::~frmAbout() = default;

void frmAbout::Show() {
  ShowModal(owner_, ::GetDlgItem(hwnd_, kOK));
}

void frmAbout::StartSysInfo() {
  // False stands for a tool that was not found as well as for one that did not start, so both end
  // in the same message.
  if (!sysinfo::StartSysInfo(*registry_, *starter_))
    MsgBox(hwnd_, sysinfo::kUnavailable, MessageStyle::kNone);
}

// The width of a version line's text before its value, in its own font.
int frmAbout::LeadWidth(int id) const {
  const HWND label = ::GetDlgItem(hwnd_, id);
  const std::wstring text = TextOf(label);
  // Without the marker this is npos, and the min below then measures the whole text.
  const std::size_t at = text.find(Wide(dialogs::kVersionValueMarker));
  // A fresh DC has the system font selected. The label's own must replace it, or the width would
  // not fit what DrawVersion draws.
  const HDC dc = ::GetDC(label);
  const HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE lead{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(std::min(at, text.size())), &lead);
  ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);
  return lead.cx;
}

// A version line as a label draws it, but with its value, from the marker
// on, at the column where the longer of the two leads ends.
void frmAbout::DrawVersion(const DRAWITEMSTRUCT& item) const {
  const std::wstring text = TextOf(item.hwndItem);
  // A text without the marker is all lead, and the value drawn after it is empty.
  const std::size_t at = std::min(text.find(Wide(dialogs::kVersionValueMarker)), text.size());
  // Both lines work out the same maximum, so their values line up: with leads of 60 and 74 pixels,
  // each value starts at 74. Nothing is stored between draws, so a changed font or text needs no
  // update here.
  const int column = std::max(LeadWidth(kVersion), LeadWidth(kFormat));
  const HDC dc = item.hDC;
  ::FillRect(dc, &item.rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
  // The DC is only lent for this message, so its old font is selected again at the end.
  const HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  constexpr UINT kLine = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX;
  RECT lead = item.rcItem;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(at), &lead, kLine);
  RECT value = item.rcItem;
  value.left += column;
  ::DrawTextW(dc, text.c_str() + at, static_cast<int>(text.size() - at), &value, kLine);
  ::SelectObject(dc, old);
}

void frmAbout::Paint() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the window as painted; without it Windows would keep sending WM_PAINT.
  const HDC dc = ::BeginPaint(hwnd_, &paint);
  // The picture box: grey behind the 32 x 32 icon, in a sunken border.
  RECT box{Scale(layout::kAboutIcon.left, dpi_), Scale(layout::kAboutIcon.top, dpi_),
           Scale(layout::kAboutIcon.left + layout::kAboutIcon.width, dpi_),
           Scale(layout::kAboutIcon.top + layout::kAboutIcon.height, dpi_)};
  const HBRUSH grey = ::CreateSolidBrush(ColourOf(dialogs::colour::kIconFace));
  ::FillRect(dc, &box, grey);
  ::DeleteObject(grey);
  ::DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
  // 32 pixels at 96 dpi, loaded at the size drawn (a shared icon keeps the
  // size it was first loaded at).
  const int size = Scale(480, dpi_);
  // Loaded without LR_SHARED, the icon belongs to this code and is destroyed after each paint. If
  // loading fails, the box just stays grey.
  const auto icon = static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
  if (icon != nullptr) {
    ::DrawIconEx(dc, box.left + (box.right - box.left - size) / 2,
                 box.top + (box.bottom - box.top - size) / 2, icon, size, size, 0, nullptr,
                 DI_NORMAL);
    ::DestroyIcon(icon);
  }
  // The etched separator: grey, and a white line twice as wide below it.
  const int right = Scale(layout::kLinesRight, dpi_);
  const int greyTop = Scale(layout::kGreyLineTop, dpi_);
  const int whiteTop = Scale(layout::kWhiteLineTop, dpi_);
  // 15 units are one pixel at 96 dpi, as 480 are 32. At 192 dpi the grey line is thus 2 pixels
  // high and the white one 4, and the lower bound keeps a line from vanishing when the scaling
  // rounds to 0.
  const int width = std::max(1, Scale(15, dpi_));
  RECT line{Scale(layout::kGreyLineLeft, dpi_), greyTop, right, greyTop + width};
  const HBRUSH dark = ::CreateSolidBrush(ColourOf(dialogs::colour::kGreyLine));
  ::FillRect(dc, &line, dark);
  ::DeleteObject(dark);
  line = {Scale(layout::kWhiteLineLeft, dpi_), whiteTop, right, whiteTop + 2 * width};
  const HBRUSH light = ::CreateSolidBrush(ColourOf(dialogs::colour::kWhiteLine));
  ::FillRect(dc, &line, light);
  ::DeleteObject(light);
  ::EndPaint(hwnd_, &paint);
}

LRESULT frmAbout::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // BN_CLICKED is 0, which is also the code sent when dialog navigation turns Escape into
      // IDCANCEL. That is why Escape arrives here although no button has this id.
      if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kOK || LOWORD(wParam) == IDCANCEL) EndModal();
        if (LOWORD(wParam) == kSysInfo) StartSysInfo();
      }
      return 0;
    case WM_CLOSE:
      // The message must not reach the default procedure, which would destroy the window.
      EndModal();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only these two labels are drawn here; for them TRUE tells Windows that the drawing is
      // done.
      if (item->CtlType == ODT_STATIC && (item->CtlID == kVersion || item->CtlID == kFormat)) {
        DrawVersion(*item);
        return TRUE;
      }
      break;
    }
    // Leaves the switch rather than returning, so that the base class hears of the change too.
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      // A scheme switched on or off while the dialog is up.
      ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      break;
    case WM_CTLCOLORSTATIC: {
      // The title and the disclaimer are black whatever the system's text
      // colour, but for a high-contrast scheme's.
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // The brush fills the label and the background colour lies behind the letters, so the two
      // must match. A system colour brush belongs to Windows and must not be deleted.
      if (id == kTitle || id == kDisclaimer) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ColourOf(dialogs::colour::kAboutText));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    }
    default:
      break;
  }
  return Window::Handle(message, wParam, lParam);
}

}  // namespace zav::win32
