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
    if (cancelFlag != 0) {
        return;
    }
    if (!endedBoard.IsKnown()) {
        if (boardUnderway && searchCut) {
            // A stop request (the window's batch) cut the search for the board its serial stage has
            // switched: the stage looks for it again, as at the switch, or it would say "Doing" for ever.
            BeginConnection();
            ConnectDfuDevice();
        }
        return;
    }
    stopRequested = false;
    started = true;
    StartStationPasses();
}

void BurnCtrlDfu::SlotSetResult(WPARAM code)
{
    // The window's batch may put a station back to Waiting on a look at its result taken a moment
    // before the station took its board: a board in place keeps its word (Doing, or its result) until
    // the station has seen it leave and says Waiting itself.
    const int value = static_cast<int>(code);
    if (IsStandaloneStation() && value == kResultWaiting && (boardUnderway || endedBoard.IsKnown())) {
        WriteLogLine(boardUnderway ? QStringLiteral("Waiting ignored: the board is being burnt")
                                   : QStringLiteral("Waiting ignored: the ended board is still in its place"));
        return;
    }
    BurnCtrl::SlotSetResult(code);
}

void BurnCtrlDfu::AbandonBoard()
{
    const DfuBoardIdentity board = engine->ClaimedBoard();
    boardUnderway = false;
    EndRun();
    if (board.IsKnown()) {
        ReleaseDfuSerial(board.serial, board.portPath);
    }
    WriteLogLine(QStringLiteral("the burn of board %1 was stopped before its result: the board is searched for again")
                     .arg(board.serial));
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
    if (HoldsLateLoaderBoard()) {
        return;
    }
    if (engine->claimedSerial != romComeback) {
        romComeback.clear();
    }
    StopStationPasses();
    BeginBoard();
    // Each failure from here on is the board's, which FailConnection ends.
    engine->OpenDfuCapableDevice();
}

void BurnCtrlDfu::BeginBoard()
{
    lateLoaderBoard = DfuBoardIdentity();  // another board, or that board in its ROM: burnt from the start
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
    endedBoard.romRelease = boardRomRelease;
    endedBoardAbsent.invalidate();
    endedBoardRebooting = lastFrameReboots;
    endedBoardAddress = engine->FirstDeviceAddress();
    endedBoardAwaitingLoader = false;
    endedBoardLoaderFrom = -1;
    HoldEndedDfuBoard(board.serial, board.portPath);
    holdingEndedBoard = true;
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
    if (endedBoardLoaderFrom >= 0) {
        // A board held on its way to its loader: the ROM it showed as it took the loader tells it put
        // back (or a twin), unless the line has seen a loader come back under that release.
        endedBoard.romRelease = RomReleaseTellingRomApart(endedBoardLoaderFrom);
    }
    const bool wasAway = endedBoardAbsent.isValid();
    quint32 seenAt = 0;
    const bool left = HasLeftItsPlace(endedBoard, endedBoardAbsent, AwayBoundMs(endedBoardRebooting), &seenAt);
    if (seenAt != 0) {
        endedBoardAwaitingLoader = false;  // back in its loader while it is held
    }
    if (seenAt != 0 && (wasAway || seenAt != endedBoardAddress)) {
        endedBoardRebooting = false;  // back from its last frame: an absence from now on is a leave
    }
    if (left) {
        WriteLogLine(QStringLiteral("board %1 has left its place").arg(endedBoard.serial));
        BoardLeft();
    }
}

int BurnCtrlDfu::AwayBoundMs(bool rebooting) const
{
    const int gone = DfuDelay::Of(timeouts, DfuDelay::kBoardGoneAfter);
    return rebooting ? qMax(gone, DfuDelay::Of(timeouts, DfuDelay::kSlowReenumeration)) : gone;
}

bool BurnCtrlDfu::HasLeftItsPlace(const DfuBoardIdentity& board, QElapsedTimer& absent, int awayMs, quint32* seenAt)
{
    switch (engine->CheckBoardPresence(board, seenAt)) {
    case DfuBoardPresence::Present:
        absent.invalidate();
        return false;
    case DfuBoardPresence::Absent:
        if (!absent.isValid()) {
            absent.start();
            return false;
        }
        return absent.elapsed() >= awayMs;
    case DfuBoardPresence::Replaced:
        break;
    }
    return true;
}

bool BurnCtrlDfu::UnderwayBoardHasLeft()
{
    const DfuBoardIdentity board = engine->ClaimedBoard();
    if (!IsStation() || !boardUnderway || !board.IsKnown() || !engine->HasContext()) {
        return false;
    }
    // The station waits for the board only where it sent it away itself (its loader starts, a lost
    // device after a reset): a slow hub's time. What it shows when it comes back tells a board put back.
    return HasLeftItsPlace(board, underwayAbsent, AwayBoundMs(true));
}

