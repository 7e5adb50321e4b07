// A station's line: each board is taken once, ends with one result, and is then held as ended until it
// has left its place; only then does the station report it gone and search for its next board.
//
// The station's search and its watch of an ended board are one repeating worker timer, one pass per
// tick (the station's search interval, well under the shortest swap), so the window's batch calls run
// between two passes instead of waiting behind a search: a result change stops the passes, the connect
// after it resumes them where they were.
#include "controllers/dfu/burnctrldfu.h"

#include "controllers/dfu/dfuengine.h"
#include "foundation/dfuclaims.h"

#include <QTimer>

namespace BurnCtrlDfuClass {

void BurnCtrlDfu::ResumeStation()
{
    // A station that has been disconnected takes no board until it is connected again.
    if (cancelFlag != 0) {
        return;
    }
    if (boardUnderway) {
        AbandonBoard();
    }
    if (endedBoard.IsKnown()) {
        stopRequested = false;
        started = true;
    } else {
        BeginConnection();
        PrintDfuBanner();
    }
    StartStationPasses();
}

void BurnCtrlDfu::ResumeStage()
{
    if (cancelFlag != 0 || !endedBoard.IsKnown()) {
        return;
    }
    stopRequested = false;
    started = true;
    StartStationPasses();
}

void BurnCtrlDfu::SlotSetResult(WPARAM code)
{
    const int value = static_cast<int>(code);
    if (IsStandaloneStation() && value == kResultWaiting && boardUnderway) {
        WriteLogLine(QStringLiteral("Waiting ignored: the board is being burnt"));
        return;
    }
    BurnCtrl::SlotSetResult(code);
}

void BurnCtrlDfu::AbandonBoard()
{
    const QString serial = engine->claimedSerial;
    boardUnderway = false;
    EndRun();
    if (!serial.isEmpty()) {
        ReleaseDfuSerial(serial);
    }
    WriteLogLine(QStringLiteral("the burn of board %1 was stopped before its result: the board is searched for again")
                     .arg(serial));
}

void BurnCtrlDfu::StartStationPasses()
{
    StartWorkerTimer(stationTimer, SearchIntervalMs(), true, [this] { StationPass(); });
}

void BurnCtrlDfu::StopStationPasses()
{
    RunInWorker([this] {
        if (stationTimer != nullptr) {
            stationTimer->stop();
        }
    });
}

void BurnCtrlDfu::StationPass()
{
    if (stopRequested || cancelFlag != 0 || !started) {
        StopStationPasses();
        return;
    }
    if (endedBoard.IsKnown()) {
        WatchEndedBoard();
    } else if (!boardUnderway) {
        StationSearchPass();
    }
}

void BurnCtrlDfu::StationSearchPass()
{
    if (!engine->HasContext()) {
        const int r = engine->StartContext();
        if (r != LIBUSB_SUCCESS) {
            // Tried again at the next pass: a station waits for its board all day.
            PrintLine(QStringLiteral("unable to initialize libusb: %1").arg(QString::fromLatin1(libusb_error_name(r))));
            return;
        }
    }
    engine->ProbeDfuDevices();
    if (engine->InterfaceCount() == 0) {
        return;
    }
    StopStationPasses();
    BeginBoard();
    // Each failure from here on is the board's, which FailConnection ends.
    engine->OpenDfuCapableDevice();
}

void BurnCtrlDfu::BeginBoard()
{
    boardUnderway = true;
    shownProgress = 0;
    EmitSetProgressValue(0);  // the bar of the board before goes
    ReportDoing();
}

void BurnCtrlDfu::KeepEndedBoardProgress(bool passed)
{
    if (!IsStation()) {
        return;
    }
    const int value = passed ? kProgressFull : shownProgress;
    if (value > 0) {
        EmitSetProgressValue(value);
    }
}

void BurnCtrlDfu::ReportDoing()
{
    if (result != kResultDoing) {
        SetResult(kResultDoing);
    }
}

void BurnCtrlDfu::HoldEndedBoard()
{
    if (!IsStation()) {
        return;
    }
    boardUnderway = false;
    const DfuBoardIdentity board = engine->ClaimedBoard();
    if (!board.IsKnown()) {
        return;
    }
    // Held before the result goes out: the window empties the claims once it has the result, and the
    // board must never be free for the taking in between.
    endedBoard = board;
    endedBoardAbsent.invalidate();
    HoldEndedDfuBoard(board.serial, board.portPath);
}

void BurnCtrlDfu::AfterBoardEnded()
{
    if (!IsStation()) {
        return;
    }
    if (endedBoard.IsKnown()) {
        stopRequested = false;
        started = true;
        StartStationPasses();
        return;
    }
    // The board never showed its USB side (a stage whose search found nothing): there is no place to
    // watch, and its turn has ended with its failure.
    BoardLeft();
}

void BurnCtrlDfu::WatchEndedBoard()
{
    if (!engine->HasContext() && engine->StartContext() != LIBUSB_SUCCESS) {
        return;
    }
    switch (engine->CheckBoardPresence(endedBoard)) {
    case DfuBoardPresence::Present:
        endedBoardAbsent.invalidate();
        return;
    case DfuBoardPresence::Absent:
        if (!endedBoardAbsent.isValid()) {
            endedBoardAbsent.start();
            return;
        }
        if (endedBoardAbsent.elapsed() < DfuDelay::Of(timeouts, DfuDelay::kBoardGoneAfter)) {
            return;
        }
        break;
    case DfuBoardPresence::Replaced:
        break;
    }
    BoardLeft();
}

void BurnCtrlDfu::BoardLeft()
{
    WriteLogLine(QStringLiteral("board %1 has left its place").arg(endedBoard.serial));
    ForgetEndedBoard();
    if (isSubCtrl) {
        // The station's serial stage takes its next board; the two-stage controller reports the leave.
        StopStationPasses();
        engine->Release();
        started = false;
        emit SignalSwitchCom();
        return;
    }
    ReportBoardLeft();
    BeginConnection();
    StartStationPasses();
}

void BurnCtrlDfu::ForgetEndedBoard()
{
    if (endedBoard.IsKnown()) {
        ReleaseEndedDfuBoard(endedBoard.serial, endedBoard.portPath);
    }
    endedBoard = DfuBoardIdentity();
    endedBoardAbsent.invalidate();
}

}  // namespace BurnCtrlDfuClass
