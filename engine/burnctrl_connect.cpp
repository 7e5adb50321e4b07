// Opening the port, starting the connect, applying the line settings and the checks before a burn.
#include "engine/burnctrl.h"

#include "foundation/optlog.h"
#include "platform/prompt.h"

#include <climits>

namespace {
// Takes a run from closed port to ready to send. Both open calls build the same port record and
// start reading only after a successful open; on failure they open a burn record before reporting.
// StartConnect clears what the last attempt left and then starts its timers, and
// ConnectTickExpired turns timer ticks into a time-out. The line settings can be applied again to
// an open port, and CheckBeforeBurn and SendData refuse work that the current state does not
// allow.
constexpr int kPortReservedValue = 11;
constexpr unsigned kPortBufferSize = 20000;
constexpr int kPortReadThreshold = 30;

constexpr int kNotConnected = 3215;
constexpr int kTransferRunning = 8;
constexpr int kEmptyImage = 51;
// Shared by both open calls and by rejected line settings, so these failures end with the same
// result.
constexpr int kPortFailure = 17;
}  // namespace

// Each call counts as one elapsed interval, and the division rounds down: 10000 ms at 300 ms per
// tick expires on call 33. A time-out of zero or less never expires. An interval longer than the
// time-out expires on the first call, and qMax keeps a zero interval from dividing by zero.
bool BurnCtrl::ConnectTickExpired(int intervalMs)
{
    ++connectTickCount;
    if (connectTimeoutMs <= 0) {
        return false;
    }
    return connectTickCount >= connectTimeoutMs / qMax(intervalMs, 1);
}

void BurnCtrl::StartConnect()
{
    started = true;
    ClearRx();
    KillAllTimer();
    PrepareConnect();
    // Ticks left from an earlier attempt would make this one expire early.
    connectTickCount = 0;
    currentImageIndex = 0;
    if (optLog) {
        optLog->SetDieId(QString());  // a new board: never carry the previous burn's die id
    }
    if (IsCmdLine()) {
        if (!versionText.isEmpty()) {
            PrintLine(tr("version:") + versionText);
        }
        PrintLine(tr("Connecting...Reset the device...\n"));
    }
    // The delay applies only with resetAfterSuccess; an interrupted one returns before either
    // timer call below is made.
    if (resetAfterSuccess && !SleepSliced(timeouts.resetAfterSuccessDelayMs)) {
        return;  // the controller is shutting down
    }
    StartConnectTimerOut();
    RunInWorker([this] { StartConnectTimer(); });
}

// The record both open operations hand to the port.
PortConfig BurnCtrl::MakePortConfig() const
{
    PortConfig config;
    config.useDefaultMsgId = 0;
    config.comNumber = comNumber;
    config.baudRate = baudRate;
    config.parity = parity;
    config.dataBits = dataBits;
    config.stopBits = stopBits;
    config.flowControl = flowControl;
    config.reservedValue = kPortReservedValue;
    config.bufferSize = kPortBufferSize;
    config.msgId = communicationId;
    config.context = WorkerThread();
    config.readThreshold = kPortReadThreshold;
    config.forceReadFlag = forceReadFlag ? 1 : 0;
    config.forceReadTime = forceReadTime;
    config.ipAddress = ipAddress;
    config.tcpPort = tcpPort;
    return config;
}

bool BurnCtrl::OpenComPort()
{
    // Returns before BeginBurnRecord and SetResult, so a missing port number or worker leaves no
    // record and no result.
    if (comNumber == -1 || GetWorker() == nullptr) {
        platform::Warning(nullptr, QString(), texts.noValidCom);
        return false;
    }
    const PortConfig config = MakePortConfig();
    if (portManager.Open(&config)) {
        portManager.StartRead();
        return true;
    }
    // Comes before the split so that both failure paths have a record naming the port.
    BeginBurnRecord(PortText());
    if (multipleBurn && !IsCmdLine()) {
        // A station: its window shows the failure and leaves the station out. No result goes out, so
        // the batch counting never counts a board that was never reached; the record keeps it.
        result = kPortFailure;
        WriteBurnRecord(kPortFailure);
        emit SignalOpenComFail();
        return false;
    }
    // A command-line run lands here even with multipleBurn set, because the station branch
    // excludes it.
    SetResult(kPortFailure);
    if (IsCmdLine()) {
        emit SignalOpenComFail();
    } else {
        platform::Warning(nullptr, QString(), texts.failedToOpenCom.arg(comNumber));
    }
    return false;
}

bool BurnCtrl::OpenTcpPort()
{
    const PortConfig config = MakePortConfig();
    if (portManager.Open(&config)) {
        portManager.StartRead();
        return true;
    }
    const QString peer = ipAddress + QLatin1Char(':') + QString::number(tcpPort);
    BeginBurnRecord(peer);
    SetResult(kPortFailure);
    platform::Warning(nullptr, QString(),
                      tr("Failed to open %1, please check ip:port is right or is occupied.").arg(peer));
    return false;
}

bool BurnCtrl::ApplyComSettings()
{
    if (!portManager.IsOpen()) {
        return false;
    }
    // The argument order differs from SetComParams, which takes the baud rate first; keep each
    // value in its own slot.
    const int code = portManager.Configure(stopBits, flowControl, baudRate, parity, dataBits);
    if (code == 0) {
        return true;
    }
    QString sentence;
    switch (code) {
    case 2: sentence = tr("The current serial port cannot use the baud rate,"); break;
    case 3: sentence = tr("The current serial port cannot use the parity bit,"); break;
    case 6: sentence = tr("The current serial port cannot use the data bits,"); break;
    case 5: sentence = tr("The current serial port cannot use the stop bits,"); break;
    // An unlisted code prints no sentence but still fails the run below.
    default: break;
    }
    if (!sentence.isEmpty()) {
        PrintLine(sentence + tr(" Change the baud rate or check the serial port."));
    }
    SetState(7);
    // EndProgramWithResult takes no argument, so the result has to be set before it is called.
    SetResult(kPortFailure);
    if (IsCmdLine()) {
        EndProgramWithResult();
    } else {
        ResetBurnState();
        emit SignalAutoDisconnect(0, 0);
    }
    return false;
}

int BurnCtrl::CheckBeforeBurn()
{
    if (!connected) {
        return kNotConnected;
    }
    // One read of the state, so both bounds test the same value. The range is inclusive: 14 is
    // refused, 15 passes.
    const int s = state;
    if (s >= 9 && s <= 14) {
        return kTransferRunning;
    }
    // Reads the size afresh. With no job left the path is empty, which gives size 0 and so
    // kEmptyImage, as does a missing file.
    SetCurrentFile(GetCurrentFilePath());
    return currentFileSize == 0 ? kEmptyImage : 0;
}

int BurnCtrl::SendData(const char* data, quint64 length)
{
    // The length is checked while still unsigned 64-bit, because the cast below could not hold
    // anything above INT_MAX.
    if (state == 0 || data == nullptr || length > static_cast<quint64>(INT_MAX)) {
        return -1;
    }
    portManager.Write(data, static_cast<int>(length));
    return 0;
}
