// Reaching the board: connect preparation, the handshake tick, connect success with the switch to the
// configured line settings, the boot-console wait, the confirm connect of stations, and the retries
// after an expired wait.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifireceive.h"
#include "engine/ymodem/ymodemblock.h"
#include "foundation/chiptype.h"

#include <QLoggingCategory>
#include <atomic>

namespace {
Q_LOGGING_CATEGORY(lcWifi, "embervox.wifi", QtInfoMsg)

constexpr int kHandshakeReadThreshold = 20;
constexpr int kPassiveConnectIntervalMs = 12;
constexpr int kConnectIntervalMs = 10;
constexpr int kHandshakeFillBytes = 5;
constexpr int kMinAtResetTicks = 10;
constexpr uint8_t kWakeConsole = 0x03;
constexpr uint8_t kHandshakeFill = 0xFF;
constexpr int kStartupBaudRate = 115200;
constexpr int kOneStopBit = 1;  // the port's code for one stop bit

// Ticks of all controllers of the process count towards the same AT reset spacing.
std::atomic<unsigned> g_atResetTicks{0};
}  // namespace

void WifiBurnCtrl::PrepareConnect()
{
    ForgetRefusingBoard();
    if (currentImageIndex >= commandList.size()) {
        currentImageIndex = 0;
    }
    loaderRuns = false;  // a connect starts from the boot ROM
    if (passiveConnect) {
        SetState(5);
        connectIntervalMs = kPassiveConnectIntervalMs;
        portManager.SetReadThreshold(0);
        StartTimeoutTimerAs(5, true);
    } else if (bootMode > 1) {
        connectIntervalMs = kConnectIntervalMs;
        SetState(3);
    } else {
        SetComParams(kStartupBaudRate, 8, kOneStopBit, 0, 0);
        bool applied = false;
        {
            QMutexLocker lock(&deviceLock);
            if (reopenCom) {
                portManager.Reopen();
            }
            applied = SwitchPortSettings();
        }
        if (!applied) {
            return;  // the port refused the start-up settings; the failure has been reported
        }
        portAtStartupSettings = true;
        stopRequested = false;
        SetState(2);
        SetCurrentFile(GetCurrentFilePath());
    }
    handshakeAnswersOwed = 0;
    if (!passiveConnect) {
        portManager.SetReadThreshold(kHandshakeReadThreshold);
    }
    interruptText = QStringLiteral("interrupt #");
}

void WifiBurnCtrl::StartConnectTimerOut()
{
    if (state == 0 || state == 7) {
        // A tick left over from a connect that has ended (or never began: the port refused its
        // settings): nothing to send, and the connect timer is not needed any more.
        KillAllTimer();
        return;
    }
    if (connectIntervalMs == 0) {
        connectIntervalMs = kConnectIntervalMs;
    }
    if (ConnectTickExpired(connectIntervalMs)) {
        PrintLine(texts.waitConnectSuccessTimeout);
        SetResult(1);
        if (IsCmdLine()) {
            EndProgramWithResult();
        } else {
            AfterFailure();
        }
        return;
    }
    if (FailRefusingBoardWhenDue()) {
        return;
    }
    switch (state) {
    case 4:
        SendByte(kWakeConsole);
        break;
    case 16:
    case 17:
    case 18:
    case 19:
        EmptyRx();
        SendByte(0x43);
        break;
    case 8:
        // The presence probe asks the board to keep the line settings the port runs at.
        SendData(reinterpret_cast<const char*>(g_baudSwitchFrames[portAtStartupSettings ? 0 : 1]),
                 WifiFrames::kSettingsFrameSize);
        break;
    case 2:
        if (OnProductionLine() && !ReopenGonePort()) {
            return;  // nothing can reach a board until the port is back
        }
        SendHandshakeStep();
        break;
    default:
        SendHandshakeStep();
        break;
    }
    SendAtResetWhenDue();
}

