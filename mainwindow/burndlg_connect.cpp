// The base window's link to its controller: connect and disconnect, and the serial settings dialog.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "mainwindow/diaglogcomsetting.h"

namespace BurnDlg {
namespace {
// The five serial parameters in the order the controller and the dialog hand them over.
struct SerialParams {
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
};
}  // namespace

// Both messages are emitted before the stop request. Without an active controller nothing is sent.
void BurnDlg::Disconnect()
{
    if (burnCtrl == nullptr) {
        return;
    }
    emit SignalSendMsgInBurnDlg(MSG_RESET_UI_AND_FSM, 0, 0);
    emit SignalSendMsgInBurnDlg(MSG_KILL_ALL_TIMER, 0, 0);
    burnCtrl->RequestStop();
}

// One button for both directions, chosen by whether the controller is started. When connecting,
// the port must be accepted and the auto-burn flag handed over before PrepareConnect runs.
void BurnDlg::SlotBnClickedButtonConn()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (burnCtrl->IsStarted()) {
        Disconnect();
        ShowLogText(stringClass.disconnectLine);
        return;
    }
    if (!ApplySelectedPort()) {
        return;
    }
    burnCtrl->SetAutoBurn(autoBurn);
    PrepareConnect();
    ShowLogText(stringClass.connectingLine);
}

void BurnDlg::SlotShowMenuSettings()
{
    if (burnCtrl == nullptr) {
        return;
    }
    // The dialog is created once and reused. It is refilled from the active controller at each
    // opening, so edits that were not applied do not survive.
    if (comSettingDlg == nullptr) {
        comSettingDlg = new DiaglogComSetting(this);
    }
    SerialParams p;
    burnCtrl->GetComParams(p.baud, p.dataBits, p.stopBits, p.parity, p.flowCtrl);
    comSettingDlg->SetComSetting(p.baud, p.dataBits, p.stopBits, p.parity, p.flowCtrl);
    comSettingDlg->SetForceRead(burnCtrl->GetForceReadFlag());
    comSettingDlg->SetPackageSize(burnCtrl->GetYmodemPackageSize());
    comSettingDlg->SetForceReadTime(burnCtrl->GetForceReadTime());
    comSettingDlg->UpdateUi();
    // This slot runs at each opening; without the unique connection, a third opening would apply
    // the settings three times.
    connect(comSettingDlg.data(), &DiaglogComSetting::SignalSettingSuccess, this, &BurnDlg::SlotSettingSuccess,
            Qt::UniqueConnection);
    comSettingDlg->show();
    comSettingDlg->raise();
}

// Writes to the controller active now, which may not be the one the dialog was filled from.
void BurnDlg::SlotSettingSuccess()
{
    if (burnCtrl == nullptr || comSettingDlg == nullptr) {
        return;
    }
    SerialParams p;
    comSettingDlg->GetComSetting(p.baud, p.dataBits, p.stopBits, p.parity, p.flowCtrl);
    burnCtrl->SetComParams(p.baud, p.dataBits, p.stopBits, p.parity, p.flowCtrl);
    burnCtrl->SetYmodemPackageSize(comSettingDlg->GetPackageSize());
    burnCtrl->SetForceReadFlag(comSettingDlg->GetForceRead());
    burnCtrl->SetForceReadTime(comSettingDlg->GetForceReadTime());
}

// A false result makes SlotBnClickedButtonConn return before PrepareConnect, without a log line.
bool BurnDlg::ApplySelectedPort()
{
    return false;
}

}  // namespace BurnDlg
