// The burn: the console link, U-Boot, its network environment, the TFTP server, the erase, the
// partitions and the reset.
#include "controllers/ulvo/burnctrlulvo.h"

#include "controllers/ulvo/ulvodelays.h"
#include "controllers/ulvo/ulvorules.h"
#include "engine/library/burnlibrouter.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/globalhelpers.h"
#include "engine/library/busyscope.h"

#include <QDebug>

using EmbervoxSpace::BusyScope;

namespace EmbervoxSpace {

namespace {

const char* OrNull(const QByteArray& text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

}  // namespace

void BurnCtrlUlvo::StartConnect()
{
    BusyScope busyScope(busy);
    tftpStarted = false;
    // The record names the images once they are staged; a run refused before that lists none.
    binFileMap.clear();
    currentImageIndex = 0;
    BeginBurnRecord();
    QString error;
    // A port another run burns on is refused before anything of this run's is made.
    if (QString refusal; !ClaimPort(refusal)) {
        PrintMessage(QStringLiteral("error: ") + refusal + QLatin1Char('\n'));
        SetBurnRecordReason(refusal);
        RecordFailure();
        emit SignalBurnFileFailed();
        EndCommandLine(kCmdLineFailed);
        return;
    }
    // Nothing reaches the board before its settings and images are known to be sound.
    if (!CheckSettings(error) || !CheckBurnList(error) || !PrepareImages(error)) {
        if (!error.isEmpty()) {
            PrintMessage(error);  // empty when a Stop cut the copies short
        }
        RemoveWorkFolder();
        portClaim.Release();
        RecordFailure();
        emit SignalBurnFileFailed();
        EndCommandLine(kCmdLineFailed);
        return;
    }
    RecordStagedImages();
    BurnLibRouter::Instance().EnsureRegistered();
    platform::BurnLibrary().SetChipType(ulvo::ChipCodeFor(chipType));
    const platform::BurnHandle handle = OpenLink();
    if (handle == nullptr) {
        OnBurnFailed();
        return;
    }
    AttachDevice(handle);
    started = true;
    EmitSetProgressRange(0, kProgressMax);
    if (!BootUboot()) {
        OnBurnFailed();
        return;
    }
    SetUbootNetEnv();

    platform::IBurnLibrary& lib = platform::BurnLibrary();
    const QByteArray host = serverIp.toLatin1();
    const int tftp = lib.StartTftpServer(handle, host.constData(), kTftpPort, kTftpBlockSize);
    if (tftp == 0) {
        PrintMessage(QStringLiteral("tftp server failed\n"));
        OnBurnFailed();
        return;
    }
    if (tftp == 2) {
        // Another server holds the port: the board would fetch whatever that server offers, and the
        // run would pass on images it never served. It is not ours to close either.
        PrintMessage(QStringLiteral("Port: 69 is occupied\n"));
        OnBurnFailed();
        return;
    }
    tftpStarted = true;

    // A Stop during the boot or the environment ends the run here: it never erases.
    if (Stopped()) {
        return;
    }
    if (!emptyFlash && transport == kSerialTransport) {
        if (lib.RefreshSmartHomeUboot(handle, OrNull(bootFiles.bootSpec), 0) == 0) {
            CloseTftpServer();
            OnBurnFailed();
            return;
        }
        Pause(UlvoDelay::kRefreshGap.name, UlvoDelay::kRefreshGap.defaultMs);
        SetUbootNetEnv();
    }
    bootFiles = BootFiles();
    if (Stopped() || !EraseAreas() || !WritePartitions()) {
        return;
    }
    OnBurnFinished();
}

platform::BurnHandle BurnCtrlUlvo::OpenLink()
{
    PrintMessage(QStringLiteral("Please reset the device, the waiting time is about 30 seconds.\n"));
    const QString portName = COM + QString::number(comNumber);
    const QByteArray port = portName.toLatin1();
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    if (transport == kUsbSerialTransport) {
        const platform::BurnHandle handle = lib.OpenUsbAndSerialPort(usbDeviceInfo.vid, usbDeviceInfo.pid, "-1",
                                                                     port.constData(), kUsbOpenTimeoutMs);
        if (handle == nullptr) {
            PrintMessage(QStringLiteral("error: Open Usb failed! vid = 0x%1, pid = 0x%2 .\n")
                             .arg(QString::number(usbDeviceInfo.vid, 16), QString::number(usbDeviceInfo.pid, 16)));
        }
        return handle;
    }
    const platform::BurnHandle handle =
        lib.OpenSerialPort(port.constData(), baudRate, ToLibStopBits(stopBits), ToLibParity(parity));
    if (handle == nullptr) {
        PrintMessage(QStringLiteral("error: Open serial port :%1 failed, It may be caused by the following reasons:\n")
                         .arg(portName));
        PrintMessage(QStringLiteral("1. Serial port is occupied or does not exist.\n"));
        PrintMessage(QStringLiteral("2. Check baud rate, stop bits, parity is correct.\n"));
    }
    return handle;
}

bool BurnCtrlUlvo::BootUboot()
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    if (emptyFlash) {
        return lib.DownloadSmartHomeBoot(Device(), OrNull(bootFiles.bootSpec), OrNull(bootFiles.firstFile),
                                         OrNull(bootFiles.secondFile)) != 0;
    }
    return lib.DownloadSmartHomeBoot(Device(), nullptr, nullptr, nullptr) != 0;
}

void BurnCtrlUlvo::SetUbootNetEnv()
{
    SendUbootLine(QStringLiteral("setenv serverip ") + serverIp + QStringLiteral("\r\n"));
    SendUbootLine(QStringLiteral("setenv ipaddr ") + boardIp + QStringLiteral("\r\n"));
    SendUbootLine(QStringLiteral("setenv netmask ") + boardNetmask + QStringLiteral("\r\n"));
    SendUbootLine(QStringLiteral("setenv gatewayip ") + boardGateway + QStringLiteral("\r\n"));
    SendUbootLine(QStringLiteral("saveenv\r\n"));
}

void BurnCtrlUlvo::SendUbootLine(const QString& line)
{
    const QByteArray bytes = line.toLatin1();
    platform::BurnLibrary().SendBytes(Device(), bytes.constData(), bytes.size());
    PrintMessage(line);
    Pause(UlvoDelay::kLineGap.name, UlvoDelay::kLineGap.defaultMs);
}

bool BurnCtrlUlvo::EraseAreas()
{
    for (const EraseConfig& area : qAsConst(eraseConfigs)) {
        if ((area.id & eraseMask) == 0) {
            continue;
        }
        if (Stopped()) {
            return false;
        }
        SendUbootLine(QStringLiteral("mtd erase ") + area.name + QStringLiteral("\r\n"));
        Pause(UlvoDelay::kEraseGap.name, UlvoDelay::kEraseGap.defaultMs);
    }
    return true;
}

bool BurnCtrlUlvo::WritePartitions()
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    for (const Partition& partition : qAsConst(partitions)) {
        if (Stopped()) {
            return false;
        }
        qDebug().noquote() << QStringLiteral("com:%1 partition %2 code %3 at 0x%4")
                                  .arg(comNumber)
                                  .arg(partition.name)
                                  .arg(partition.code)
                                  .arg(partition.address, 0, 16);
        if (lib.DownloadFileToFlashPartition(Device(), partition.path.constData(), partition.code, partition.address) ==
            0) {
            CloseTftpServer();
            OnBurnFailed();
            return false;
        }
    }
    return true;
}

