// Connecting: opening the device over its connection type, the chip id, reopening and closing.
#include "controllers/mcu/burnctrlmcu.h"

#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcutexts.h"
#include "engine/library/burnlibrouter.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "platform/appdir.h"

#include <QFile>
#include <QMutexLocker>

#include <cstdio>

namespace EmbervoxSpace {

namespace {

constexpr int kUsbVid = 0x1234;
constexpr int kUsbPid = 0x5678;
// Equals the wait of about 30 seconds that OpenDevice announces to the user, so the two belong
// together.
constexpr int kUsbOpenTimeoutMs = 30000;
constexpr int kJtagPort = 4444;

// The library's OpenUsb mode of a connection type.
int UsbModeOf(int connectType)
{
    switch (connectType) {
    case BurnCtrlMcu::kUsb: return 1;
    case BurnCtrlMcu::kSpi: return 3;
    case BurnCtrlMcu::kI2c: return 2;
    case BurnCtrlMcu::kCan: return 4;
    // Zero means the type is not opened through OpenUsb. OpenDevice relies on this as a test too:
    // serial, JTAG and SWD all give 0, serial is added back there by name, and so the debugger
    // types get no request to reset the device.
    default: return 0;
    }
}

}  // namespace

// Runs the refusals that need no device first, then hands over to the station or connects here. A
// plain connect from a window stops once the link is up; a multiple burn or a command line goes
// straight on to StartBurn.
void BurnCtrlMcu::StartConnect()
{
    BeginJob();
    platform::BurnLibrary().SetChipType(mcuChipCode);
    fileCounter = 0;
    if (multipleBurn && mcuTransferSettings.comName.isEmpty()) {
        return;  // a station without a port does nothing
    }
    // The record is begun before the link is opened, because CheckConnectedChip may store a
    // refusal reason in it.
    BeginMcuBurnRecord();
    started = true;
    mcuCancelFlag = false;
    stopRequested = false;  // a station connected again after "Disconnect all" starts afresh
    if (IsCmdLine() && !HeadlessError().isEmpty()) {
        Log(HeadlessError() + NEW_LINE, Qt::red);
        SetResult(kResultFail);
        emit SignalBurnFileFailed();
        EndCommandLine();
        return;
    }
    // StartBurn makes the same check on encrypted packages, since a burn can also start on a link
    // that is already open. Checking here as well refuses the package before a port is claimed or
    // a board is touched.
    const bool burnsNext = multipleBurn || IsCmdLine();
    if (burnsNext && useMemoryImage && !FileMap().isEmpty()) {
        // The library reads images from files, and decrypted firmware is never written to disk.
        Log(tr("This package is encrypted. The MCU burn library takes images as files, and decrypted firmware "
               "is never written to disk: burn the plain package instead.\n"),
            Qt::red);
        SetResult(kResultFail);
        emit SignalBurnFileFailed();
        EndCommandLine();
        return;
    }
    if (IsStation()) {
        StartStation();
        return;
    }
    // Connect has already set the failed result and told the user. The burn signal is added only
    // where a burn was to follow, so a plain connect does not report a failed burn.
    if (!Connect()) {
        if (burnsNext) {
            emit SignalBurnFileFailed();
        }
        EndCommandLine();
        return;
    }
    // No EndCommandLine is needed on this path: StartBurn reaches it through FinishBurn on success
    // and on failure alike.
    if (burnsNext) {
        StartBurn();
    }
}

bool BurnCtrlMcu::Connect()
{
    CloseDevice(false);  // a connect while connected starts from a closed link
    // FinishOpen reports a failed open but leaves the result at waiting, so the failure is set
    // here.
    if (!OpenDevice()) {
        SetResult(kResultFail);
        return false;
    }
    return CheckConnectedChip();
}

// Decides whether the opened board may be used. The all-in-one chip and the loader chips skip the
// id and count as connected at once. For the others, ok must survive the read, the comparison and
// the pause; if it does not, the device is closed again.
bool BurnCtrlMcu::CheckConnectedChip()
{
    if (mcuChipCode != kAllInOneChip && !IsLoaderChip(mcuChipCode)) {
        uint32_t id = 0;
        bool ok = ReadChipId(id);
        QList<uint32_t> expected;
        {
            // Copied under the lock so that the mutex is not held through the logging and the
            // pause below.
            QMutexLocker lock(&settingsMutex);
            expected = expectedChipIds;
        }
        // An empty list accepts whatever id was read. With a list of 0x10 and 0x11, an id of 0x12
        // is refused and shown in hexadecimal.
        if (ok && !expected.isEmpty() && !expected.contains(id)) {
            const QString refusal = tr("The chip id 0x%1 is not one of the selected model's.").arg(id, 0, 16);
            Log(refusal + NEW_LINE, Qt::red);
            SetBurnRecordReason(refusal);  // a station's record says why its board failed
            ok = false;
        }
        // A pause that ends early takes this branch, so it does not show the chip id tip, which
        // would blame the chip. The tip is for an id that could not be read or did not match.
        if (ok && !PauseInTurn(StationDelay(McuDelay::kAfterChipId.name, McuDelay::kAfterChipId.defaultMs))) {
            if (CancelRequested()) {
                Log(tr("Connection cancelled.\n"), Qt::red);
            }
            ok = false;
        } else if (!ok) {
            Tip(texts.assertText, mcuChipCode == kAutoRecognitionChip
                                      ? tr("Chip recognition failed. Reselect the chip and connect.")
                                      : tr("Failed to obtain chip id. Please reconnect."));
        }
        if (!ok) {
            CloseDevice(false);
            Log(tr("Connect failed.\n"), Qt::red);
            // Never left at "doing": a station's batch and the command line wait for an end.
            SetResult(kResultFail);
            return false;
        }
    }
    Log(tr("Connect successfully.\n"), Qt::green);
    return true;
}

bool BurnCtrlMcu::OpenDevice()
{
    const McuConnectParam p = mcuTransferSettings;
    SetResult(kResultWaiting);
    if (mcuConnectType == kUart || UsbModeOf(mcuConnectType) > 0) {
        Log(tr("Please reset the device, the waiting time is about 30 seconds.\n"), Qt::black);
    }
    const platform::BurnHandle handle = OpenLink();
    // A refused port claim comes with its own text. The general serial help is printed only when
    // there is no such text, so a port in use is not explained as a connection problem.
    if (handle == nullptr && !portRefusal.isEmpty()) {
        Log(portRefusal + NEW_LINE, Qt::red);
    } else if (handle == nullptr && mcuConnectType == kUart) {
        PrintSerialOpenHelp();
    }
    // FinishOpen judges success by Device() and not by this handle, so the handle has to be
    // attached before it is called.
    if (handle != nullptr && Device() == nullptr) {
        AttachDevice(handle);
    }
    return FinishOpen(p.chipCode);
}

// Opens the link for the connection type and returns the bare handle, or null; OpenDevice attaches
// it. Chip type and link parameters are given to the library before the open call.
platform::BurnHandle BurnCtrlMcu::OpenLink()
{
    const McuConnectParam p = mcuTransferSettings;
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    // The command line's export and erase connect without a 1303 before them.
    lib.SetChipType(mcuChipCode);
    lib.SetLinkParameters(p.baudRate, p.i2cRate, p.i2cParam, p.spiRate, p.canBaudRate);
    // OpenDevice reads this text after the call, so a refusal from an earlier attempt must not
    // remain.
    portRefusal.clear();
    switch (mcuConnectType) {
    case kUart: {
        // The library takes the port name as Latin-1 bytes, which cannot hold a character above
        // U+00FF. "COM3" passes; a name containing U+4E2D is turned away before any port is
        // claimed.
        bool latin1 = true;
        for (const QChar c : p.comName) {
            latin1 = latin1 && c.unicode() <= 0xFF;
        }
        if (!latin1 || p.comName.isEmpty()) {
            return nullptr;
        }
        // Another run on this port (a window, a station, a command line of this program folder or any
        // other) burns the board there: this one touches nothing.
        if (!portClaim.Claim(p.comName, &portRefusal)) {
            return nullptr;
        }
        const QByteArray port = p.comName.toLatin1();
        const platform::BurnHandle handle = lib.OpenSerialPort(port.constData(), p.baudRate, 0, 0);
        // After a failed open the claim is given back so that other runs can use the port. It
        // stays while a device is still held, and a station keeps it in any case.
        if (handle == nullptr && Device() == nullptr) {
            ReleasePortUnlessStation();
        }
        return handle;
    }
    case kJtag:
    case kSwd:
        return OpenJtagDevice();
    case kUsb:
    case kSpi:
    case kI2c:
    case kCan:
        return lib.OpenUsb(kUsbVid, kUsbPid, "-1", UsbModeOf(mcuConnectType), kUsbOpenTimeoutMs);
    default:
        return nullptr;
    }
}

platform::BurnHandle BurnCtrlMcu::OpenJtagDevice()
{
    const McuConnectParam p = mcuTransferSettings;
    QString config;
    // Model 0 uses one configuration for JTAG and SWD, while model 1 has a separate file for each.
    // Any other model is refused before the library is called.
    if (p.debuggerModel == 0) {
        config = QStringLiteral("cmsis-dap.cfg");
    } else if (p.debuggerModel == 1) {
        config = mcuConnectType == kJtag ? QStringLiteral("ft2232h-ftdi-jtag.cfg") : QStringLiteral("ft2232h-ftdi-swd.cfg");
    } else {
        std::printf("error: The small board model: %d is not supported!\n", p.debuggerModel);
        std::fflush(stdout);
        return nullptr;
    }
    const QString target = mcuConnectType == kJtag ? jtagTargetInfo.targetFileJTAG : jtagTargetInfo.targetFileSWD;
    const QString folder = platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu/JTAG"));
    QByteArray checkSumFile;
    QByteArray paramFile;
    QByteArray targetBytes;
    QByteArray configBytes;
    QByteArray folderBytes;
    // An empty burn file is passed as it is (the debugger needs no checksum then).
    if ((!checkSumFilePath.isEmpty() && !LibraryPath(checkSumFilePath, checkSumFile)) ||
        (!jtagTargetInfo.targetTxtFile.isEmpty() && !LibraryPath(jtagTargetInfo.targetTxtFile, paramFile)) ||
        !LibraryPath(target, targetBytes) || !LibraryPath(config, configBytes) || !LibraryPath(folder, folderBytes)) {
        return nullptr;
    }
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    // Both files are set before OpenJtag. For a path left empty, constData() points to an empty
    // string and is not null.
    lib.SetCalcCheckSumFile(checkSumFile.constData());
    lib.SetOpenocdParamTxtFile(paramFile.constData());
    const platform::BurnHandle handle = lib.OpenJtag(0, targetBytes.constData(), configBytes.constData(), 0,
                                                     p.frequency, kJtagPort, folderBytes.constData());
    if (handle == nullptr) {
        for (const QString& line : mcu::DebuggerHelpLines()) {
            Log(line, Qt::red);
        }
    }
    return handle;
}

void BurnCtrlMcu::PrintSerialOpenHelp()
{
    for (const QString& line : mcu::SerialOpenHelpLines(mcuTransferSettings.comName)) {
        Log(line, Qt::red);
    }
}

// The handlers capture this object, so it must outlive the attachment. The count raised here is
// lowered in CloseDevice once the device is destroyed.
void BurnCtrlMcu::AttachDevice(platform::BurnHandle handle)
{
    ++OpenDevices();
    BurnLibRouter::Handlers handlers;
    handlers.log = [this](const char* info, const char* debug) { OnBurnLibLog(info, debug); };
    handlers.progress = [this](int percent) { OnBurnLibProgress(percent); };
    device.Attach(handle, std::move(handlers));
}

platform::BurnHandle BurnCtrlMcu::Device()
{
    return device.Get();
}

// Turns the state of Device() into the status signal and the messages; chipCode only selects the
// wording of the tip. On failure the result is left for Connect to set.
bool BurnCtrlMcu::FinishOpen(int chipCode)
{
    if (Device() != nullptr) {
        SetResult(kResultDoing);
        connected = true;
        emit SignalSetConnectStatus(true);
        return true;
    }
    Log(tr("Connect failed.\n"), Qt::red);
    emit SignalSetConnectStatus(false);
    Tip(texts.assertText, chipCode == kAutoRecognitionChip ? tr("Chip recognition failed. Reselect the chip and connect.")
                                                           : tr("Connection failed."));
    return false;
}

// Over a debugger the id is read from chip memory through a scratch file; over the other links it
// comes from the reply to a command.
bool BurnCtrlMcu::ReadChipId(uint32_t& id)
{
    const platform::BurnHandle handle = Device();
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    if (ConnectTypeIsDebugger()) {
        const QString path = ScratchFile(QStringLiteral("uploadFileTemp.bin"));
        // ReadBackAndCompare uses the same file name, so leftover content must be removed or it
        // could be taken for this chip's id.
        QFile::remove(path);
        QByteArray libPath;
        if (!LibraryPath(path, libPath) ||
            lib.UploadFile(handle, chipIdAddrInfo.chipIdAddress, chipIdAddrInfo.chipIdSize, libPath.constData()) == 0) {
            Tip(texts.assertText, tr("Readback failed."));
            return false;
        }
        QByteArray bytes;
        if (!ReportFileReadError(ReadFileBytes(path, bytes), path)) {
            return false;
        }
        if (bytes.isEmpty()) {
            return false;
        }
        id = mcu::ChipIdFromMemory(bytes);
    } else {
        const QByteArray command = mcu::ReadChipIdCommand();
        uint8_t reply[mcu::kChipIdReplyLength] = {};
        if (lib.SendCmd(handle, reinterpret_cast<const uint8_t*>(command.constData()), command.size(), reply,
                        mcu::kChipIdReplyLength, mcu::kCommandTimeoutMs) == 0) {
            return false;
        }
        id = mcu::ChipIdFromReply(reply);
    }
    // Sent before CheckConnectedChip compares the id with the expected ones, so receivers also get
    // ids that are then refused.
    emit SignalChangeChipModeByChipId(QString(), id);
    return true;
}

// Applies a changed chip type. A debugger link is closed and opened anew around the change; the
// chip id is not checked again, because this calls OpenDevice and not Connect.
void BurnCtrlMcu::McuReopen()
{
    BeginJob();
    const bool debugger = ConnectTypeIsDebugger();
    if (debugger) {
        // The status passed is true, so closing does not announce a disconnect in the middle of a
        // reopen.
        CloseDevice(true);
    }
    platform::BurnLibrary().SetChipType(mcuChipCode);
    if (!debugger) {
        return;  // the link stays open; only the chip type changes
    }
    mcuCancelFlag = false;
    // A pause that ends early skips the open, and both cases end in the same tip.
    if (!Pause(McuDelay::kBeforeReopen.name, McuDelay::kBeforeReopen.defaultMs) || !OpenDevice()) {
        Tip(texts.assertText, tr("Reconnect failed."));
    }
}

// Does nothing without a device, so failure paths may call it repeatedly. The status is only
// passed on in the signal, which is sent only after the device was really destroyed.
void BurnCtrlMcu::CloseDevice(bool status)
{
    if (Device() == nullptr) {
        return;
    }
    // During a station's burn the link normally stays open. It is closed if the device was given
    // up, which is also noted for HoldsBackFailure, or if a cancel was requested.
    if (stationBurn) {
        if (device.GivenUp()) {
            stationBurnHung = true;
        } else if (!CancelRequested()) {
            return;  // the station watches its board on the link its burn ran on
        }
    }
    // Running work is cancelled first and given time before the handle is destroyed. The outcome
    // of the pause is not checked, so Destroy follows either way.
    device.Cancel();
    Pause(McuDelay::kCancelToDestroy.name, McuDelay::kCancelToDestroy.defaultMs);
    // If Destroy fails, the device count, the connected flag and the port claim stay as they were.
    if (!device.Destroy(true)) {
        Log(tr("Failed to close the device.\n"), Qt::red);
        return;
    }
    --OpenDevices();
    connected = false;
    ReleasePortUnlessStation();
    emit SignalSetConnectStatus(status);
}

void BurnCtrlMcu::ReleasePortUnlessStation()
{
    if (!IsStation()) {
        portClaim.Release();
    }
}

// The order matters: CloseDevice may set stationBurnHung, and ReportFailure reads it to decide
// whether the signal is held back.
void BurnCtrlMcu::CloseAndFail()
{
    CloseDevice(false);
    ReportFailure();
}

// The result becomes failed at once even when the signal is held back.
void BurnCtrlMcu::ReportFailure()
{
    SetResult(kResultFail);
    if (!HoldsBackFailure()) {
        emit SignalBurnFileFailed();
    }
}

bool BurnCtrlMcu::HoldsBackFailure() const
{
    // Shown by the station's watch of the board, once it sees the board's place again.
    return stationBurn && stationBurnHung;
}

bool BurnCtrlMcu::SendResetCommand()
{
    const platform::BurnHandle handle = Device();
    if (handle == nullptr) {
        return false;
    }
    if (ConnectTypeIsDebugger()) {
        return platform::BurnLibrary().SendBytes(handle, mcu::kResumeCommand, mcu::kResumeCommandLength) != 0;
    }
    const QByteArray command = mcu::ResetCommand();
    return platform::BurnLibrary().SendCmd(handle, reinterpret_cast<const uint8_t*>(command.constData()),
                                           command.size(), nullptr, 0, mcu::kCommandTimeoutMs) != 0;
}

// Path and address are copied together under the lock, so they belong to the same settings and the
// mutex is free during the download.
bool BurnCtrlMcu::BurnConfiguredLoader()
{
    QString loader;
    uint32_t loaderAt = 0;
    {
        QMutexLocker lock(&settingsMutex);
        loader = loaderPath;
        loaderAt = loaderAddress;
    }
    return BurnLoader(loader, loaderAt);
}

bool BurnCtrlMcu::BurnLoader(const QString& path, uint32_t address)
{
    // Opened only to find out whether the file can be read, and closed again before the library
    // opens it by path.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        Log(tr("Open %1 failed.\n").arg(path), Qt::red);
        return false;
    }
    file.close();
    QByteArray libPath;
    if (!LibraryPath(path, libPath)) {
        return false;
    }
    if (platform::BurnLibrary().BootDownload(Device(), libPath.constData(), static_cast<int>(address), 0, nullptr,
                                             nullptr) == 0) {
        Log(tr("Burned loader failed.\n"), Qt::red);
        return false;
    }
    return true;
}

// The timer goes first, so the station's watch is stopped before its link is closed. The flags are
// cleared here as well because CloseDevice can return before it reaches them.
void BurnCtrlMcu::ResetUIAndFSM()
{
    BeginJob();
    DeleteWorkerTimer(stationTimer);
    CloseDevice(false);
    started = false;
    connected = false;
    portClaim.Release();  // a station stopped: its port is free for other runs
    portRefusalShown = false;
}

}  // namespace EmbervoxSpace