void WifiBurnCtrl::SendHandshakeStep()
{
    if (currentImageIndex != 0) {
        const int jobType = GetCurrentFileType();
        if (!(bootMode == 0 && (jobType == 3 || jobType == 10))) {
            SendByte(kWakeConsole);
            return;
        }
    }
    if (bootMode == 0) {
        if (chipType == 7 || chipType == 38) {
            if (handshakeFillCount < kHandshakeFillBytes) {
                SendByte(kHandshakeFill);
                ++handshakeFillCount;
            } else {
                SendData(reinterpret_cast<const char*>(g_baudSwitchFrames[1]), WifiFrames::kSettingsFrameSize);
                handshakeFillCount = 0;
                ++handshakeAnswersOwed;
            }
            return;
        }
        // With the switch after the loader the ROM and the loader keep the start-up speed.
        if (switchBaudRateAfterLoader) {
            SendData(reinterpret_cast<const char*>(g_baudSwitchFrames[0]), WifiFrames::kSettingsFrameSize);
            ++handshakeAnswersOwed;
        } else {
            SendBytes(ConfiguredSettingsFrame(WifiFrames::kRomHandshake));
            ++handshakeAnswersOwed;
        }
    } else if (bootMode == 1) {
        SendBytes(ConfiguredSettingsFrame(WifiFrames::kFlashHandshake));
        ++handshakeAnswersOwed;
        emit SignalSetProgressRange(0, 0x7FFF);
        if (progressBytes != 0) {
            InitProgress();
        }
    } else {
        SendByte(kWakeConsole);
    }
}

void WifiBurnCtrl::SendAtResetWhenDue()
{
    if (!resetBeforeBurn && !enableAtReset) {
        return;
    }
    const unsigned every = qMax(atResetSendTime, static_cast<unsigned>(kMinAtResetTicks));
    if (g_atResetTicks.fetch_add(1) % every != 0) {
        return;
    }
    QString command;
    int baud = 0;
    GetChipAtReset(chipType, command, baud);
    if (!command.isEmpty()) {
        SendAtCommand(command, baud);
        // A board that takes the AT reset restarts: the handshakes its application was sent are
        // never answered.
        handshakeAnswersOwed = 0;
    }
}

void WifiBurnCtrl::ConnectSuccess(bool loaderRequested)
{
    KillAllTimer();
    ForgetRefusingBoard();  // a ROM that refused while it was not ready has accepted
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(g_baudSwitchFrames[1]);
    baudRate = line.baudRate;
    dataBits = line.dataBits;
    stopBits = line.stopBits;
    parity = line.parity;
    flowControl = line.flowControl;
    qCDebug(lcWifi) << "connect baud rate" << baudRate;
    const bool switchAfterLoader = switchBaudRateAfterLoader && GetCurrentFileType() == 3;
    if (!switchAfterLoader) {
        if (!SwitchPortSettings()) {
            // Reported: state 7, result 17. The board has answered; on a station its turn is over.
            if (OnProductionLine()) {
                EndRunOnFailure(true);
            }
            return;
        }
        portAtStartupSettings = false;
    }
    portManager.SetReadThreshold(0);
    connected = true;
    SetState(7);
    WriteLogLine(QStringLiteral("connect success"));
    outputPending = true;
    CountHandshakeAnswers(DropReplyFrames());
    if (!autoBurn && !(JobsRemain() && jobsStarted != 0)) {
        EmptyRx();
        return;
    }
    KeepPossibleReplyStart();
    // The board still answers the handshakes that were under way when this reply came (one every
    // tick), with the very bytes a job's reply has. The first job starts after the pause, once every
    // handshake written has had its answer and the answers have stopped coming: each is dropped,
    // none is ever taken for the job's reply. The ROM's request for the loader among them is kept:
    // the loader then goes out at once instead of when the ROM asks again, a second later.
    connectSettling = true;
    loaderRequestSeen = loaderRequested;
    settleClock.start();
    lastSettleInput.start();
    StartWorkerTimer(settleTimer, Delay(WifiDelay::kStartAfterConnect), false, [this] { SettleTick(); });
}

void WifiBurnCtrl::SettleReceived()
{
    lastSettleInput.restart();
    CountHandshakeAnswers(DropReplyFrames());
    if (rxLength > 0 && rxBuffer[rxLength - 1] == Ymodem::kReady) {
        loaderRequestSeen = true;
    }
    KeepPossibleReplyStart();
}

void WifiBurnCtrl::CountHandshakeAnswers(int replies)
{
    handshakeAnswersOwed = qMax(0, handshakeAnswersOwed - replies);
}

