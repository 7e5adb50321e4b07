// A station's line: each board is burnt once. The station opens its link when a board answers (an
// open that finds none is tried again: the search has no time-out), burns the board, and after its
// pass or failure watches it on the link its burn ran on (engine/library/endedboardwatch.h says when
// it opens afresh), asking the chip id as a presence probe, every probe gap, each ask waiting a short
// while. While the board answers, nothing is burnt and no result is reported; once the library reports
// no board (the chip stops answering, or the link does not open in time), the station shows Waiting
// and searches for the next board. Every step runs on the worker from a single-shot worker timer, so a
// reset or a Stop is handled between two probes.
#include "controllers/mcu/burnctrlmcu.h"

#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcudelays.h"
#include "platform/burnlibbound.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>

namespace EmbervoxSpace {

namespace {
constexpr qint64 kProbeLength = 16;  // bytes the probe reads back
}  // namespace

bool BurnCtrlMcu::StationStopped() const
{
    return CancelRequested() || stopRequested;
}

int BurnCtrlMcu::StationDelay(const char* name, int defaultMs) const
{
    return timeouts.FamilyDelay(QString::fromLatin1(name), defaultMs);
}

void BurnCtrlMcu::ScheduleStationStep(int ms, void (BurnCtrlMcu::*step)())
{
    StartWorkerTimer(stationTimer, ms, false, [this, step] {
        DeleteWorkerTimer(stationTimer);
        (this->*step)();
    });
}

void BurnCtrlMcu::StartStation()
{
    DeleteWorkerTimer(stationTimer);
    heldNotice.Reset();
    CloseDevice(false);
    SetResult(kResultWaiting);
    SearchBoard();
}

void BurnCtrlMcu::SearchBoard()
{
    if (StationStopped()) {
        return;
    }
    const platform::BurnHandle handle = OpenLink();
    if (handle == nullptr) {
        if (!StationStopped()) {
            if (!portRefusal.isEmpty()) {
                // Another run holds the port: the station waits for it, saying so once.
                if (!portRefusalShown) {
                    portRefusalShown = true;
                    emit SignalInsertPlainText(portRefusal);
                }
            } else if (device.LinkHeld() ||
                       (mcuConnectType == kUart && platform::BurnPortHeld(mcuTransferSettings.comName))) {
                heldNotice.Show(*this, mcuTransferSettings.comName);
            } else {
                heldNotice.Clear(*this);
            }
            // No board is no failure: the station keeps looking without a result.
            ScheduleStationStep(StationDelay(McuDelay::kStationSearchRetry.name, McuDelay::kStationSearchRetry.defaultMs),
                                &BurnCtrlMcu::SearchBoard);
        }
        return;
    }
    heldNotice.Reset();  // the board's burn shows its own words from here
    portRefusalShown = false;
    AttachDevice(handle);
    platform::BurnLibrary().SetHandshakeTimeout(
        handle, StationDelay(McuDelay::kBoardHandshake.name, McuDelay::kBoardHandshake.defaultMs));
    BeginMcuBurnRecord();  // the board's record starts when it answers, not when the search began
    SetResult(kResultDoing);
    connected = true;
    emit SignalSetConnectStatus(true);
    stationBurn = true;
    stationBurnHung = false;
    stationBoardSwapped = false;
    probeWritten = QByteArray();
    probeBlankOnly = false;
    bool passed = false;
    if (!CheckConnectedChip()) {
        if (!HoldsBackFailure()) {
            emit SignalBurnFileFailed();
        }
    } else {
        StartBurn();  // ends with the board's one final result
        passed = result == kResultPass;
    }
    const bool hung = stationBurnHung || device.GivenUp();
    stationBurn = false;
    if (hung || stationBoardSwapped) {
        // Nothing more goes through the device a call was given up on; a board that took the burnt
        // one's place answers the kept link as if it were that one.
        CloseDevice(false);
    }
    AwaitBoardLeaving(hung ? EndedBoardWatch::Ending::Hung
                           : passed ? EndedBoardWatch::Ending::Passed : EndedBoardWatch::Ending::Failed,
                      [this] {
                          SetResult(kResultFail);
                          emit SignalBurnFileFailed();
                      });
}

int BurnCtrlMcu::ProbeWaitMs() const
{
    return StationDelay(McuDelay::kProbeAnswer.name, McuDelay::kProbeAnswer.defaultMs);
}

void BurnCtrlMcu::AwaitBoardLeaving(EndedBoardWatch::Ending ending, std::function<void()> showEnd)
{
    // Only the failure of a board whose call was given up is still to show.
    watch.Begin(ending, ending == EndedBoardWatch::Ending::Hung ? std::move(showEnd) : nullptr,
                QDeadlineTimer::current(Qt::PreciseTimer).deadline());
    if (StationStopped()) {
        watch.Forget();
        return;
    }
    if (Device() != nullptr) {
        // The link the burn ran on asks the board with the probe's short wait from now on.
        platform::BurnLibrary().SetHandshakeTimeout(Device(), ProbeWaitMs());
    }
    // From the timer, not from here: the board's handler returns first, so boards never nest.
    ScheduleStationStep(0, &BurnCtrlMcu::ProbeBoard);
}

void BurnCtrlMcu::ProbeBoard()
{
    if (StationStopped()) {
        watch.Forget();
        return;
    }
    if (Device() == nullptr && device.LinkHeld()) {
        // The library has not let go of the link after the call given up on: the ended board may well
        // be there, and nothing can be told until it does.
        if (watch.LibraryHolds(QDeadlineTimer::current(Qt::PreciseTimer).deadline(),
                               StationDelay(McuDelay::kHoldGrace.name, McuDelay::kHoldGrace.defaultMs))) {
            heldNotice.Show(*this, mcuTransferSettings.comName);
        }
        ScheduleStationStep(StationDelay(McuDelay::kStationSearchRetry.name, McuDelay::kStationSearchRetry.defaultMs),
                            &BurnCtrlMcu::ProbeBoard);
        return;
    }
    // While the library held the link, the failed board may have been swapped, as an operator does once
    // its failure shows: the next board's chip answers as the ended one's, and only what its burn wrote
    // could tell them apart.
    const bool unseenSwap = watch.HeldPastEnd() && !WroteProbeArea();
    if (!unseenSwap && BoardAnswersProbe()) {
        heldNotice.Clear(*this);
        watch.Answered();
        ScheduleStationStep(StationDelay(McuDelay::kProbeGap.name, McuDelay::kProbeGap.defaultMs),
                            &BurnCtrlMcu::ProbeBoard);
        return;
    }
    const bool reopen = !unseenSwap && watch.SilenceNeedsAFreshLink(Device() != nullptr);
    CloseDevice(false);
    if (StationStopped()) {
        watch.Forget();
        return;  // the probe was cut by a Stop, not by the board going
    }
    if (reopen) {
        // The board stopped answering in its burn: whether it is still there, a fresh link tells.
        ScheduleStationStep(0, &BurnCtrlMcu::ProbeBoard);
        return;
    }
    watch.ShowEnd();
    ReportBoardLeft();
    SearchBoard();
}

bool BurnCtrlMcu::BoardAnswersProbe()
{
    const int waitMs = ProbeWaitMs();
    const bool freshLink = Device() == nullptr;
    if (freshLink) {
        // Short unless any board that answers can only be the ended one: a board that answers an open
        // that waited longer might be the next board, put in meanwhile, and would never be burnt.
        const int openWaitMs = watch.FreshLinkWaitMs(WroteProbeArea(), waitMs,
                                                     StationDelay(McuDelay::kFirstAnswer.name, McuDelay::kFirstAnswer.defaultMs));
        probeOpenDeadlineMs = QDeadlineTimer::current(Qt::PreciseTimer).deadline() + openWaitMs;
        const platform::BurnHandle handle = OpenLink();
        probeOpenDeadlineMs = 0;
        if (handle == nullptr) {
            return false;
        }
        AttachDevice(handle);
        platform::BurnLibrary().SetHandshakeTimeout(handle, waitMs);
    }
    // A fresh board answers the chip id as the ended one did, on a link opened afresh and on the kept
    // one alike (put in quicker than a probe): the ended board reads what its burn wrote.
    return ChipAnswers(waitMs) && (!WroteProbeArea() || ReadsAsTheEndedBoard());
}

bool BurnCtrlMcu::ChipAnswers(int waitMs)
{
    if (ConnectTypeIsDebugger()) {
        // The debugger reads the chip id from memory; the SendCmd commands are the boot ROM's.
        return ProbeRead(chipIdAddrInfo.chipIdAddress, qMax<uint32_t>(chipIdAddrInfo.chipIdSize, 1), nullptr);
    }
    const QByteArray command = mcu::ReadChipIdCommand();
    uint8_t reply[mcu::kChipIdReplyLength] = {};
    return platform::BurnLibrary().SendCmd(Device(), reinterpret_cast<const uint8_t*>(command.constData()),
                                           command.size(), reply, mcu::kChipIdReplyLength, waitMs) != 0;
}

bool BurnCtrlMcu::PauseInTurn(int ms)
{
    if (!stationBurn || Device() == nullptr) {
        return PauseMs(ms);
    }
    // Between two calls of a board's burn nothing talks to the board: taken out and a fresh one put in
    // meanwhile, the next call would go to the fresh board and the board that left would pass. So a
    // station asks its board through the pause, as it watches an ended one, and ends the turn once it
    // has gone (the fresh board is then a new board, burnt from the start). A board swapped quicker than
    // a probe's wait answers the chip id as the one that left, so as the pause ends (before the turn
    // goes on, to the run command or the pass), the board in place must also hold what this turn wrote.
    const QDeadlineTimer deadline(qMax(ms, 0));
    const int gapMs = StationDelay(McuDelay::kProbeGap.name, McuDelay::kProbeGap.defaultMs);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        const bool answers = ChipAnswers(ProbeWaitMs());
        stationBoardSwapped = answers && left <= 0 && WroteProbeArea() && !ReadsAsTheEndedBoard();
        if (!answers || stationBoardSwapped) {
            if (!CancelRequested()) {
                Log(tr("The board has left its place in the middle of its burn.\n"), Qt::red);
            }
            return false;
        }
        if (left <= 0) {
            return true;
        }
        if (!PauseMs(static_cast<int>(qMin<qint64>(left, gapMs)))) {
            return false;
        }
    }
}

