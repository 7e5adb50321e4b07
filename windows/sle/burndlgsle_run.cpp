// The SLE window's dongle work: the HID list, open and close, the found devices, connect and
// disconnect, the upgrade file and Start/Stop.
#include "windows/sle/burndlgsle.h"

#include "controllers/sle/burnctrlsle.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "platform/prompt.h"
#include "windows/common/familylog.h"
#include "windows/common/familytable.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace BurnDlg {
namespace {
constexpr int kUpgradeDone = 100;
}  // namespace

QString BurnDlgSle::AddressText(const SleDeviceInfo& device)
{
    QStringList parts;
    for (const uint8_t byte : device.address) {
        parts.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')));
    }
    return parts.join(QLatin1Char(':'));
}

void BurnDlgSle::SlotCbnSetfocusComboCom()
{
    const QString error = hidDevices.RefreshInto(*comboBoxUsb);
    if (!error.isEmpty()) {
        SlotInsertPlainText(error);
    }
}

void BurnDlgSle::SlotBtnClickedOpen()
{
    if (btnOpen->text() == stringClass.open) {
        btnOpen->setText(stringClass.close);
        sleCtrl->SetDevicePath(hidDevices.Path(comboBoxUsb->currentText()));
        emit SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::OpenDevice, 0, 0);
        SlotInsertPlainText(tr("Opening... \n"));
        return;
    }
    btnOpen->setText(stringClass.open);
    // Until the close message has gone, neither an Open nor a Disconnect may come between: the close
    // would end them.
    btnOpen->setEnabled(false);
    btnConnect->setEnabled(false);
    // Closed under a running upgrade, the dongle would drop the rest of it and the board would never
    // hear that it ended: the stop command leaves first.
    if (StopUpgradeFirst(tr("The upgrade is stopped before the dongle is closed.\n"))) {
        AfterStopLeft([this] { CloseDongle(); });
        return;
    }
    CloseDongle();
}

void BurnDlgSle::CloseDongle()
{
    if (btnConnect->text() == stringClass.disconnect) {
        if (const SleDeviceInfo* device = ChosenDevice()) {
            emit SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::DisconnectDevice,
                               BurnCtrlSleClass::BurnCtrlSle::DeviceParam(*device), SleDeviceInfo::kRecordBytes);
        }
    }
    // No board stays connected through a closed dongle, whether or not the dongle answers the
    // disconnect. The found boards stay listed; Connect waits for the next Open.
    btnConnect->setText(stringClass.connect);
    // The dongle gets time to pass the disconnect on; the window stays responsive meanwhile.
    QPointer<BurnDlgSle> self(this);
    QTimer::singleShot(kCloseDelayMs, this, [self] {
        if (self) {
            emit self->SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::CloseDevice, 0, 0);
            self->SlotInsertPlainText(tr("Close! \n"));
            self->btnOpen->setEnabled(true);
            self->btnConnect->setEnabled(true);
        }
    });
}

void BurnDlgSle::SlotOpenDeviceFail()
{
    btnOpen->setText(stringClass.open);
}

void BurnDlgSle::SlotDongleLost()
{
    // Nothing reaches a board through it any more: the window offers Open again, and Start refuses.
    btnOpen->setText(stringClass.open);
    btnConnect->setText(stringClass.connect);
    SlotInsertPlainText(familylog::OnNewLine(*textEditReceive, tr("The dongle is closed: click Open to use it again.\n")));
    // A stop waiting to leave never will.
    RunAfterStop();
}

void BurnDlgSle::SlotSetAddress(const QVector<SleDeviceInfo>& devices)
{
    // The device the user chose stays chosen when the search reports more devices.
    const QString chosen = cbAddress->currentText();
    cbAddress->clear();
    for (const SleDeviceInfo& device : devices) {
        cbAddress->addItem(AddressText(device));
    }
    const int again = cbAddress->findText(chosen);
    if (again >= 0) {
        cbAddress->setCurrentIndex(again);
    }
    sleDevices = devices;
}

const SleDeviceInfo* BurnDlgSle::ChosenDevice() const
{
    const QStringList parts = cbAddress->currentText().split(QLatin1Char(':'));
    if (parts.size() > SleDeviceInfo::kAddressBytes) {
        return nullptr;
    }
    uint8_t address[SleDeviceInfo::kAddressBytes] = {};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok, 16);
        address[i] = ok ? static_cast<uint8_t>(value & 0xFF) : 0;
    }
    for (const SleDeviceInfo& device : sleDevices) {
        if (std::equal(std::begin(address), std::end(address), std::begin(device.address))) {
            return &device;
        }
    }
    return nullptr;
}

bool BurnDlgSle::DongleOpen() const
{
    // "Close" is offered from the Open click until the user closes the dongle or its open fails.
    return btnOpen->text() == stringClass.close;
}

