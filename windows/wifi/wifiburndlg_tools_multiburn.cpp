// The Wi-Fi window hands its whole setup to the multi-station window: the checked rows, the active
// controller's options, the memory image and the robotic-arm settings. Meanwhile the window neither
// connects nor burns by itself; the multi-station window's close gives it both back.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/diaglogserialsetting.h"
#include "mainwindow/multiburnopener.h"
#include "ui_wifiburndlg.h"

#include <algorithm>

namespace BurnDlg {
namespace {
// The click handler checks this window's side, sets multipleBurnActive and disables the buttons;
// OpenMultipleBurnDlg then fills the station window before it is laid out and shown. While that
// window is open, SlotUpdateList passes on list changes and SlotRoboticArmSettingSuccess brings
// accepted arm settings back into burnCtrl. stationRows holds the rows last sent, so code that
// calls SetBinFileMap has to update it too, or the next comparison works on old rows.
constexpr int kAnswerYes = 0;

// Keys are compared first, which also proves equal sizes, so std::equal cannot run past the end of
// b. The same file moved from key 2 to key 3 counts as a change. A BinFileInfo field left out of
// the lambda does not cause a resend.
bool SameRows(const QMap<int, BinFileInfo>& a, const QMap<int, BinFileInfo>& b)
{
    const auto same = [](const BinFileInfo& x, const BinFileInfo& y) {
        return x.filePath == y.filePath && x.fileName == y.fileName && x.fileIndex == y.fileIndex &&
               x.fileSize == y.fileSize && x.burnAddr == y.burnAddr && x.burnSize == y.burnSize &&
               x.fileType == y.fileType;
    };
    return a.keys() == b.keys() && std::equal(a.cbegin(), a.cend(), b.cbegin(), same);
}

// The five serial parameters in the order controllers, dialogs and windows hand them over.
struct SerialParams {
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
};
}  // namespace

void WifiBurnDlg::SlotBnClickedMultipleBurn()
{
    if (burnCtrl == nullptr || ui == nullptr || multipleBurnActive) {
        return;
    }
    const QMap<int, BinFileInfo> files = CheckedFileMap();
    if (files.isEmpty()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.noFileSelected,
                {stringClass.yes});
        return;
    }
    // Asked before anything is disconnected: without the window the buttons would stay disabled.
    if (!IsMultipleBurnDlgAvailable()) {
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error,
                tr("Multi-station burning is not available in this build."), {stringClass.ok});
        return;
    }
    // kAnswerYes is 0, the place of yes in the button list, so yes has to stay first. Any other
    // answer leaves the connection and the buttons untouched.
    if (ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.comWillDisconnect,
                {stringClass.yes, stringClass.no}) != kAnswerYes) {
        return;
    }
    // Set after the last refusal, so an early return never blocks a later click, and before the
    // window opens, so a second click stops at the first check.
    multipleBurnActive = true;
    if (burnCtrl->IsStarted()) {
        // The stations take the port over; resetting the controller closes it.
        emit SignalSendMsgInBurnDlg(MSG_RESET_UI_AND_FSM, 0, 0);
        ui->btnConnect->setText(stringClass.connect);
    }
    ui->btnConnect->setEnabled(false);
    ui->btnSendFile->setEnabled(false);
    OpenMultipleBurnDlg(files);
}

void WifiBurnDlg::OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& files)
{
    if (ui == nullptr || burnCtrl == nullptr) {
        return;
    }
    MultipleBurnDlgInterface* window = ReplaceMultipleBurnDlg();
    if (window == nullptr) {
        // The click handler has already disabled the buttons, so a failed creation takes the close
        // path to enable them again.
        SlotMultipleBurnDlgClose();
        return;
    }

    window->SetChipType(chipType);
    window->SetContinuousBurn();
    window->SetReopenCom(burnCtrl->GetReopenCom());
    window->SetResetAfterSuccess(burnCtrl->GetResetAfterSuccess());
    window->SetFlashBoot(burnCtrl->GetBootMode());
    // Read from this window's box, as the file path below is, while most other options come from
    // burnCtrl.
    window->SetEraseMode(ui->comBoxEarseMode->currentIndex());
    window->SetConnectModeFlag(burnCtrl->GetPassiveConnect());
    window->SetBurnInterval(burnCtrl->GetConnectInterval());
    SerialParams link;
    burnCtrl->GetComParams(link.baud, link.dataBits, link.stopBits, link.parity, link.flowCtrl);
    window->SetComParams(link.baud, link.dataBits, link.stopBits, link.parity, link.flowCtrl);
    window->SetForceReadTime(burnCtrl->GetForceReadTime());
    window->SetForceReadFlag(burnCtrl->GetForceReadFlag());
    window->SetConfirmConnectSleepTimeout(burnCtrl->GetConfirmConnectSleepTimeout());
    window->SetConfirmConnectWaitTimeout(burnCtrl->GetConfirmConnectWaitTimeout());
    window->SetBinFileMap(files);
    stationRows = files;
    window->SetIndependentBurn(burnCtrl->GetIndependentBurn());
    window->SetYmodemPackageSize(burnCtrl->GetYmodemPackageSize());
    window->SetSwitchBaudRateAfterLoader(burnCtrl->GetSwitchBaudRateAfterLoader());
    window->SetBurnFilePath(ui->lineEditSeleteFile->text());
    window->SetStationCount(burnCtrl->GetBurnNum());
    window->SetNumPerLine(burnCtrl->GetOneLineNum());
    LendMemoryImageTo(window);
    // Finds the window through ActiveMultipleBurnDlg instead of the local pointer, so it can only
    // work after ReplaceMultipleBurnDlg.
    InitRoboticArmDialog();
    window->LayoutStations();
    window->show();
}

