#pragma once

namespace BurnDlg {
// Makes the window factory build the Wi-Fi window for the default family's chip types.
void RegisterWifiWindow();
}  // namespace BurnDlg
