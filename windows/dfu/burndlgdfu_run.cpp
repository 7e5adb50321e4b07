// The USB DFU window's run: the DFU mode, the HID device list, Start/Stop and the end of a run.
//
// The controller ends a run in three ways: SignalBurnFileFinish (every image burnt), SignalBurnFileFailed
// (a job failed) and, when the board is never found, only its final result. The window takes the first
// end it sees and ignores the others; chip type 20's result 75 (the board left the bus while its last
// frame went out) comes before a finish and is no failure.
#include "windows/dfu/burndlgdfu.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/comboboxcom.h"
#include "windows/common/familylog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace BurnDlg {
namespace {
constexpr uint kResultKind = 3;
constexpr int kResultDoing = -2;
constexpr int kResultWaiting = -3;
constexpr int kBoardLeftChipType = 20;
constexpr int kResultBoardLeft = 75;
}  // namespace

void BurnDlgDfu::UpdateDfuMode(int comboIndex)
{
    bool isNumber = false;
    const int mode = cbDfuMode->itemData(comboIndex).toInt(&isNumber);
    if (isNumber && comboIndex >= 0) {
        dfuMode = mode;
        const bool byList = mode == kModeDfu;
        labelCom->setVisible(byList);
        comboBoxCom->setVisible(byList);
        comboBoxCom->setEnabled(byList);
        laVid->setVisible(!byList);
        leVid->setVisible(!byList);
        laPid->setVisible(!byList);
        lePid->setVisible(!byList);
    }
    // A running controller keeps the mode it searches with; Start hands the current one over anyway.
    if (burnCtrl != nullptr && !burnCtrl->IsStarted() && !running) {
        burnCtrl->SetDfuMode(dfuMode);
    }
}

void BurnDlgDfu::RefreshHidDeviceList()
{
    const QString error = hidDevices.RefreshInto(*comboBoxCom);
    if (!error.isEmpty()) {
        SlotInsertPlainText(error);
    }
}

void BurnDlgDfu::SlotBnClickedButtonConn()
{
    // Each start claims its board afresh.
    ClearDfuDeviceClaims();
    CreateBurnCtrl();
    StartBurn();
}

void BurnDlgDfu::StartBurn()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (burnCtrl->IsStarted() || running) {
        // The run's worker may be reading the link settings: a stop leaves them alone.
        StopRun();
        return;
    }
    burnCtrl->SetCancelFlag(0);
    burnCtrl->SetPortType(transportKind);
    if (!QFileInfo(lineEditSeleteFile->text()).isFile()) {
        ShowBox(platform::PromptIcon::Warning, nullptr, QStringLiteral("Embervox"), stringClass.noValidFlashFile);
        btnStartBurn->setText(stringClass.startBurn);
        burnCtrl->SetCancelFlag(1);
        return;
    }
    UsbDeviceInfo device;
    if (!ChosenDevice(device)) {
        burnCtrl->SetCancelFlag(1);
        return;
    }
    ReloadCheckedFiles();
    if (RefuseBurnList(burnCtrl, CheckedFileMap())) {
        btnStartBurn->setText(stringClass.startBurn);
        burnCtrl->SetCancelFlag(1);
        return;
    }
    LendMemoryImageToCtrls();
    burnCtrl->SetComParams(115200, 8, 0, 0, 0);
    burnCtrl->SetDfuMode(dfuMode);
    burnCtrl->SetUsbDeviceInfo(device);
    burnCtrl->SetLogBurnFile(lineEditSeleteFile->text());
    burnCtrl->SetAutoBurn(true);
    // The list is built on the worker with the options just set, ahead of the start messages.
    PushCheckedFilesToCtrl();
    SlotClearPlainText();
    if (dfuMode != kModeAutoDfu) {
        SlotInsertPlainText(stringClass.connectingLine);
    }
    progressBarReceive->setValue(0);
    running = true;
    emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
    emit SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
    btnStartBurn->setText(stringClass.stopBurn);
}

bool BurnDlgDfu::ChosenDevice(UsbDeviceInfo& device)
{
    if (dfuMode != kModeDfu) {
        device = TypedDevice();
        return true;
    }
    const QString line = comboBoxCom->currentText();
    // Without a listed device the controller would take the first DFU device on the bus, whatever it is.
    if (!hidDevices.Contains(line) || hidDevices.Device(line).vid == 0) {
        ShowBox(platform::PromptIcon::Warning, this, QStringLiteral("Embervox"),
                tr("No USB device is chosen. Choose the board in the USB list."));
        return false;
    }
    device = hidDevices.Device(line);
    return true;
}

UsbDeviceInfo BurnDlgDfu::TypedDevice() const
{
    UsbDeviceInfo device;
    device.vid = HexField(leVid->text());
    device.pid = HexField(lePid->text());
    return device;
}

int BurnDlgDfu::HexField(const QString& text)
{
    bool isNumber = false;
    const uint value = text.trimmed().toUInt(&isNumber, 16);
    return isNumber ? static_cast<int>(value) : 0;
}

void BurnDlgDfu::Disconnect()
{
    BurnDlg::Disconnect();
    running = false;
    btnStartBurn->setText(stringClass.startBurn);
    progressBarReceive->setValue(0);
}

void BurnDlgDfu::StopRun()
{
    const bool userStoppedARun = running;
    Disconnect();
    burnCtrl->SetCancelFlag(1);
    // The controller's own end of the stopped run is ignored; the log says here how the run ended.
    if (userStoppedARun) {
        SlotInsertPlainText(familylog::OnNewLine(*textEditReceive, tr("Burn stopped.\n")));
        SlotInsertPlainText(familylog::Banner(stringClass.imagesBurnFailed));
    }
}

void BurnDlgDfu::EndRun()
{
    running = false;
    btnStartBurn->setText(stringClass.startBurn);
}

void BurnDlgDfu::OnBurnFileFinish()
{
    if (!running) {
        return;
    }
    EndRun();
    progressBarReceive->setValue(kProgressMax);
    if (HasStations()) {
        SlotInsertPlainText(stringClass.burnModeUsb + QStringLiteral("\n"));
        SlotInsertPlainText(stringClass.eraseModeIs.arg(cbEarseMode->currentText()) + QStringLiteral("\n"));
    }
    SlotInsertPlainText(familylog::Banner(stringClass.allImagesBurnt));
}

void BurnDlgDfu::OnBurnFileFailed()
{
    if (!running) {
        return;
    }
    // The controller is left started after a failed search: it is stopped like a click on Stop.
    Disconnect();
    SlotInsertPlainText(familylog::Banner(stringClass.imagesBurnFailed));
}

void BurnDlgDfu::OnResult(uint kind, uint code)
{
    const int result = static_cast<int>(code);
    if (kind != kResultKind || result == 0 || result == kResultDoing || result == kResultWaiting) {
        return;
    }
    if (chipType == kBoardLeftChipType && result == kResultBoardLeft) {
        return;  // a finish or a failure signal follows and decides
    }
    OnBurnFileFailed();
}

void BurnDlgDfu::SlotSetProgressValue(uint value)
{
    if (running) {
        BurnDlg::SlotSetProgressValue(value);
    }
}

bool BurnDlgDfu::RunInProgress() const
{
    return burnCtrl != nullptr && (running || burnCtrl->IsStarted() || burnCtrl->IsBusy());
}

}  // namespace BurnDlg