void BurnDlgSle::SlotBtnClickedConnect()
{
    if (!DongleOpen()) {
        // Nothing could reach a board through a closed dongle: no command, no wait.
        SlotInsertPlainText(familylog::OnNewLine(*textEditReceive, tr("The dongle is not open: click Open first.\n")));
        return;
    }
    const SleDeviceInfo* device = ChosenDevice();
    if (device == nullptr) {
        SlotInsertPlainText(familylog::OnNewLine(
            *textEditReceive, tr("No SLE device is chosen: wait until the search lists the board, then choose it.\n")));
        return;
    }
    // The controller takes over a copy of the record: the list may be replaced before it reads it.
    if (btnConnect->text() == stringClass.connect) {
        emit SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::ConnectDevice,
                           BurnCtrlSleClass::BurnCtrlSle::DeviceParam(*device), SleDeviceInfo::kRecordBytes);
        SlotInsertPlainText(stringClass.connectingLine);
    } else if (btnConnect->text() == stringClass.disconnect) {
        // The stop command goes ahead of the disconnect, so the board hears it before it is let go.
        StopUpgradeFirst(tr("The upgrade is stopped before the board is disconnected.\n"));
        emit SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::DisconnectDevice,
                           BurnCtrlSleClass::BurnCtrlSle::DeviceParam(*device), SleDeviceInfo::kRecordBytes);
    }
}

void BurnDlgSle::SlotConnectResult(bool connected)
{
    btnConnect->setText(connected ? stringClass.disconnect : stringClass.connect);
}

void BurnDlgSle::SlotBtnClickedSelectfile()
{
    const QString path =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), stringClass.burnFilesFilterAll);
    if (!path.isEmpty()) {
        LoadFileToTable(path);
    }
}

void BurnDlgSle::LoadFileToTable(const QString& path)
{
    if (sleCtrl->IsUpgrading()) {
        platform::PromptRequest box;
        box.icon = platform::PromptIcon::Critical;
        box.title = stringClass.error;
        box.text = stringClass.busy;
        box.buttons = QStringList{stringClass.yes};
        box.parent = this;
        platform::Prompt().Message(box);
        return;
    }
    lineEditSeleteFile->setText(path);
    binFileModel->ClearFileInfoMap();
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    familytable::FillAllChecked(*binFileModel, images);
}

void BurnDlgSle::ReloadCheckedFiles()
{
    for (const QString& path : familytable::CheckedPaths(*binFileModel)) {
        QVector<BinFileInfo> images;
        QString packageName;
        LoadWindowBurnFile(path, images, packageName);
        UpdateRowsFromImages(images);
    }
}

void BurnDlgSle::SlotBtnClickedStart()
{
    if (btnStart->text() == stringClass.stopButton) {
        StopUpgrade();
        return;
    }
    ReloadCheckedFiles();
    progressBarReceive->setValue(0);
    const QMap<int, BinFileInfo> list = CheckedFileMap();
    if (list.isEmpty() || !QFileInfo(lineEditSeleteFile->text()).isFile()) {
        platform::Warning(nullptr, tr("Embervox"), stringClass.noValidFlashFile);
        return;
    }
    if (!DongleOpen() || btnConnect->text() != stringClass.disconnect) {
        // The upgrade talks to the connected board only: without one nothing is sent.
        SlotInsertPlainText(familylog::OnNewLine(
            *textEditReceive, tr("No board is connected: open the dongle and connect the board first.\n")));
        return;
    }
    // An encrypted package's images are read from its decrypted bytes, which never go to disk.
    if (TableUsesMemoryImage()) {
        sleCtrl->SetMemoryImage(memoryImage.data, static_cast<qint64>(memoryImage.length));
    } else {
        sleCtrl->SetMemoryImage(nullptr, 0);
    }
    // The list is applied on the controller's thread ahead of the start message queued after it.
    sleCtrl->SetBinFileList(list);
    sleCtrl->SetLogBurnFile(lineEditSeleteFile->text());
    btnStart->setText(stringClass.stopButton);
    upgrading = true;
    emit SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::StartUpgrade, 0, 0);
}

void BurnDlgSle::StopUpgrade()
{
    btnStart->setText(stringClass.start);
    sleCtrl->SetIsStop();
    emit SignalSendMsg(BurnCtrlSleClass::BurnCtrlSle::StopUpgrade, 0, 0);
    // The upgrade ends here for the window: progress still on its way from the stopped transfer moves
    // the bar no more. "Upgrade stopped." follows once the stop command has left the dongle, after the
    // report part way out; the next Start may come at once.
    upgrading = false;
    progressBarReceive->setValue(0);
}

bool BurnDlgSle::StopUpgradeFirst(const QString& why)
{
    if (btnStart->text() != stringClass.stopButton) {
        return false;
    }
    SlotInsertPlainText(familylog::OnNewLine(*textEditReceive, why));
    StopUpgrade();
    return true;
}

void BurnDlgSle::AfterStopLeft(const std::function<void()>& next)
{
    afterStop.append(next);
    stopLeaveBound->start(sleCtrl->StopLeaveBoundMs());
}

void BurnDlgSle::RunAfterStop()
{
    stopLeaveBound->stop();
    const QVector<std::function<void()>> waiting = std::exchange(afterStop, {});
    for (const std::function<void()>& next : waiting) {
        next();
    }
}

void BurnDlgSle::SlotUpgradeStopped()
{
    SlotInsertPlainText(familylog::OnNewLine(*textEditReceive, tr("Upgrade stopped.\n")));
    RunAfterStop();
}

void BurnDlgSle::SlotUpgradeEnded(int result)
{
    btnStart->setText(stringClass.start);
    if (result == 0 && upgrading) {
        progressBarReceive->setValue(kUpgradeDone);
    }
    upgrading = false;
}

}  // namespace BurnDlg
