#include "multiburn/batchcounter.h"

#include <algorithm>
#include <utility>

namespace BurnDlg {

void BatchCounter::OnResult(int station, unsigned int value)
{
    if (station < 0 || station >= stations.Count()) {
        return;
    }
    if (stationSlots.size() < stations.Count()) {
        stationSlots.resize(stations.Count());  // no slot moves while a notification is being counted
    }
    if (independent && dfuFamily) {
        stations.ClearDfuDeviceClaims();
    }
    // Controllers emit the signed code as an unsigned number (-3 arrives as 4294967293). A station
    // may answer a mark from inside the call that asks for it: that notification is counted at once,
    // and the outer one settles the batch afterwards.
    ++depth;
    Handle(station, static_cast<int>(value));
    if (depth == 1) {
        Settle();
    }
    --depth;
}

bool BatchCounter::IsEmptyCode(int code) const
{
    return code == kWaiting || code == kNotStarted || (dfuFamily && code == kNoDevice);
}

void BatchCounter::Handle(int station, int code)
{
    Slot& slot = stationSlots[station];
    using Board = Slot::Board;
    const Board before = slot.board;
    if (!independent && code == kNotStarted && before == Board::Empty) {
        // The answer to a mark: the place is empty, and the station says so as its failure.
        slot.lastCode = code;
        if (slot.markPending) {
            CountMark(slot);
        }
        return;
    }
    slot.lastCode = code;
    // A USB station's "no device" is its board's failure while it burns it, and no board otherwise: it
    // searches for its device (whatever it holds stays as it was).
    const bool searching = dfuFamily && code == kNoDevice && before != Board::Burning;
    if (searching || (code == kWaiting && before == Board::Empty)) {
        // No board, told again. A mark asked from another code than the one the controller holds now
        // was turned down: it is asked again from this one.
        if (before == Board::Empty && slot.markPending && slot.markFrom != code) {
            AskMark(station);
        }
        return;
    }
    Board now = Board::Ended;
    if (code == kDoing) {
        now = Board::Burning;
    } else if (code == kWaiting) {
        now = Board::Empty;
    }
    if (now == before) {
        return;  // the same board told again: a start while it burns, a result after its result
    }
    slot.board = now;
    CountTotals(code);
    switch (now) {
    case Board::Empty: OnLeft(slot); break;
    case Board::Burning: OnBegun(slot); break;
    case Board::Ended: OnEnded(slot, code, before); break;
    case Board::Unknown: break;
    }
}

bool BatchCounter::IsFailure(int code)
{
    return code != kPass && code != kDoing && code != kWaiting;
}

void BatchCounter::CountTotals(int code)
{
    if (code == kPass) {
        ++totalCount;
        ++successCount;
    } else if (IsFailure(code)) {
        ++totalCount;
        ++failCount;
    }
}

// The board has left: the station is ready for the next one. What its board did in the batch stays.
// A board of the batch before that leaves may be the last thing a batch waited for; its place is given
// a swap's time before the batch ends without it (CheckEmptyPlace).
void BatchCounter::OnLeft(Slot& slot)
{
    const bool endedAHold = slot.stale;
    slot.stale = false;
    slot.ready = true;
    if (endedAHold && !independent) {
        slot.leaveTicket = ++leaveTickets;
        stations.ScheduleEmptyPlaceCheck(kEmptyPlaceGraceMs, generation, slot.leaveTicket);
    }
}

void BatchCounter::CheckEmptyPlace(unsigned int scheduledIn, unsigned int ticket)
{
    if (scheduledIn != generation || ticket != leaveTickets) {
        return;  // another session, or another hold has ended since: its own pause decides
    }
    const auto left = std::find_if(stationSlots.cbegin(), stationSlots.cend(),
                                   [ticket](const Slot& s) { return s.leaveTicket == ticket; });
    if (left == stationSlots.cend() || left->board != Slot::Board::Empty || left->outcome != Slot::Outcome::None) {
        return;  // a board came in its place meanwhile
    }
    ++depth;
    endCheckDue = true;
    Settle();
    --depth;
}

// A board put in belongs to the batch under way, in place of what the station had in it.
void BatchCounter::OnBegun(Slot& slot)
{
    slot.stale = false;
    slot.ready = true;
    slot.markPending = false;
    slot.started = true;
    slot.outcome = Slot::Outcome::None;
    ending = false;
    if (independent) {
        return;  // stations that count on their own have no batch clock
    }
    if (!batchBegun) {
        batchBegun = true;
        StartClock();
    } else if (!clockRunning) {
        StartClock();
    }
}

void BatchCounter::OnEnded(Slot& slot, int code, Slot::Board before)
{
    if (!independent && before == Slot::Board::Unknown) {
        // Its first word since "Connect all" is a result: it holds a board it ended before.
        slot.stale = true;
        return;
    }
    slot.markPending = false;
    slot.outcome = code == kPass ? Slot::Outcome::Pass : Slot::Outcome::Fail;
    ++batchResults;
    lastResultPassed = code == kPass;
    endCheckDue = true;
}

void BatchCounter::Settle()
{
    if (!independent && !gateOpen && ReadyCount() >= stationCount) {
        OpenGate();
    }
    while (std::exchange(endCheckDue, false)) {
        if (independent) {
            EndIndependentBatch();
        } else {
            EndCheck();
        }
    }
    TryComplete();
    StopClockWhenIdle();
}

void BatchCounter::OpenGate()
{
    gateOpen = true;
    for (int i = 0; i < stations.Count(); ++i) {
        if (dfuFamily) {
            stations.ShowResult(i);
        } else {
            stations.ShowResultIfStarted(i);
        }
    }
}

bool BatchCounter::NeedsMark(const Slot& slot) const
{
    return slot.board == Slot::Board::Empty && slot.outcome == Slot::Outcome::None && !slot.markPending;
}

// No board burns, none of an earlier batch is in place, and a board of this batch has its result.
bool BatchCounter::MayEnd() const
{
    if (!gateOpen || stationCount == 0) {
        return false;
    }
    bool boardEnded = false;
    for (const Slot& slot : stationSlots) {
        if (slot.board == Slot::Board::Burning || slot.stale) {
            return false;
        }
        boardEnded = boardEnded || slot.outcome == Slot::Outcome::Pass || slot.outcome == Slot::Outcome::Fail;
    }
    return boardEnded;
}

// A board's result may end the batch: the stations that stand empty are marked as never started, and
// the batch ends once each has answered.
void BatchCounter::EndCheck()
{
    if (!MayEnd()) {
        return;
    }
    ending = true;
    StopClock();  // no board burns
    const bool marks = std::any_of(stationSlots.cbegin(), stationSlots.cend(), [this](const Slot& s) { return NeedsMark(s); });
    UsbEnd end = UsbEnd::None;
    if (dfuFamily) {
        if (!marks) {
            end = UsbEnd::Complete;
        } else if (batchResults > 1) {
            end = UsbEnd::Final;
        } else {
            end = lastResultPassed ? UsbEnd::Pass : UsbEnd::Failure;
        }
    }
    usbEnd = end;
    UsbWalk(end);
}

// Each station once, in order: a held USB result is released (except in the final end, whose second
// pass comes once the batch has ended), a station that stands empty is marked.
void BatchCounter::UsbWalk(UsbEnd end)
{
    bool held = false;
    for (int i = 0; i < stationSlots.size() && i < stations.Count(); ++i) {
        if (end != UsbEnd::None && end != UsbEnd::Final && ReleaseHeld(i)) {
            held = true;
        } else if (NeedsMark(stationSlots[i])) {
            AskMark(i);
        }
    }
    switch (end) {
    case UsbEnd::Pass: AfterUsbWalk(held, "HandleFsmDoingSub flag is true"); break;
    case UsbEnd::Failure: AfterUsbWalk(held, "HandleFsmDoingFail flag is true"); break;
    case UsbEnd::Complete: AfterUsbWalk(held, "HandleFsmDoingForUSBFinish flag is true"); break;
    case UsbEnd::Final:
    case UsbEnd::None: break;
    }
}

// Asked from the empty place's code the station's controller holds (as its last word says): only a
// controller that still holds it takes the mark, and one whose board has begun meanwhile says so.
void BatchCounter::AskMark(int station)
{
    Slot& slot = stationSlots[station];
    const int from = IsEmptyCode(slot.lastCode) ? slot.lastCode : kWaiting;
    slot.markPending = true;
    slot.markFrom = from;
    const bool asked = dfuFamily ? stations.SetResultFromAToB(station, from, kNotStarted)
                                 : stations.SetResultFromAToBIfStarted(station, from, kNotStarted);
    if (!asked && slot.markPending) {
        // A station that is not running cannot answer: it is counted as marked at once.
        CountMark(slot);
    }
}

void BatchCounter::CountMark(Slot& slot)
{
    slot.markPending = false;
    slot.outcome = Slot::Outcome::NotStarted;
    ++totalCount;
    ++failCount;
}

void BatchCounter::RetryMarks(unsigned int scheduledIn)
{
    if (scheduledIn != generation) {
        return;
    }
    retryScheduled = false;
    ++depth;
    for (int i = 0; i < stationSlots.size() && i < stations.Count(); ++i) {
        Slot& slot = stationSlots[i];
        const int holds = stations.GetResult(i);
        // A controller that holds a board's code has told it, or is about to: that word settles it.
        if (slot.markPending && holds != kNotStarted && IsEmptyCode(holds)) {
            slot.lastCode = holds;
            AskMark(i);
        }
    }
    Settle();
    --depth;
}

void BatchCounter::TryComplete()
{
    if (!ending) {
        return;
    }
    for (int i = 0; i < stationSlots.size() && i < stations.Count(); ++i) {
        if (NeedsMark(stationSlots[i])) {
            // It stood empty as the batch ended (its board of an earlier batch left meanwhile).
            AskMark(i);
        }
    }
    const bool waiting = std::any_of(stationSlots.cbegin(), stationSlots.cend(), [](const Slot& s) { return s.markPending; });
    if (!waiting) {
        Complete();
    } else if (!retryScheduled) {
        retryScheduled = true;
        stations.ScheduleMarkRetry(kMarkRetryMs, generation);
    }
}

// The batch's word, and the next batch begins: the boards in place now have had their command.
void BatchCounter::Complete()
{
    // Every station that takes part: in batches each connected one (it has said it waits), on their
    // own each that has ended a board in the batch.
    bool passed = true;
    for (const Slot& slot : stationSlots) {
        const bool takesPart = independent ? slot.outcome != Slot::Outcome::None : slot.board != Slot::Board::Unknown;
        if (takesPart) {
            passed = passed && slot.outcome == Slot::Outcome::Pass;
        }
    }
    endedBatches.append(passed);
    if (usbEnd == UsbEnd::Final) {
        stations.ScheduleUsbFinalEnd(kUsbFinalWaitMs, generation);
    }
    for (Slot& slot : stationSlots) {
        slot.stale = slot.board == Slot::Board::Ended;
        slot.started = false;
        slot.outcome = Slot::Outcome::None;
        slot.markPending = false;
    }
    batchBegun = false;
    batchResults = 0;
    ending = false;
    usbEnd = UsbEnd::None;
    StopClock();
}

// Stations that count on their own: the batch ends once every connected station has ended a board in
// it and none burns; no station is marked.
void BatchCounter::EndIndependentBatch()
{
    if (stationCount == 0) {
        return;
    }
    unsigned int ended = 0;
    for (const Slot& slot : stationSlots) {
        if (slot.board == Slot::Board::Burning) {
            return;
        }
        ended += slot.outcome != Slot::Outcome::None ? 1U : 0U;
    }
    if (ended >= stationCount) {
        ending = true;
        Complete();
    }
}

void BatchCounter::ContinueUsbFinalEnd(unsigned int scheduledIn)
{
    if (scheduledIn != generation) {
        return;
    }
    bool held = false;
    for (int i = 0; i < stationSlots.size() && i < stations.Count(); ++i) {
        held = ReleaseHeld(i) || held;
    }
    AfterUsbWalk(held, "HandleFsmFinalForUSB flag is true");
}

bool BatchCounter::ReleaseHeld(int station)
{
    if (stations.GetResult(station) != kHeld) {
        return false;
    }
    stations.SetResultFromAToB(station, kHeld, kNoDevice);
    return true;
}

void BatchCounter::AfterUsbWalk(bool held, const char* heldMessage)
{
    if (held) {
        stations.Debug(QString::fromLatin1(heldMessage));
    } else {
        stations.ClearDfuDeviceClaims();
    }
}

void BatchCounter::ReportDone()
{
    if (!endedBatches.isEmpty()) {
        endedBatches.removeFirst();
    }
}

void BatchCounter::Reset()
{
    totalCount = 0;
    successCount = 0;
    failCount = 0;
    clockRunning = false;
    gateOpen = false;
    batchBegun = false;
    batchResults = 0;
    lastResultPassed = false;
    ending = false;
    usbEnd = UsbEnd::None;
    endCheckDue = false;
    retryScheduled = false;
    leaveTickets = 0;
    stationSlots.clear();
    endedBatches.clear();
    ++generation;
}

BatchCounter::State BatchCounter::GetState() const
{
    if (independent || !gateOpen) {
        return WaitReady;
    }
    if (AnyStationBurning()) {
        return Doing;
    }
    return batchResults > 0 || ending ? Final : Start;
}

unsigned int BatchCounter::ReadyCount() const
{
    return static_cast<unsigned int>(
        std::count_if(stationSlots.cbegin(), stationSlots.cend(), [](const Slot& s) { return s.ready; }));
}

unsigned int BatchCounter::StartedCount() const
{
    return static_cast<unsigned int>(
        std::count_if(stationSlots.cbegin(), stationSlots.cend(), [](const Slot& s) { return s.started; }));
}

unsigned int BatchCounter::BatchPassCount() const
{
    return static_cast<unsigned int>(std::count_if(stationSlots.cbegin(), stationSlots.cend(),
                                                   [](const Slot& s) { return s.outcome == Slot::Outcome::Pass; }));
}

unsigned int BatchCounter::BatchFailCount() const
{
    return static_cast<unsigned int>(std::count_if(stationSlots.cbegin(), stationSlots.cend(), [](const Slot& s) {
        return s.outcome == Slot::Outcome::Fail || s.outcome == Slot::Outcome::NotStarted;
    }));
}

bool BatchCounter::AnyStationBurning() const
{
    return std::any_of(stationSlots.cbegin(), stationSlots.cend(),
                       [](const Slot& s) { return s.board == Slot::Board::Burning; });
}

void BatchCounter::StartClock()
{
    clockRunning = true;
    stations.StartClock();
}

void BatchCounter::StopClock()
{
    if (clockRunning) {
        clockRunning = false;
        stations.StopClock();
    }
}

// The batch clock times boards being burnt: once no station burns, it stops.
void BatchCounter::StopClockWhenIdle()
{
    if (clockRunning && !AnyStationBurning()) {
        StopClock();
    }
}

QString BatchCounter::PassRateText() const
{
    return totalCount == 0 ? QString() : PassRateText(successCount, totalCount);
}

QString BatchCounter::PassRateText(unsigned int passes, unsigned int total)
{
    const float rate = static_cast<float>(passes) / static_cast<float>(total) * 100.0F;
    return QString::number(static_cast<double>(rate), 'g', 6) + QLatin1Char('%');
}

}  // namespace BurnDlg