bool BurnCtrlMcu::ProbeRead(uint32_t address, uint32_t length, QByteArray* bytes)
{
    const QString path = ScratchFile(QStringLiteral("probe.bin"));
    QByteArray libPath;
    bool read = LibraryPath(path, libPath) &&
                platform::BurnLibrary().UploadFile(Device(), address, length, libPath.constData()) != 0;
    if (read && bytes != nullptr) {
        QFile file(path);
        read = file.open(QIODevice::ReadOnly);
        *bytes = file.readAll();
    }
    QFile::remove(path);
    return read;
}

void BurnCtrlMcu::NoteProbeBytes(const Image& image, qint64 written)
{
    QFile file(image.path);
    if (written <= 0 || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const qint64 length = qMin(written, image.length);
    qint64 offset = 0;
    for (; offset < length; offset += kProbeLength) {
        const QByteArray piece = file.read(qMin(kProbeLength, length - offset));
        if (piece.isEmpty()) {
            break;
        }
        if (piece.count('\xFF') != piece.size()) {
            probeAddress = image.address + static_cast<uint32_t>(offset);
            probeWritten = piece;
            probeBlankOnly = false;
            return;
        }
    }
    if (probeWritten.isNull() && offset > 0) {
        // Blank so far: the whole range written, until an image that holds more is written.
        probeAddress = image.address;
        probeWritten = QByteArray(static_cast<int>(qMin<qint64>(offset, length)), '\xFF');
        probeBlankOnly = true;
    }
}

bool BurnCtrlMcu::ReadsAsTheEndedBoard()
{
    // A board that cannot be read there (a fresh one shipped protected) is not the one the burn wrote.
    QByteArray bytes;
    return ProbeRead(probeAddress, static_cast<uint32_t>(probeWritten.size()), &bytes) && bytes == probeWritten;
}

}  // namespace EmbervoxSpace
