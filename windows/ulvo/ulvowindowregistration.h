#pragma once

namespace BurnDlg {
// Makes the window factory build the network boot window for chip types 22 to 27.
void RegisterNetworkBootWindow();
}  // namespace BurnDlg
