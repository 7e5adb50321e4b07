// The Wi-Fi window's erase mode: a change of mode also re-applies the default check marks.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"


namespace BurnDlg {
void WifiBurnDlg::SlotEarseModeCurrentIndexChanged(int index)
{
    if (!AcceptEraseModeChange(ui->comBoxEarseMode, index)) {
        return;
    }
    burnCtrl->SetEraseMode(index);
    if (binFileModel != nullptr) {
        binFileModel->SetCheckMap(DefaultCheckMap(binFileModel->GetFileInfoMap()));
    }
    HandFileMapToActiveCtrl();
}

}  // namespace BurnDlg
