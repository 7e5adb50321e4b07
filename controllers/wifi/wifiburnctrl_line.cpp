// A station on a production line: each board is burnt once. After its final result (pass or failure
// of any kind) a board keeps its station until it has left: the station probes it (state 8, the
// settings frame once per cycle) and takes one unanswered probe as its leaving (its answer is awaited
// for two waits, but it is never sent again). Only then does it report Waiting and look for the next
// board. A board whose turn ended because it fell silent (a time-out, a
// lost line) cannot be told from an empty place by its silence: its line is restarted first, which
// restarts a board that hangs, so a board still in place answers the probe and is not taken for the
// next one when it wakes up. A silent board may also have been taken out in the middle of its burn, and
// the next one put in as soon as the failure shows: so the restart and the first probe come before the
// failure is shown, and a board put in after it cannot answer for the one that ended. "Disconnect all"
// leaves a station that watches its ended board watching it (parked), so that the next "Connect all"
// still knows whether the board in place is that one: closing the port would restart the board, after
// which it could not be told from a fresh one.
#include "controllers/wifi/wifiburnctrl.h"

#include <QMutexLocker>

namespace {
constexpr int kStartupBaudRate = 115200;
constexpr int kOneStopBit = 1;  // the port's code for one stop bit
constexpr int kDoing = -2;
constexpr int kNoConnect = 1;  // the result of a board never connected
}  // namespace

bool WifiBurnCtrl::OnProductionLine() const
{
    // A station's serial stage (of a two-stage controller) is on the line too: a failure of its own
    // ends the board's turn and it watches the board until it has left. A board it switches on to the
    // owner's other stage is that stage's to hold.
    return multipleBurn && autoBurn && !IsCmdLine();
}

void WifiBurnCtrl::HoldEndedBoard()
{
    // The stage closed its port when it handed the board on, which restarted the board: it answers
    // from its boot ROM, at the start-up speed, as after a silent end.
    lineTurn = kEndedSilently;
}

bool WifiBurnCtrl::HasTakenItsBoard() const
{
    // Connected to the board's ROM, settling before its first job (which reports "Doing").
    return OnProductionLine() && connected && state == 7 && lineTurn == kNoEndedBoard;
}

bool WifiBurnCtrl::WatchingEndedBoard() const
{
    return lineTurn == kWatchingEndedBoard && state == 8 && OnProductionLine();
}

void WifiBurnCtrl::StartConnect()
{
    if (parkEnded.exchange(false)) {
        return;  // the parked board has left: the stopped station takes no next board
    }
    const int turn = lineTurn;
    if (turn != kNoEndedBoard && turn != kBurningBoard && OnProductionLine()) {
        // A failure's reset, or the window's batch, asks for the next board while the ended one is
        // still in place: the station keeps watching it instead.
        if (!WatchingEndedBoard()) {
            WatchEndedBoard(turn == kEndedSilently);
        }
        return;
    }
    // With auto burn, a window's connect begins its burn: a failure from here on ends with the banner.
    if (autoBurn && !multipleBurn && !IsCmdLine()) {
        burnUnderWay = true;
    }
    BurnCtrl::StartConnect();
}

void WifiBurnCtrl::ReportBoardLeft()
{
    QMutexLocker lock(&parkLock);
    lineTurn = kNoEndedBoard;
    endedBoardRefuses = false;
    if (parked.exchange(false)) {
        // Stopped meanwhile: the station ends here, as "Disconnect all" would have ended it, and the
        // next "Connect all" starts it afresh.
        WriteLogLine(QStringLiteral("the held board has left while the station was stopped"));
        parkEnded = true;
        KillAllTimer();
        ClosePort();
        started = false;
        return;
    }
    BurnCtrl::ReportBoardLeft();
}

bool WifiBurnCtrl::ParkEndedBoard()
{
    QMutexLocker lock(&parkLock);
    // A board whose burn failed before anything was written to it (its package could not be taken)
    // need not be told from the next one: "Connect all" burns the board in place, with the rows the
    // window reads again then.
    if (!WatchingEndedBoard() || stopRequested || cancelFlag != 0 || endedBoardUntouched) {
        return false;
    }
    parked = true;
    return true;
}

bool WifiBurnCtrl::ResumeParkedBoard()
{
    QMutexLocker lock(&parkLock);
    parkEnded = false;  // a connect of the window starts the station, whatever ended its park
    return parked.exchange(false);
}

void WifiBurnCtrl::NoteResultOnLine(int code)
{
    if (!OnProductionLine()) {
        return;
    }
    const int turn = lineTurn;
    if (code == -2 && turn == kNoEndedBoard) {
        lineTurn = kBurningBoard;
        endedBoardUntouched = false;
        endedBoardRefuses = false;
    } else if (code != -2 && code != -3 && (turn == kNoEndedBoard || turn == kBurningBoard)) {
        lineTurn = kEndedSilently;  // until the step that ended the run says the board answered
    }
}

void WifiBurnCtrl::SlotSetResult(WPARAM code)
{
    if (static_cast<int>(code) == -3 && lineTurn == kBurningBoard && OnProductionLine()) {
        WriteLogLine(QStringLiteral("Waiting ignored: the board is being burnt"));
        return;
    }
    BurnCtrl::SlotSetResult(code);
}

