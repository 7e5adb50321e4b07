#pragma once

namespace BurnDlg {
// Makes the window factory build the J-Link window for chip types 8, 15 and 33.
void RegisterJLinkWindow();
}  // namespace BurnDlg
