// The Wi-Fi window's link: choosing the transport, connecting, disconnecting by hand or after a burn,
// and starting the burn with "Send file".
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/dataconvert.h"
#include "foundation/fwpkg_checks.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/comportchoice.h"
#include "ui_wifiburndlg.h"

#include <QFile>

namespace BurnDlg {
namespace {
// The link every connect starts with; the configured rate is reached later through the baud-switch
// frame.
constexpr int kConnectBaud = 115200;
constexpr int kConnectDataBits = 8;
// What StartNextFile answers when it cannot start.
constexpr int kNextFileNoJobs = 2;
constexpr int kNextFileBusy = 8;
constexpr int kNextFileEmptyImage = 51;
constexpr int kNextFileNotConnected = 3215;
const char* const kProductName = "Embervox";
}  // namespace

void WifiBurnDlg::RefreshComList()
{
    if (transportKind == kTransportTcp) {
        return;
    }
    ComPortChoice::Refresh(ui->comboBoxCom);
}

void WifiBurnDlg::SlotBnClickedButtonConn()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (transportKind == kTransportDfu && !DfuTransportAvailable()) {
        return;
    }
    if (!burnCtrl->IsStarted()) {
        ReloadCheckedFiles();
    }
    // Also blocks a disconnect while the file is missing.
    if (ui->checkBoxAutoBurn->isChecked() && !QFile::exists(ui->lineEditSeleteFile->text())) {
        ShowBox(platform::PromptIcon::Warning, nullptr, QString::fromLatin1(kProductName),
                stringClass.noValidFlashFile, {stringClass.ok});
        return;
    }
    const QString address = ui->comboBoxCom->currentText();
    const int colon = address.indexOf(QLatin1Char(':'));
    if (transportKind == kTransportTcp && colon < 0) {
        ShowBox(platform::PromptIcon::Warning, this, address, stringClass.incorrectIpPort, {stringClass.ok});
        return;
    }
    if (burnCtrl->IsStarted()) {
        // The worker may be reading the link settings right now: a disconnect leaves them alone.
        Disconnect();
        LogText(stringClass.disconnectLine);
        return;
    }
    burnCtrl->SetPortType(transportKind);
    if (transportKind == kTransportTcp) {
        burnCtrl->SetIpPort(address.left(colon).trimmed(),
                            static_cast<int>(StrToUInt(address.mid(colon + 1).trimmed())));
    }
    // A connect with auto burn burns the checked rows at once.
    if (ui->checkBoxAutoBurn->isChecked() && RefuseBurnList(burnCtrl, CheckedFileMap())) {
        return;
    }
    burnCtrl->SetComParams(kConnectBaud, kConnectDataBits, 0, 0, 0);
    if (!ApplySelectedPort()) {
        return;
    }
    PushCheckBoxesToCtrl();
    StartConnecting();
}

void WifiBurnDlg::StartConnecting()
{
    if (useMemoryImage && memoryImage.data != nullptr && memoryImage.length != 0) {
        burnCtrl->SetUseMemoryImage(true);
        burnCtrl->SetMemoryImageData(memoryImage.data);
        burnCtrl->SetMemoryImageSize(static_cast<int>(memoryImage.length));
    }
    SlotClearPlainText();
    LogText(stringClass.connectingLine);
    emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
    emit SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
    ui->btnConnect->setText(stringClass.disconnect);
}

bool WifiBurnDlg::ApplySelectedPort()
{
    if (ui == nullptr || burnCtrl == nullptr) {
        return false;
    }
    if (transportKind == kTransportTcp) {
        return burnCtrl->OpenTcpPort();
    }
    if (transportKind == kTransportDfu) {
        return true;
    }
    const QString port = ui->comboBoxCom->currentText();
    ComPortChoice::SelectExact(ui->comboBoxCom, port);
    if (ui->comboBoxCom->count() == 0) {
        ShowBox(platform::PromptIcon::Warning, this, QString(), stringClass.noValidCom, {stringClass.ok});
        return false;
    }
    burnCtrl->SetComNum(ComPortChoice::ComNumber(port));
    return burnCtrl->OpenComPort();
}

void WifiBurnDlg::PushCheckBoxesToCtrl()
{
    autoBurn = ui->checkBoxAutoBurn->isChecked();
    burnCtrl->SetAutoBurn(autoBurn);
    autoDisconnect = ui->checkBoxAutoDisconnect->isChecked();
    burnCtrl->SetAutoDisconnect(autoDisconnect);
}

void WifiBurnDlg::Disconnect()
{
    if (ui == nullptr) {
        return;
    }
    BurnDlg::Disconnect();
    ui->btnConnect->setText(stringClass.connect);
    ui->progressBarReceive->setValue(0);
}

