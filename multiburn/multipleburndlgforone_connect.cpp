// Connecting and disconnecting the station's board (serial port, USB location, MCU port) and the
// window's batch commands, sent to the controller as message triples.
#include "multiburn/multipleburndlgforone.h"

#include "ui_multipleburndlgforone.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/comboboxcom.h"

#include <QLineEdit>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr int kComPrefixLength = 3;  // "COM"
constexpr LPARAM kResultTag = 4;
// How often a station stopped with its ended board in place looks whether that board has left.
constexpr int kParkWatchMs = 200;

// Every station connects at 115200 8N1 first; the families switch to the pushed settings themselves.
void SetStartupLine(BurnCtrl& ctrl)
{
    ctrl.SetComParams(115200, 8, 0, 0, 0);
}
}  // namespace

void MultipleBurnDlgForOne::HandListToController()
{
    BurnCtrl* ctrl = controller.get();
    ctrl->TellWorker([ctrl, files = settings.binFileMap] { ctrl->BuildBurnCmdList(files); });
}

bool MultipleBurnDlgForOne::SelectComPort()
{
    if (!form) {
        return false;
    }
    const QString text = form->comCombo->currentText();
    QStringList ports;
    GetComPortList(ports);
    if (text.isEmpty() || !ports.contains(text)) {
        return false;
    }
    form->comCombo->setCurrentIndex(form->comCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (controller) {
        controller->SetComNum(text.mid(kComPrefixLength).toInt());
        // A port that does not open is reported by the controller's SignalOpenComFail; the station is
        // then not started and sends nothing.
        if (!controller->OpenComPort()) {
            return false;
        }
    }
    return true;
}

void MultipleBurnDlgForOne::LockPortChoice(bool locked)
{
    if (!form) {
        return;
    }
    if (parkWatch != nullptr) {
        parkWatch->stop();
    }
    // The USB DFU families keep the ports the window gave them: their combo is never a choice.
    form->comCombo->setEnabled(!locked && !IsDfuChipType(settings.chipType));
    form->lineEdit->setEnabled(!locked);
}

void MultipleBurnDlgForOne::WatchParkedBoard()
{
    if (parkWatch == nullptr) {
        parkWatch = new QTimer(this);
        parkWatch->setInterval(kParkWatchMs);
        connect(parkWatch, &QTimer::timeout, this, [this] {
            if (!linked && !IsParked()) {
                LockPortChoice(false);
            }
        });
    }
    parkWatch->start();
}

int MultipleBurnDlgForOne::ConnectCom()
{
    if (!controller || !controller->IsStarted()) {
        emit SignalUpdateList();
    }
    if (!controller || !form) {
        return -1;
    }
    if (ResumeParkedStation()) {
        return 0;
    }
    if (controller->IsStarted() || linked) {
        return 0;
    }
    const bool libraryFamily = IsZ9ChipType(settings.chipType);
    if (!libraryFamily) {
        SetStartupLine(*controller);
    }
    if (!SelectComPort()) {
        form->textEdit->clear();
        return -1;
    }
    controller->SetCancelFlag(0);  // a disconnect left it set
    ShowConnecting();
    if (libraryFamily) {
        controller->SetComNum(GetComNumber());
        controller->BuildBurnCmdList(settings.binFileMap);
    } else {
        Send(MSG_INIT_BURN_CMD);
    }
    Send(MSG_START_CONNECT);
    Send(MSG_SET_RESULT, static_cast<WPARAM>(static_cast<qint64>(kResultWaiting)), kResultTag);
    linked = true;
    LockPortChoice(true);
    return 0;
}

int MultipleBurnDlgForOne::ConnectUsb()
{
    const int chip = settings.chipType;
    const bool comDfu = IsComDfuChipType(chip);
    if (!controller || !(comDfu || chip == 20 || chip == 36)) {
        return -1;
    }
    if (ResumeParkedStation()) {
        return 0;
    }
    controller->SetAutoBurn(true);  // a USB station burns as soon as its device is found
    if (form) {
        form->textEdit->clear();
    }
    if (comDfu) {
        settings.usbDeviceInfo.usbLocation = form ? form->lineEdit->text().trimmed() : QString();
        const int comNumber = GetComNumber();
        controller->SetComNum(comNumber);
        if (comNumber < 1 || settings.usbDeviceInfo.usbLocation.isEmpty()) {
            return -1;
        }
        SetStartupLine(*controller);
    } else {
        settings.usbDeviceInfo.usbLocation = GetComboText();
    }
    controller->SetCancelFlag(0);  // a disconnect left it set
    if (form) {
        ShowConnecting();
    }
    controller->SetUsbDeviceInfo(settings.usbDeviceInfo);
    HandListToController();
    const WPARAM waiting = static_cast<WPARAM>(static_cast<qint64>(kResultWaiting));
    if (comDfu) {
        Send(MSG_START_CONNECT);
        Send(MSG_SET_RESULT, waiting, kResultTag);
    } else {
        Send(MSG_SET_RESULT, waiting, kResultTag);
        Send(MSG_START_CONNECT);
    }
    linked = true;
    LockPortChoice(true);
    return 0;
}

int MultipleBurnDlgForOne::ConnectMcu()
{
    if (!controller) {
        return -1;
    }
    // The MCU window opens as many stations as its settings say, whatever the ports: a station without
    // a present port is left out of the line and says why, instead of connecting for ever.
    const QString port = GetComboText();
    QStringList ports;
    GetComPortList(ports);
    if (port.isEmpty() || !ports.contains(port)) {
        if (form) {
            form->textEdit->clear();
            form->textEdit->insertPlainText(port.isEmpty() ? tr("No port")
                                                           : texts.failedToOpenCom.arg(port.mid(kComPrefixLength)));
        }
        return -1;
    }
    settings.mcuConnectParam.comName = port;
    controller->SetCancelFlag(0);  // a disconnect left it set
    if (form) {
        ShowConnecting();
    }
    controller->SetMcuTransferSettings(settings.mcuConnectParam);
    controller->SetCheckSumFilePath(settings.burnFilePath);
    controller->BuildBurnCmdList(settings.binFileMap);
    Send(MSG_START_CONNECT);
    linked = true;
    LockPortChoice(true);
    return 0;
}

int MultipleBurnDlgForOne::DisconnectCom()
{
    if (!form) {
        return -1;
    }
    if (controller && (controller->IsStarted() || linked)) {
        linked = false;
        Send(MSG_RESET_UI_AND_FSM);
        ShowStop();
        controller->SetCancelFlag(1);
        controller->CancelBurn();
        controller->SetAllowWaitingResult(true);
        LockPortChoice(false);
    }
    return 0;
}

bool MultipleBurnDlgForOne::ResumeParkedStation()
{
    if (!controller->ResumeParkedBoard()) {
        return false;
    }
    // The board it held when it was stopped is still in place: the station holds it again and shows
    // its result, and says it waits once that board has left.
    showingStop = false;
    linked = true;
    LockPortChoice(true);
    Send(MSG_SHOW_RESULT);
    return true;
}

bool MultipleBurnDlgForOne::ParkHeldBoard()
{
    if (!form || !controller || !controller->ParkEndedBoard()) {
        return false;
    }
    linked = false;
    ShowStop();
    WatchParkedBoard();  // the port stays chosen while the station holds its board there
    return true;
}

bool MultipleBurnDlgForOne::IsParked() const
{
    return controller && controller->IsParked();
}

int MultipleBurnDlgForOne::DisconnectUsb()
{
    if (!form) {
        return -1;
    }
    if (controller) {
        linked = false;
        Send(MSG_RESET_UI_AND_FSM);
        ShowStop();
        controller->SetCancelFlag(1);
        controller->CancelBurn();
        controller->SetAllowWaitingResult(true);
        LockPortChoice(false);
    }
    return 0;
}

int MultipleBurnDlgForOne::DisconnectMcu()
{
    if (!form || form->comCombo->currentText().isEmpty()) {
        return -1;
    }
    if (controller) {
        linked = false;
        ShowStop();
        controller->SetCancelFlag(1);
        controller->CancelBurn();
        Send(MSG_RESET_UI_AND_FSM);
        LockPortChoice(false);
    }
    return 0;
}

void MultipleBurnDlgForOne::RequestStop()
{
    if (controller) {
        controller->RequestStop();
    }
}

void MultipleBurnDlgForOne::KillAllTimer()
{
    if (controller) {
        Send(MSG_KILL_ALL_TIMER);
    }
}

void MultipleBurnDlgForOne::ShowResult()
{
    if (controller) {
        Send(MSG_SHOW_RESULT);
    }
}

void MultipleBurnDlgForOne::ShowResultIfStarted()
{
    if (IsStarted()) {
        Send(MSG_SHOW_RESULT);
    }
}

void MultipleBurnDlgForOne::SetResult(int code)
{
    if (controller) {
        Send(MSG_SET_RESULT, static_cast<WPARAM>(static_cast<qint64>(code)), kResultTag);
    }
}

void MultipleBurnDlgForOne::SetResultIfStarted(int code)
{
    if (IsStarted()) {
        Send(MSG_SET_RESULT, static_cast<WPARAM>(static_cast<qint64>(code)), kResultTag);
    }
}

void MultipleBurnDlgForOne::SetResultFromAToB(int from, int to)
{
    if (controller) {
        Send(MSG_SET_RESULT_FROM_A_TO_B, static_cast<WPARAM>(static_cast<qint64>(from)), to);
    }
}

void MultipleBurnDlgForOne::SetResultFromAToBIfStarted(int from, int to)
{
    if (IsStarted()) {
        Send(MSG_SET_RESULT_FROM_A_TO_B, static_cast<WPARAM>(static_cast<qint64>(from)), to);
    }
}

}  // namespace BurnDlg