void WifiBurnDlg::InitRoboticArmDialog()
{
    MultipleBurnDlgInterface* window = ActiveMultipleBurnDlg();
    if (window == nullptr || burnCtrl == nullptr || window->RoboticArmDialog() == nullptr) {
        return;
    }
    DiaglogSerialSettingClass::DiaglogSerialSetting* arm = window->RoboticArmDialog();
    // Qt::UniqueConnection keeps a repeated call on the same dialog from running the slot twice
    // per signal; it needs a member function pointer, as a lambda cannot be matched.
    connect(arm, &DiaglogSerialSettingClass::DiaglogSerialSetting::SignalSettingSuccess, this,
            &WifiBurnDlg::SlotRoboticArmSettingSuccess, Qt::UniqueConnection);
    SerialParams link;
    burnCtrl->GetRoboticArmComParams(link.baud, link.dataBits, link.stopBits, link.parity, link.flowCtrl);
    arm->SetComSetting(link.baud, link.dataBits, link.stopBits, link.parity, link.flowCtrl);
    arm->SetComNum(burnCtrl->GetRoboticArmCom());
    arm->SetPassInfo(burnCtrl->GetRoboticArmPassCmd());
    arm->SetFailInfo(burnCtrl->GetRoboticArmFailCmd());
    arm->SetUseRoboticArm(burnCtrl->GetUseRoboticArm());
    arm->UpdateUi();
}

// Mirror of InitRoboticArmDialog: a setting added to one belongs in the other, or the user's
// change is lost at the next opening.
void WifiBurnDlg::SlotRoboticArmSettingSuccess()
{
    MultipleBurnDlgInterface* window = ActiveMultipleBurnDlg();
    if (window == nullptr || burnCtrl == nullptr || window->RoboticArmDialog() == nullptr) {
        return;
    }
    const DiaglogSerialSettingClass::DiaglogSerialSetting* arm = window->RoboticArmDialog();
    SerialParams link;
    arm->GetComSetting(link.baud, link.dataBits, link.stopBits, link.parity, link.flowCtrl);
    burnCtrl->SetRoboticArmComParams(link.baud, link.dataBits, link.stopBits, link.parity, link.flowCtrl);
    burnCtrl->SetRoboticArmCom(arm->GetComNum());
    burnCtrl->SetRoboticArmPassCmd(arm->GetPassInfo());
    burnCtrl->SetRoboticArmFailCmd(arm->GetFailInfo());
    burnCtrl->SetUseRoboticArm(arm->IsUseRoboticArm());
}

// Also runs when no station window could be created, so it must not rely on one.
void WifiBurnDlg::SlotMultipleBurnDlgClose()
{
    if (ui == nullptr) {
        return;
    }
    // The qualifier selects the base class version; without it the slot would call itself
    // endlessly.
    BurnDlg::SlotMultipleBurnDlgClose();
    ui->btnConnect->setEnabled(true);
    ui->btnSendFile->setEnabled(true);
}

void WifiBurnDlg::SlotUpdateList()
{
    // Comes before the window check, so the reload happens even with no station window open.
    ReloadCheckedFiles();
    MultipleBurnDlgInterface* window = ActiveMultipleBurnDlg();
    const QMap<int, BinFileInfo> files = CheckedFileMap();
    // Only rows that changed go out: a station's rows are rebuilt while it is not started, and one that
    // has just been told to connect may already be building its job list on its worker.
    if (window == nullptr || files.isEmpty() || SameRows(files, stationRows)) {
        return;
    }
    stationRows = files;
    window->SetBinFileMap(files);
    LendMemoryImageTo(window);
}

}  // namespace BurnDlg