bool BurnCtrlUlvo::Stopped()
{
    if (cancelFlag != 1) {
        return false;
    }
    CloseTftpServer();
    OnBurnFailed();
    return true;
}

void BurnCtrlUlvo::CloseTftpServer()
{
    // Only the server this run started: one that was running before belongs to someone else.
    if (tftpStarted) {
        platform::BurnLibrary().CloseTftpServer(Device());
        tftpStarted = false;
    }
}

void BurnCtrlUlvo::RecordStagedImages()
{
    RecordPortAndImages(RecordPortText());
    // Boot files go to the board only when its flash holds no U-Boot; otherwise the partitions alone
    // are burnt.
    for (auto it = binFileMap.cbegin(); it != binFileMap.cend(); ++it) {
        if (!emptyFlash && ulvo::IsBootEntry(it->fileType)) {
            LeaveOutOfBurnRecord(it.key());
        }
    }
}

void BurnCtrlUlvo::OnBurnFinished()
{
    SendUbootLine(QStringLiteral("reset\r\n"));
    CloseTftpServer();
    DestroyDevice();
    started = false;
    // The folder goes first: the listeners of the end signal may remove it too.
    RemoveWorkFolder();
    portClaim.Release();
    WriteBurnRecord(0);
    emit SignalBurnFileFinish();
    EndCommandLine(kCmdLineFinished);
}

void BurnCtrlUlvo::OnBurnFailed()
{
    bootFiles = BootFiles();
    DestroyDevice();
    started = false;
    RemoveWorkFolder();
    portClaim.Release();
    RecordFailure();
    emit SignalBurnFileFailed();
    EndCommandLine(kCmdLineFailed);
}

void BurnCtrlUlvo::RecordFailure()
{
    // A run the user stopped has no result of its own: it leaves no burn record.
    if (cancelFlag != 1) {
        WriteBurnRecord(kCmdLineFailed);
    }
}

void BurnCtrlUlvo::EndCommandLine(int code)
{
    if (IsCmdLine()) {
        PostSelf(MSG_EXIT_APP, static_cast<WPARAM>(static_cast<LPARAM>(code)), kExitAppTag);
    }
}

void BurnCtrlUlvo::Pause(const char* name, int defaultMs)
{
    // A Stop or a shutdown cuts the pause short; the next step looks at the flag.
    SleepSliced(timeouts.FamilyDelay(QLatin1String(name), defaultMs), true);
}

}  // namespace EmbervoxSpace
