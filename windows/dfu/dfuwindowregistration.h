#pragma once

namespace BurnDlg {
// Makes the window factory build the USB DFU window for chip types 10, 14, 20, 35, 36 and 37.
void RegisterDfuWindow();
}  // namespace BurnDlg