void WifiBurnDlg::SlotAutoDisconnect(WPARAM wParam, LPARAM lParam)
{
    if (burnCtrl == nullptr || !burnCtrl->IsStarted() || wParam != 0 || lParam != 0) {
        return;
    }
    Disconnect();
    LogText(stringClass.disconnectLine);
}

bool WifiBurnDlg::DfuTransportAvailable()
{
    if (secondBurnCtrl != nullptr) {
        return true;
    }
    ShowBox(platform::PromptIcon::Warning, this, QString::fromLatin1(kProductName),
            tr("Burning over USB DFU is not supported by this build."), {stringClass.ok});
    return false;
}

void WifiBurnDlg::SlotBnClickedTransport()
{
    if (burnCtrl == nullptr || burnCtrl->IsBusy() || ui == nullptr || transportSwitchAsked) {
        return;
    }
    if (transportKind == kTransportCom) {
        // Without a DFU controller the board would be left in DFU mode with nothing to talk to it.
        if (!DfuTransportAvailable()) {
            return;
        }
        // The serial controller's worker decides: a board it is burning is not switched (the click is
        // refused silently, as while busy); a connected board gets the switch frame there, in order.
        BurnCtrl* serial = burnCtrl;
        transportSwitchAsked = true;
        serial->AskWorker(
            this,
            [serial] {
                if (!serial->IsAtRest()) {
                    return BurnCtrl::kRequestRefusedBusy;
                }
                if (!serial->IsStarted()) {
                    return BurnCtrl::kRequestRefusedNotStarted;
                }
                serial->SwitchToDfu();
                return 0;
            },
            [this](int answer) {
                transportSwitchAsked = false;
                if (answer != BurnCtrl::kRequestRefusedBusy) {
                    UseDfuTransport(answer == 0);
                }
            });
    } else if (transportKind == kTransportDfu) {
        transportKind = kTransportCom;
        ui->btnCom->setText(QStringLiteral("COM"));
        ActivateCtrl(mainBurnCtrl);
        ui->comboBoxCom->setEnabled(true);
    }
}

void WifiBurnDlg::UseDfuTransport(bool boardSwitched)
{
    if (ui == nullptr || secondBurnCtrl == nullptr) {
        return;
    }
    transportKind = kTransportDfu;
    ui->btnCom->setText(QStringLiteral("DFU"));
    if (boardSwitched) {
        Disconnect();
        LogText(stringClass.disconnectLine);
    }
    ActivateCtrl(secondBurnCtrl);
    RefreshComList();
    ui->comboBoxCom->setEnabled(false);
    if (boardSwitched) {
        SlotBnClickedButtonConn();
    }
}

void WifiBurnDlg::SlotBnClickedButtonStartburn()
{
    if (RefuseWhileBusy()) {
        return;
    }
    if (!burnCtrl->IsStarted()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.comNotOpen, {stringClass.yes});
        return;
    }
    ReloadCheckedFiles();
    if (!ConfirmMissingFiles()) {
        return;
    }
    // The same check as a connect that burns at once: the board is connected, but nothing is written yet.
    const QMap<int, BinFileInfo> rows = CheckedFileMap();
    if (RefuseBurnList(burnCtrl, rows)) {
        return;
    }
    // The worker decides whether the burn starts: a connect still settling (it burns by itself once
    // settled) or a burn under way refuses the click. The rows checked now are the ones it burns.
    BurnCtrl* ctrl = burnCtrl;
    ctrl->AskWorker(
        this,
        [ctrl, rows] {
            if (const int refusal = ctrl->RefusalOfBoardRequest(); refusal != 0) {
                return refusal;
            }
            ctrl->BuildBurnCmdList(rows);
            return ctrl->StartNextFile();
        },
        [this](int answer) { ShowSendFileAnswer(answer); });
}

void WifiBurnDlg::ShowSendFileAnswer(int answer)
{
    if (ShowWorkerRefusal(answer)) {
        return;
    }
    QString refusal;
    switch (answer) {
    case kNextFileNoJobs:
    case kNextFileEmptyImage: refusal = stringClass.pleaseSelectBurnFile; break;
    case kNextFileBusy: refusal = stringClass.burningPleaseWait; break;
    case kNextFileNotConnected: refusal = stringClass.pleaseConnectFirst; break;
    default: break;
    }
    if (!refusal.isEmpty()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, refusal, {stringClass.ok});
    }
}

bool WifiBurnDlg::ConfirmMissingFiles()
{
    QStringList paths;
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (binFileModel->IsRowChecked(it.key())) {
            paths << it->filePath;
        }
    }
    QStringList missing;
    if (CheckFilesExist(paths, missing)) {
        return true;
    }
    QString text = stringClass.invalidPathExits;
    for (const QString& path : missing) {
        text += path + QLatin1Char('\n');
    }
    const int cancel = 1;
    return ShowBox(platform::PromptIcon::Warning, this, stringClass.error, text,
                   {stringClass.ok, stringClass.cancel}) != cancel;
}

}  // namespace BurnDlg
