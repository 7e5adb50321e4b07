#pragma once
// The MCU dialogs are top-level windows without a parent, so closing the main window would leave them
// open (and the program running). CloseWithWindow ties a dialog to the window that owns it: once the
// window has accepted a close (it is no longer visible) or is destroyed, the dialog closes as well. A
// close the window refuses leaves the dialog open.
class QWidget;

namespace BurnDlg {

void CloseWithWindow(QWidget* dialog, QWidget* window);

}  // namespace BurnDlg
