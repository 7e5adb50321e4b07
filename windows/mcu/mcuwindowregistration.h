#pragma once

namespace BurnDlg {
// Makes the window factory build the MCU window for chip type 28.
void RegisterMcuWindow();
}  // namespace BurnDlg
