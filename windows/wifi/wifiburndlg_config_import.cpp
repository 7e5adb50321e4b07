// Import Config: a configuration file chosen by the user becomes the saved configuration of the chip it
// belongs to (the base window's flow). For the current chip it is loaded at once; for another chip the
// program restarts into that chip's window, which then offers to load it.
#include "windows/wifi/wifiburndlg.h"

namespace BurnDlg {

void WifiBurnDlg::SlotImportConfig()
{
    if (RefuseWhileBusy()) {
        return;
    }
    if (ImportConfigFile() == ImportOutcome::LoadCurrent) {
        LoadProductConfig();
    }
}

}  // namespace BurnDlg
