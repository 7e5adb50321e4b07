// The serial library window's settings dialog (serial values and station figures into the controller)
// and the opening of the multi-station window, which burns many boards with one controller per station.
#include "windows/seriallib/burndlgz9.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/diaglogcomsetting.h"
#include "mainwindow/multiburnopener.h"
#include "ui_burndlgz9.h"

namespace BurnDlg {

// The base slot runs first and the dialog pointer is tested only after it. From there the
// controller is the source of the values shown, so the dialog reflects what a run would use, not
// what the file on disk holds.
void BurnDlgZ9::SlotShowMenuSettings()
{
    BurnDlg::SlotShowMenuSettings();
    if (comSettingDlg == nullptr || burnCtrl == nullptr) {
        return;
    }
    comSettingDlg->SetMultipleBurnSetting(burnCtrl->GetBurnNum(), burnCtrl->GetOneLineNum(), true, false);
    comSettingDlg->SetResetAfterSuccess(burnCtrl->GetResetAfterSuccess());
    comSettingDlg->UpdateUi();
    comSettingDlg->AdaptToZ9Chip(chipType);
}

// Carries the dialog's values into the controller only; nothing is written to disk here.
// SaveComConfig and SaveDlgConfig later read them back from the controller, so a value that is not
// set here would be saved with its old content.
void BurnDlgZ9::SlotSettingSuccess()
{
    if (burnCtrl == nullptr || comSettingDlg == nullptr) {
        return;
    }
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
    comSettingDlg->GetComSetting(baud, dataBits, stopBits, parity, flowCtrl);
    burnCtrl->SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
    burnCtrl->SetForceReadFlag(comSettingDlg->GetForceRead());
    burnCtrl->SetYmodemPackageSize(comSettingDlg->GetPackageSize());
    burnCtrl->SetForceReadTime(comSettingDlg->GetForceReadTime());
    int total = 0;
    int perLine = 0;
    bool independent = false;
    bool reopen = false;
    comSettingDlg->GetMultipleBurnSetting(total, perLine, independent, reopen);
    burnCtrl->SetBurnNum(total);
    burnCtrl->SetOneLineNum(perLine);
    burnCtrl->SetIndependentBurn(independent);
    bool resetAfterSuccess = false;
    comSettingDlg->GetResetAfterSuccess(resetAfterSuccess);
    burnCtrl->SetResetAfterSuccess(resetAfterSuccess);
}

// Leaves the map as it came when there is no model or the table has more than kMaxRows rows. The
// caller passes an empty map, so that case ends in its "no file selected" box.
void BurnDlgZ9::CollectMultipleBurnFiles(QMap<int, BinFileInfo>& map)
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxRows) {
        return;
    }
    map = CollectBurnImages();
}

void BurnDlgZ9::SlotBnClickedMultipleBurn()
{
    if (burnCtrl == nullptr || multipleBurnOpen) {
        return;
    }
    // The stations would fight the window's own run for the port.
    if (RunInProgress()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.busy, {stringClass.yes});
        return;
    }
    QMap<int, BinFileInfo> map;
    // The flag is a member that SlotBnClickedEraseAll uses too, so it is cleared before the files
    // are read; a value left from an earlier run would refuse plain files here.
    runReadEncrypted = false;
    CollectMultipleBurnFiles(map);
    if (runReadEncrypted) {
        // The stations hand files to the library too: ciphertext would be burned as firmware.
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error, EncryptedPackageText(), {stringClass.ok});
        return;
    }
    if (map.isEmpty()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.noFileSelected, {stringClass.yes});
        return;
    }
    // The answer is compared with 0, the place of "yes" in the button list, so every other result
    // leaves the window and its port as they are.
    if (ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.comWillDisconnect,
                {stringClass.yes, stringClass.no}) != 0) {
        return;
    }
    burnCtrl->SetCancelFlag(1);
    burnCtrl->CancelBurn();
    // Set before the other window is opened: when there is none, OpenMultipleBurnDlg calls
    // SlotMultipleBurnDlgClose, which clears the flag. Set afterwards, it would stay true with no
    // window, and export, erase and this button would keep refusing.
    multipleBurnOpen = true;
    if (burnCtrl->IsStarted()) {
        emit SignalSendMsgInBurnDlg(MSG_RESET_UI_AND_FSM, 0, 0);
    }
    ui->btnStartBurn->setEnabled(false);
    OpenMultipleBurnDlg(map);
}

void BurnDlgZ9::OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& map)
{
    if (burnCtrl == nullptr) {
        return;
    }
    MultipleBurnDlgInterface* window = ReplaceMultipleBurnDlg();
    if (window == nullptr) {
        // This build has no multi-station window: the window stays usable by itself.
        SlotMultipleBurnDlgClose();
        return;
    }
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
    burnCtrl->GetComParams(baud, dataBits, stopBits, parity, flowCtrl);
    window->SetChipType(chipType);
    window->SetConnectModeFlag(burnCtrl->GetPassiveConnect());
    window->SetBurnInterval(burnCtrl->GetConnectInterval());
    window->SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
    window->SetBinFileMap(map);
    window->SetBurnFilePath(ui->lineEditSeleteFile->text());
    window->SetStationCount(burnCtrl->GetBurnNum());
    window->SetNumPerLine(burnCtrl->GetOneLineNum());
    window->SetIndependentBurn(burnCtrl->GetIndependentBurn());
    window->SetResetAfterSuccess(burnCtrl->GetResetAfterSuccess());
    window->SetYmodemPackageSize(burnCtrl->GetYmodemPackageSize());
    // Comes after the setters, so the station count and the number per line are in place when the
    // stations are laid out, and the window is shown only once it is filled.
    window->LayoutStations();
    window->show();
}

// SlotEraseSuccess makes the opposite test, on multipleBurnOpen, so neither ending enables the
// start button while the other still holds it. With erasing true, the button stays off here and
// comes back when the erase ends.
void BurnDlgZ9::SlotMultipleBurnDlgClose()
{
    multipleBurnOpen = false;
    ui->btnStartBurn->setEnabled(!erasing);
}

}  // namespace BurnDlg