void WifiBurnCtrl::EndRunOnFailure(bool boardAnswered)
{
    if (IsCmdLine()) {
        EndProgramWithResult();
        return;
    }
    if (!OnProductionLine()) {
        return;
    }
    if (boardAnswered && lineTurn == kEndedSilently) {
        lineTurn = kEndedAnswering;
    }
    AfterFailure();
}

void WifiBurnCtrl::FailWithResult(int code)
{
    WatchSilentBoardFirst();
    BurnCtrl::FailWithResult(code);
}

void WifiBurnCtrl::WatchSilentBoardFirst()
{
    if (!OnProductionLine() || lineTurn != kBurningBoard) {
        return;
    }
    ResetBurnState();
    // The failure's reset and connect that follow leave a watching station as it is.
    WatchEndedBoard(true);
}

void WifiBurnCtrl::WatchEndedBoard(bool restartLine)
{
    started = true;
    lineTurn = kWatchingEndedBoard;
    if (stopRequested) {
        return;  // the station is being stopped
    }
    if (restartLine) {
        RestartBoardLine();
    }
    confirmRetryCount = 0;
    EnterConfirmConnect();
}

// Closing the port drops the adapter's control lines, which restarts the board behind it (a board
// simulator is powered off and on); a board still in place then answers from its boot ROM, at the
// start-up speed. A port that does not open again has lost its device: its board has left.
void WifiBurnCtrl::RestartBoardLine()
{
    WriteLogLine(QStringLiteral("the ended board fell silent: restarting its line"));
    {
        QMutexLocker lock(&deviceLock);
        portManager.Reopen();
        UseStartupLineSettings();
        portManager.SetReadThreshold(0);
    }
    // A board starts in its own time and loses what reaches it before its ROM is up: the probe waits
    // for the slowest start, or a hung board still in place would be taken for an empty place and
    // burnt again once it answers.
    SleepSliced(Delay(WifiDelay::kRestartStartUp), true);
}

void WifiBurnCtrl::UseStartupLineSettings()
{
    SetComParams(kStartupBaudRate, 8, kOneStopBit, 0, 0);
    if (portManager.IsOpen()) {
        portManager.Configure(stopBits, flowControl, baudRate, parity, dataBits);
    }
    portAtStartupSettings = true;
}

// A board that refuses the handshake is in place: it is the station's board from its first refusal
// on, counted as begun (as a board whose burn fails before anything is written to it), so the batch
// never takes its station for an empty one. Its record starts there.
void WifiBurnCtrl::NoteRefusedHandshake()
{
    ticksSinceRefusal = 0;
    if (!OnProductionLine() || refusingSince.isValid()) {
        return;
    }
    refusingSince.start();
    WriteLogLine(QStringLiteral("the board refuses the handshake"));
    BeginBurnRecord();
    SetResult(kDoing);
}

// The command line gives a refusing board its connect time-out; a station, which waits for its next
// board without a limit, gives it the same from its first refusal. A board whose refusals stop has left
// (or hung) and fails at once, as a board pulled in the middle of its burn does: its line is restarted
// and probed before the failure shows, so the next board put in is not taken for it.
bool WifiBurnCtrl::FailRefusingBoardWhenDue()
{
    if (!refusingSince.isValid()) {
        return false;
    }
    ++ticksSinceRefusal;
    const bool refusedTooLong = refusingSince.elapsed() >= Delay(WifiDelay::kRefusedHandshakeLimit);
    const bool refusalsStopped =
        static_cast<qint64>(ticksSinceRefusal) * qMax(connectIntervalMs, 1) >= Delay(WifiDelay::kRefusingBoardGone);
    if (!refusedTooLong && !refusalsStopped) {
        return false;
    }
    ForgetRefusingBoard();
    endedBoardRefuses = true;
    PrintLine(texts.waitConnectSuccessTimeout);
    if (refusalsStopped) {
        WriteLogLine(QStringLiteral("the refusing board answers no more"));
        FailWithResult(kNoConnect);
        return true;
    }
    WriteLogLine(QStringLiteral("the board has refused every handshake"));
    SetResult(kNoConnect);
    EndRunOnFailure(true);
    return true;
}

// A board failed for its refusals refuses the probe too (the probe is a handshake), however long it
// stays. A board that accepts it was put in after the refusing one left, before the station saw its
// place empty: it has not been burnt, so the station reports the place emptied and burns it.
bool WifiBurnCtrl::NextBoardAnswersProbe(const WifiFrames::Reply& reply)
{
    if (!endedBoardRefuses || !OnProductionLine() || WifiFrames::IsRefused(reply, true)) {
        return false;
    }
    WriteLogLine(QStringLiteral("a board accepts the probe: the refusing board has left"));
    ReportBoardLeft();
    AfterFailure();
    return true;
}

void WifiBurnCtrl::ForgetRefusingBoard()
{
    refusingSince.invalidate();
    ticksSinceRefusal = 0;
}

// A station whose port has gone (an adapter that leaves with its board) opens it again while it waits
// for its next board. True when the port is open.
bool WifiBurnCtrl::ReopenGonePort()
{
    if (portManager.IsOpen()) {
        return true;
    }
    if (portRetryClock.isValid() && portRetryClock.elapsed() < Delay(WifiDelay::kPortRetryInterval)) {
        return false;
    }
    portRetryClock.start();
    QMutexLocker lock(&deviceLock);
    portManager.Reopen();
    if (!portManager.IsOpen()) {
        return false;
    }
    WriteLogLine(QStringLiteral("port open again"));
    UseStartupLineSettings();
    return true;
}
