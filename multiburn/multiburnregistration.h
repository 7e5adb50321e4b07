#pragma once
// Makes the multi-station window the one the chip-family windows open. Start-up calls it once.

namespace BurnDlg {

void RegisterMultipleBurnDlg();

}  // namespace BurnDlg