void BurnCtrlDfu::EndBoardThatLeft(bool mayComeBack)
{
    const DfuBoardIdentity board = engine->ClaimedBoard();
    const QString serial = board.serial;
    romComeback.clear();
    PrintLine(QStringLiteral("The board has left its place in the middle of its burn."));
    WriteLogLine(QStringLiteral("board %1 left its place in the middle of its burn").arg(serial));
    if (mayComeBack && IsStandaloneStation() && board.IsKnown()) {
        // A board slower than the bound comes back running the loader it was given: were it taken as a
        // new board, it would be sent away with the loader again, and fail again, for as long as it
        // stays. It is held as ended instead, as a slow board is after its last frame, and known by its
        // loader should it come back only after it counted as gone (HoldsLateLoaderBoard).
        const int loaderFrom = romRelease;
        HoldEndedBoard();
        // It has had a slow hub's time already: from here on it is gone after a re-enumeration's.
        endedBoardRebooting = false;
        endedBoardAwaitingLoader = loaderFrom >= 0;
        endedBoardLoaderFrom = loaderFrom;
        endedBoard.romRelease = RomReleaseTellingRomApart(loaderFrom);
        ReportFailure(FailureCode(kResultUsbFailed));
        AfterBoardEnded();
        return;
    }
    boardUnderway = false;
    ReportFailure(FailureCode(kResultUsbFailed));
    // Whatever is in its place now, the same board put back among them, is a board to burn from the
    // start: the claim of the one that left goes with it.
    if (board.IsKnown()) {
        ReleaseDfuSerial(board.serial, board.portPath);
    }
    BoardLeft();
}

void BurnCtrlDfu::BoardLeft()
{
    if (endedBoard.IsKnown()) {
        // Should the board come back, it is a board put in like any other, unless it comes back in the
        // loader it never came back from while it was held.
        ReleaseDfuSerial(endedBoard.serial, endedBoard.portPath);
    }
    const bool leftOnItsWayToItsLoader = endedBoardAwaitingLoader && endedBoard.romRelease >= 0;
    lateLoaderBoard = leftOnItsWayToItsLoader ? endedBoard : DfuBoardIdentity();
    ForgetEndedBoard();
    if (isSubCtrl) {
        // The station's serial stage takes its next board; the two-stage controller reports the leave.
        StopStationPasses();
        engine->Release();
        started = false;
        emit SignalSwitchCom();
        return;
    }
    if (EndParkedStation()) {
        return;
    }
    if (result != kResultWaiting) {
        ReportBoardLeft();  // a board held again after it had counted as gone left with Waiting shown
    }
    BeginConnection();
    StartStationPasses();
}

bool BurnCtrlDfu::HoldsLateLoaderBoard()
{
    const DfuBoardIdentity found = engine->ClaimedBoard();
    const DfuInterface* first = engine->First();
    if (!lateLoaderBoard.IsKnown() || first == nullptr || found.serial != lateLoaderBoard.serial
        || found.portPath != lateLoaderBoard.portPath || first->bcdDevice == lateLoaderBoard.romRelease) {
        return false;
    }
    // Its serial at its place, not in the ROM it showed as it took its loader: the board that failed
    // on its way to that loader, back in it at last. It has had its one result: it is held again,
    // without another, until it leaves.
    WriteLogLine(QStringLiteral("board %1 is back in its loader after its failure: it is held, not burnt again")
                     .arg(found.serial));
    endedBoard = lateLoaderBoard;
    lateLoaderBoard = DfuBoardIdentity();
    endedBoardAbsent.invalidate();
    endedBoardRebooting = false;
    endedBoardAwaitingLoader = false;
    endedBoardAddress = engine->FirstDeviceAddress();
    endedBoardLoaderFrom = -1;
    HoldEndedDfuBoard(endedBoard.serial, endedBoard.portPath);
    holdingEndedBoard = true;
    engine->Release();  // what the search found goes: the search after the board's leave starts empty
    return true;
}

bool BurnCtrlDfu::ParkEndedBoard()
{
    QMutexLocker lock(&parkLock);
    // Also between a board's result and the watch that follows it, and during the pause a failure's
    // reset makes (its stop request): the watch starts, or goes on, after them as always.
    if (!IsStandaloneStation() || !holdingEndedBoard || cancelFlag != 0) {
        return false;
    }
    parked = true;
    return true;
}

bool BurnCtrlDfu::ResumeParkedBoard()
{
    QMutexLocker lock(&parkLock);
    if (!parked.exchange(false)) {
        return false;
    }
    RunInWorker([this] { ResumeStage(); });  // the watch goes on, whatever paused it meanwhile
    return true;
}

bool BurnCtrlDfu::EndParkedStation()
{
    QMutexLocker lock(&parkLock);
    if (!parked.exchange(false)) {
        return false;
    }
    WriteLogLine(QStringLiteral("the held board has left while the station was stopped"));
    StopStationPasses();
    engine->Release();
    started = false;
    SetCancelFlag(1);  // as the disconnect it stood in for: only the next connect starts the station
    return true;
}

void BurnCtrlDfu::ForgetEndedBoard()
{
    holdingEndedBoard = false;
    if (endedBoard.IsKnown()) {
        ReleaseEndedDfuBoard(endedBoard.serial, endedBoard.portPath);
    }
    endedBoard = DfuBoardIdentity();
    endedBoardAbsent.invalidate();
    endedBoardRebooting = false;
    endedBoardAddress = 0;
    endedBoardAwaitingLoader = false;
    endedBoardLoaderFrom = -1;
}

}  // namespace BurnCtrlDfuClass
