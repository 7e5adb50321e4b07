// The Wi-Fi controller object: construction with the chip's setting keys, the full reset, and the
// small helpers its other files share.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifidelays.h"
#include "controllers/wifi/wifidevicetext.h"
#include "controllers/wifi/wifireceive.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"

#include <QSettings>
#include <QTimer>
#include <cstring>

WifiBurnCtrl::WifiBurnCtrl(int chipTypeValue, QObject* parent) : BurnCtrl(chipTypeValue, parent)
{
    bootMode = 0;
    eraseMode = 0;
    // The address of each pointer is registered, because the timers do not exist yet and come and
    // go during a run.
    RegisterFamilyTimer(&heartbeatTimer);
    RegisterFamilyTimer(&settleTimer);
    RegisterFamilyTimer(&switchTimer);
    LoadSettingKeys();
}

WifiBurnCtrl::~WifiBurnCtrl()
{
    // Called here and not left to the base destructor, where this class's members are gone and
    // virtual calls no longer reach its overrides.
    Shutdown();
}

void WifiBurnCtrl::LoadSettingKeys()
{
    QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    if (g_currentChipTypeId == WifiDeviceText::kVersionChipType) {
        versionStartAddr = settings.value(QStringLiteral("show_version/StartAddr")).toString();
        versionReadSize = settings.value(QStringLiteral("show_version/StartSize")).toString();
        versionLength = settings.value(QStringLiteral("show_version/VerLen")).toString();
        versionByteReverse = settings.value(QStringLiteral("show_version/IsVerByteReverse")).toBool();
        versionOffset = settings.value(QStringLiteral("show_version/VerOffset")).toString();
    }
    // Every chip's settings may say which images "-checkhash" checks; the shipped ones say all.
    productTypes = settings.value(QStringLiteral("check_file/ProductType")).toStringList();
    // Without the key the member keeps its default of 1; a stored 0, or a text that is no number,
    // also ends as 1.
    if (settings.contains(QStringLiteral("reset_config/ymodem_reset_count"))) {
        ymodemResetCount = settings.value(QStringLiteral("reset_config/ymodem_reset_count")).toUInt();
        if (ymodemResetCount == 0) {
            ymodemResetCount = 1;
        }
    }
    if (settings.contains(QStringLiteral("reset_config/at_reset_send_time"))) {
        atResetSendTime = settings.value(QStringLiteral("reset_config/at_reset_send_time")).toUInt();
    }
}

// Prints what is left in the receive buffer, then ends the waits and clears the run. Unlike
// ResetBurnState it also forgets an ended board and its parking, so the next connect treats
// whatever board is there as new.
void WifiBurnCtrl::ResetUIAndFSM()
{
    if (rxLength >= 1 && rxLength < kRxBufferSize) {
        QByteArray text;
        for (int i = 0; i < rxLength; ++i) {
            // Bytes that are neither printable nor 0x06 are dropped, so a buffer holding nothing
            // else prints no line.
            if (IsPrintableChar(rxBuffer[i]) || rxBuffer[i] == 0x06) {
                text.append(static_cast<char>(rxBuffer[i]));
            }
        }
        if (!text.isEmpty()) {
            PrintMessage(QString::fromLatin1(text));
        }
    }
    outputPending = false;
    echoLength = 0;
    EndSettle();
    EndSwitchWait();
    StopHeartbeat();
    enableAtReset = false;
    readBackFile.Discard();
    eraseAllEndJobRunning = false;
    loaderRuns = false;
    burnUnderWay = false;  // a burn stopped by hand ends without a banner
    lineTurn = kNoEndedBoard;  // a station connected again starts afresh
    parked = false;
    parkEnded = false;
    portRetryClock.invalidate();
    jobsStarted = 0;
    // Last: the reset ends as the owner sees the controller stopped.
    BurnCtrl::ResetUIAndFSM();
}

void WifiBurnCtrl::ResetBurnState()
{
    if (WatchingEndedBoard()) {
        // The window's batch resets a station that watches its ended board: the watch is no run, and
        // starting it afresh would forget a probe the board has just missed (a quick swap).
        return;
    }
    EndSettle();
    EndSwitchWait();
    StopHeartbeat();
    readBackFile.Discard();  // a read-back that did not finish leaves no file behind
    eraseAllEndJobRunning = false;
    BurnCtrl::ResetBurnState();
}

bool WifiBurnCtrl::IsAtRest()
{
    return !IsBusy() && !connectSettling && !switchReplyAwaited;
}