void WifiBurnCtrl::SettleTick()
{
    if (!connectSettling) {
        return;
    }
    const qint64 quietFor = lastSettleInput.elapsed();
    const int quiet = Delay(WifiDelay::kSettleQuiet);
    // Only a first job that waits for a reply frame can mistake an owed answer for its own: the loader
    // waits for the ROM's 'C'. Handshakes the board never heard (sent before it came up, or while it
    // ran its application) are never answered: the limit ends the wait for them.
    const bool owedAnswersMatter = handshakeAnswersOwed > 0 && JobTypeAt(currentImageIndex) != 3;
    if ((quietFor < quiet || owedAnswersMatter) && settleClock.elapsed() < Delay(WifiDelay::kSettleLimit)) {
        const qint64 wait = quietFor < quiet ? quiet - quietFor : quiet;
        StartWorkerTimer(settleTimer, static_cast<int>(wait), false, [this] { SettleTick(); });
        return;
    }
    DeleteWorkerTimer(settleTimer);
    StartAfterConnect();
}

void WifiBurnCtrl::StartAfterConnect()
{
    // A reset or disconnect meanwhile ends the settle: nothing starts.
    if (!connectSettling) {
        return;
    }
    connectSettling = false;
    handshakeAnswersOwed = 0;
    if (state != 7 || !connected) {
        return;
    }
    EmptyRx();
    StartNextFile();
    if (loaderRequestSeen && state == 9) {
        StartImageTransfer();
    }
    loaderRequestSeen = false;
}

// The boot console of boot modes above 1 answers 0x03 with a prompt that carries 0xDEADBEEF, whatever
// magic the chip's frames use.
void WifiBurnCtrl::WaitForConsole()
{
    for (int i = 0; i < rxLength; ++i) {
        if (rxBuffer[i] == 0x00) {
            rxBuffer[i] = 0x20;
        }
    }
    if (WifiReceive::ContainsConsoleMark(rxBuffer, rxLength)) {
        KillAllTimer();
        portManager.SetReadThreshold(0);
        connected = true;
        outputPending = true;
        SetState(7);
        SendByte(kWakeConsole);
        return;
    }
    const int keep = interruptText.size() + 1;
    if (rxLength > keep) {
        WifiReceive::CutBytes(rxBuffer, rxLength, 0, rxLength - keep);
    }
}

void WifiBurnCtrl::EnterConfirmConnect()
{
    loaderRuns = false;  // the next board in the station is a fresh one
    if (OnProductionLine()) {
        lineTurn = kWatchingEndedBoard;
    }
    // The probe's answer is awaited byte by byte: a board that never connected leaves the handshake's
    // read threshold in place, which would hold back the end of an answer that arrives in pieces.
    portManager.SetReadThreshold(0);
    SetState(8);
    StartTimeoutTimer();
    StartConnectTimerOut();
}

// One cycle of the station's check that the passed board is still there: the settings frame goes out
// again and the board must answer within the wait of state 8. The cycle's pause is its own sleep
// (100 ms by default): the answer's wait stops without KillAllTimer's pause, which would make the gap
// between two probes twice as long, and a board swapped within it unseen.
void WifiBurnCtrl::RunConfirmConnectCycle()
{
    StopAllTimers();
    connected = true;
    outputPending = true;
    SleepSliced(confirmConnectSleepTimeoutMs);
    EmptyRx();
    if (!stopRequested) {
        StartConnectTimerOut();
        StartTimeoutTimer();
    }
}

void WifiBurnCtrl::RetryAfterTimeout()
{
    switch (state) {
    case 8:
        if (OnProductionLine()) {
            // A station never sends its probe twice (a second one could reach the next board of a
            // quick swap and take it for the one that left), but a loaded machine may read the answer
            // late: the same probe's answer is awaited once more.
            StartTimeoutTimer();
        } else {
            RunConfirmConnectCycle();
        }
        break;
    case 15: {
        // No end reply came: judged as an all-zero reply, which refuses.
        JudgeEndReply(WifiFrames::Reply{}, false);
        break;
    }
    case 27:
        FailBaudSwitch(false);
        break;
    default:
        break;
    }
}
