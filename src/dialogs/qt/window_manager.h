#pragma once
// What the program tells the window manager about its windows beyond what Qt
// says: which stay off the taskbar, and where dialogs open.

class QApplication;
class QWidget;

namespace zav::qt {

// Keeps a secondary window off the taskbar and the pager. Call while the
// window is not yet on screen (from its showEvent): the window manager reads
// the state when the window is mapped.
void KeepOffTaskbar(QWidget* window);

// Opens every dialog and message box with an owner centred on the owner's
// frame. Qt centres before the window manager has framed the dialog, and
// some window managers add the frame below the position asked for; so the
// dialog is centred again once its frame is known.
void CentreDialogsOnOwners(QApplication& app);

}  // namespace zav::qt