// The flags and the timer change together on the worker, since a Qt timer must be stopped in the
// thread it lives in.
void WifiBurnCtrl::EndSettle()
{
    RunInWorker([this] {
        connectSettling = false;
        loaderRequestSeen = false;
        DeleteWorkerTimer(settleTimer);
    });
}

uint32_t WifiBurnCtrl::FrameMagic() const
{
    return g_frameMagic;
}

int WifiBurnCtrl::Delay(const WifiDelay::Delay& delay) const
{
    return timeouts.FamilyDelay(QString::fromLatin1(delay.name), delay.defaultMs);
}

// Built from the same global frame that ApplyConfiguredLineSettings decodes, so board and port get
// matching line settings as long as that frame stays unchanged between the two calls.
QByteArray WifiBurnCtrl::ConfiguredSettingsFrame(uint16_t command) const
{
    return WifiFrames::SettingsFrameWithCommand(g_baudSwitchFrames[1], command);
}

bool WifiBurnCtrl::ApplyConfiguredLineSettings()
{
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(g_baudSwitchFrames[1]);
    SetComParams(line.baudRate, line.dataBits, line.stopBits, line.parity, line.flowControl);
    // The line settings members already hold the new values when the port refuses them; only
    // portAtStartupSettings still tells what it told before.
    if (!SwitchPortSettings()) {
        return false;
    }
    portAtStartupSettings = false;
    return true;
}

bool WifiBurnCtrl::SwitchPortSettings()
{
    return !portManager.IsOpen() || ApplyComSettings();
}

// Keeps the full length but at most the first five bytes: a 12-byte frame gives echoLength 12 and
// five pattern bytes, a single byte leaves the other four zero. Each call replaces the echo
// remembered before.
void WifiBurnCtrl::RememberEcho(const QByteArray& bytes)
{
    echoLength = bytes.size();
    std::memset(echoPattern, 0, sizeof echoPattern);
    std::memcpy(echoPattern, bytes.constData(), static_cast<size_t>(qMin(bytes.size(), 5)));
}

int WifiBurnCtrl::SendByte(uint8_t byte)
{
    const char c = static_cast<char>(byte);
    return SendData(&c, 1);
}

void WifiBurnCtrl::SendFrame(const QByteArray& frame)
{
    // Remembered before sending, because the echo can arrive as soon as the bytes are out.
    // SendByte does not touch the remembered echo.
    RememberEcho(frame);
    SendBytes(frame);
}

// Sets the state whatever it was before; a step that must not overwrite a state set meanwhile uses
// AdvanceState.
void WifiBurnCtrl::EnterState(int s)
{
    QMutexLocker lock(&deviceLock);
    SetState(s);
    StartTimeoutTimer();
}

bool WifiBurnCtrl::AdvanceState(int from, int to)
{
    // The test and the change share one lock, so no other holder of it can slip in between. A step
    // from 22 that finds state 7 changes nothing and leaves the time-out timer alone.
    QMutexLocker lock(&deviceLock);
    if (state != from) {
        return false;
    }
    SetState(to);
    StartTimeoutTimer();
    return true;
}

int WifiBurnCtrl::JobTypeAt(int index) const
{
    // With three entries, index 3 or -1 gives 10, while an index in range that has no entry gives
    // 0.
    if (index < 0 || index >= fileTypeMap.size()) {
        return 10;
    }
    return fileTypeMap.value(index, 0);
}

void WifiBurnCtrl::StartHeartbeat()
{
    // Started on the worker, where StopHeartbeat also deletes it, so both requests may come from
    // another thread.
    RunInWorker([this] {
        StartWorkerTimer(heartbeatTimer, Delay(WifiDelay::kHeartbeatInterval), true, [this] { SlotHeartbeatTimer(); });
    });
}

void WifiBurnCtrl::StopHeartbeat()
{
    RunInWorker([this] { DeleteWorkerTimer(heartbeatTimer); });
}

void WifiBurnCtrl::SlotHeartbeatTimer()
{
    const QByteArray heartbeat = WifiFrames::HeartbeatBytes();
    // The heartbeat takes the place of the last frame as the expected echo, so its own echo can be
    // recognised.
    RememberEcho(heartbeat);
    SendBytes(heartbeat);
    // Holds the worker until the bytes are written or the wait runs out; the result is not looked
    // at, and the next tick sends again.
    portManager.WaitForBytesWritten(Delay(WifiDelay::kHeartbeatWriteWait));
}
