#include "multiburn/batchcounter.h"

#include <utility>

namespace BurnDlg {

void BatchCounter::OnResult(int station, unsigned int value)
{
    if (station < 0 || station >= stations.Count()) {
        return;
    }
    // Controllers emit the signed code as an unsigned number (-3 arrives as 4294967293).
    const int code = static_cast<int>(value);
    if (stationSlots.size() < stations.Count()) {
        stationSlots.resize(stations.Count());  // no slot moves while a notification is being counted
    }
    // A notification may arrive while another is being counted (a station reports its mark at once):
    // the outer one goes on as of its own arrival afterwards.
    const quint64 outer = counting;
    counting = ++arrivals;
    Slot& slot = SlotOf(station);
    const Seen seen = Track(slot, code);
    if (slot.marked && code == kNotStarted) {
        // The mark's report belongs to the batch end that marked the station: a station whose place
        // became empty after that end is not marked for it.
        counting = slot.markedAt;
    }
    if (independent && dfuFamily) {
        stations.ClearDfuDeviceClaims();
    }
    if (seen == Seen::New) {
        CountTotals(code);
        Dispatch(station, code);
        StopClockWhenIdle();
    } else if (seen == Seen::Neutral && !independent && state == WaitReady && readyCount >= stationCount) {
        StartBatch();
    }
    counting = outer;
}

// A start while the station burns, a leave while it is empty and a result after its board's result
// are the same board told again: they count nothing. A USB station's "no device" is its board's
// failure while it burns that board, and no result at all otherwise (it searches for its device).
BatchCounter::Seen BatchCounter::Track(Slot& slot, int code)
{
    using Board = Slot::Board;
    if (dfuFamily && code == kNoDevice && slot.board != Board::Burning) {
        return Seen::Neutral;
    }
    Board now = Board::Ended;
    if (code == kDoing) {
        now = Board::Burning;
    } else if (code == kWaiting) {
        now = Board::Empty;
    }
    if (slot.board == now) {
        return Seen::Repeat;
    }
    slot.board = now;
    if (now == Board::Empty) {
        slot.emptySince = counting;
    }
    return Seen::New;
}

bool BatchCounter::IsFailure(int code) const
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

BatchCounter::Slot& BatchCounter::SlotOf(int station)
{
    if (stationSlots.size() <= station) {
        stationSlots.resize(station + 1);
    }
    return stationSlots[station];
}

void BatchCounter::Dispatch(int station, int code)
{
    Slot& slot = SlotOf(station);
    if (independent) {
        OnIndependentResult(slot, code);
        return;
    }
    if (state == WaitReady) {
        OnWaitReady(slot, code);
        return;
    }
    // The station has had its board's result in this batch: what it says of its next board belongs
    // to the next batch (its leave still counts here, as the return of a passed station).
    const bool hasResult = slot.outcome != Slot::Outcome::None;
    if (!slot.ahead.isEmpty() || (hasResult && code != kWaiting)) {
        slot.ahead.append(Ahead{code, counting});
        return;
    }
    if (code == kDoing) {
        OnStart(slot);
    } else if (code == kWaiting) {
        OnReturn(slot);
    } else {
        OnFinalResult(slot, code);
    }
}

void BatchCounter::OnIndependentResult(Slot& slot, int code)
{
    if (code != kPass && !IsFailure(code)) {
        return;
    }
    if (slot.outcome != Slot::Outcome::None) {
        slot.ahead.append(Ahead{code, counting});
        return;
    }
    if (code == kPass) {
        slot.outcome = Slot::Outcome::Pass;
        ++batchPassCount;
    } else {
        slot.outcome = Slot::Outcome::Fail;
        ++batchFailCount;
    }
}

void BatchCounter::OnWaitReady(Slot& slot, int code)
{
    if (code == kWaiting && !slot.ready) {
        slot.ready = true;
        ++readyCount;
    }
    if (readyCount >= stationCount) {
        StartBatch();
    }
}

void BatchCounter::OnStart(Slot& slot)
{
    if (!slot.ready) {  // a station that starts a board was ready for it
        slot.ready = true;
        ++readyCount;
    }
    if (!slot.started) {
        slot.started = true;
        ++startedCount;
    }
    if (state == Start || state == Final) {
        state = Doing;
        StartClock();
    } else if (!clockRunning) {
        StartClock();
    }
}

void BatchCounter::OnReturn(Slot& slot)
{
    if (slot.outcome == Slot::Outcome::None) {
        if (!slot.ready) {
            slot.ready = true;
            ++readyCount;
        }
        return;
    }
    if (slot.outcome == Slot::Outcome::Pass && !slot.returned) {
        slot.returned = true;
        ++returnedCount;
    }
    // Every station that passed is back and the results cover every station that was ready (a batch
    // in which every station failed goes on once the first of its boards has left).
    if (state == Final && returnedCount == batchPassCount && returnedCount + batchFailCount >= readyCount) {
        StartNextBatch();
    }
}

void BatchCounter::OnFinalResult(Slot& slot, int code)
{
    if (state == Start) {
        // A result before any burn of this batch started belongs to no batch (the totals have it).
        return;
    }
    const bool pass = code == kPass;
    if (pass) {
        slot.outcome = Slot::Outcome::Pass;
        ++batchPassCount;
    } else {
        slot.outcome = Slot::Outcome::Fail;
        ++batchFailCount;
    }
    const bool fromDoing = state == Doing;
    state = Final;
    EndCheck(fromDoing ? (pass ? Check::Pass : Check::Fail) : Check::Final);
}

void BatchCounter::StartBatch()
{
    state = Start;
    for (int i = 0; i < stations.Count(); ++i) {
        if (dfuFamily) {
            stations.ShowResult(i);
        } else {
            stations.ShowResultIfStarted(i);
        }
    }
}

void BatchCounter::ClearBatchFlags(bool keepReady)
{
    reportPassedOver = false;
    startedCount = 0;
    batchPassCount = 0;
    batchFailCount = 0;
    returnedCount = 0;
    if (!keepReady) {
        readyCount = 0;
    }
    for (int i = 0; i < stationSlots.size(); ++i) {
        Slot& slot = stationSlots[i];
        slot.started = false;
        slot.returned = false;
        slot.outcome = Slot::Outcome::None;
        if (!keepReady) {
            // An empty station is ready for the new batch at once; one whose board is still in place
            // becomes ready when that board has left.
            slot.ready = slot.board == Slot::Board::Empty;
            readyCount += slot.ready ? 1U : 0U;
        }
    }
}

// Each held notification is counted as of its arrival: a batch it ends marks only the stations that
// were empty already when it arrived.
void BatchCounter::ReplayAhead()
{
    const quint64 now = counting;
    for (int i = 0; i < stationSlots.size(); ++i) {
        const QVector<Ahead> ahead = std::exchange(stationSlots[i].ahead, {});
        for (const Ahead& held : ahead) {
            counting = held.arrival;
            Dispatch(i, held.code);
        }
    }
    counting = now;
}

// Stations whose board is still in place are not forced to Waiting: they report it themselves once
// their board has left, and a station forced to Waiting with its board in place would be marked as
// never started. Only stations this counter marked "never started" that are still empty are re-armed:
// one that has had a board since its mark (its notifications wait for this batch) holds that board.
void BatchCounter::StartNextBatch()
{
    state = Start;
    ClearBatchFlags(false);
    for (int i = 0; i < stations.Count(); ++i) {
        const int previous = stations.GetResult(i);
        const bool showAgain = previous >= -15 && previous <= 0;
        Slot& slot = SlotOf(i);
        // Whatever a station reports after its mark but Waiting is held for this batch: a new board.
        const bool emptySinceMark = slot.ahead.isEmpty();
        if (std::exchange(slot.marked, false) && emptySinceMark) {
            if (dfuFamily) {
                stations.SetResult(i, kWaiting);
            } else {
                stations.SetResultIfStarted(i, kWaiting);
            }
        }
        if (showAgain) {
            if (dfuFamily) {
                stations.ShowResult(i);
            } else {
                stations.ShowResultIfStarted(i);
            }
        }
    }
    ReplayAhead();
}

// S < R: some ready stations never started; S <= P + F: every started station has finished.
void BatchCounter::EndCheck(Check check)
{
    const unsigned int finished = batchPassCount + batchFailCount;
    const bool someNeverStarted = startedCount < readyCount;
    const bool allStartedFinished = startedCount <= finished;
    if (check == Check::Fail) {
        if (someNeverStarted && batchPassCount > 0 && allStartedFinished) {
            StopClock();
            if (dfuFamily) {
                UsbFailureEnd();
            } else {
                MarkWaitingAsNotStarted();
            }
        }
        return;
    }
    if (someNeverStarted && batchPassCount > 0) {
        if (allStartedFinished) {
            StopClock();
            if (!dfuFamily) {
                MarkWaitingAsNotStarted();
            } else if (check == Check::Pass) {
                UsbPassEnd();
            } else {
                UsbFinalEnd();
            }
        }
        return;
    }
    if (allStartedFinished) {
        StopClock();
        if (dfuFamily) {
            UsbCompleteEnd();
        }
    }
}

bool BatchCounter::MayMark(int station) const
{
    if (station >= stationSlots.size()) {
        return true;
    }
    const Slot& slot = stationSlots.at(station);
    switch (slot.board) {
    case Slot::Board::Burning:
    case Slot::Board::Ended:
        // Its board is in place (a USB station's "no device" 74 is then its board's failure).
        return false;
    case Slot::Board::Empty:
        // A station that was holding its board when the result being counted arrived (its board left
        // since) was no empty station then.
        if (slot.emptySince > counting) {
            return false;
        }
        break;
    case Slot::Board::Unknown:
        break;
    }
    return !slot.started && slot.outcome == Slot::Outcome::None && slot.ahead.isEmpty();
}

void BatchCounter::Mark(int station, int from, bool ifStarted)
{
    if (!MayMark(station)) {
        return;
    }
    // Only a station that really holds `from` takes the mark; it then reports the mark, which the
    // Final state counts as its failure.
    if (stations.GetResult(station) == from) {
        SlotOf(station).marked = true;
        SlotOf(station).markedAt = counting;
    }
    if (ifStarted) {
        stations.SetResultFromAToBIfStarted(station, from, kNotStarted);
    } else {
        stations.SetResultFromAToB(station, from, kNotStarted);
    }
}

// The stations still waiting report the code as a failure, which the Final state counts; a station
// that started, passed or failed in this batch is left alone, even when it waits for its next board.
void BatchCounter::MarkWaitingAsNotStarted()
{
    for (int i = 0; i < stations.Count(); ++i) {
        Mark(i, kWaiting, true);
    }
}

bool BatchCounter::ReleaseHeld(int station)
{
    if (stations.GetResult(station) != kHeld) {
        return false;
    }
    stations.SetResultFromAToB(station, kHeld, kNoDevice);
    return true;
}

// The USB ends put no passed station back to Waiting: a station says so itself once its board has
// left, and one put back with its board in place would take that board again.
void BatchCounter::UsbPassEnd()
{
    bool held = false;
    for (int i = 0; i < stations.Count(); ++i) {
        if (ReleaseHeld(i)) {
            held = true;
        } else {
            Mark(i, kWaiting, false);
        }
    }
    AfterUsbWalk(held, "HandleFsmDoingSub flag is true");
}

void BatchCounter::UsbFailureEnd()
{
    bool held = false;
    for (int i = 0; i < stations.Count(); ++i) {
        if (ReleaseHeld(i)) {
            held = true;
        } else if (stations.GetResult(i) == kWaiting) {
            Mark(i, kWaiting, false);
        }
    }
    AfterUsbWalk(held, "HandleFsmDoingFail flag is true");
}

void BatchCounter::UsbCompleteEnd()
{
    UsbReleaseHeld("HandleFsmDoingForUSBFinish flag is true");
}

// F9: the pause before the second pass is a continuation from the event loop, never a nested loop
// inside a notification: "Disconnect all" or another result may come meanwhile, and Reset makes the
// continuation of a batch that was given up do nothing.
void BatchCounter::UsbFinalEnd()
{
    for (int i = 0; i < stations.Count(); ++i) {
        Mark(i, stations.GetResult(i) == kNoDevice ? kNoDevice : kWaiting, false);
    }
    if (batchPassCount + batchFailCount >= readyCount) {
        stations.ScheduleUsbFinalEnd(kUsbFinalWaitMs, generation);
    }
}

void BatchCounter::ContinueUsbFinalEnd(unsigned int scheduledIn)
{
    if (scheduledIn != generation) {
        return;
    }
    UsbReleaseHeld("HandleFsmFinalForUSB flag is true");
}

void BatchCounter::UsbReleaseHeld(const char* heldMessage)
{
    bool held = false;
    for (int i = 0; i < stations.Count(); ++i) {
        held = ReleaseHeld(i) || held;
    }
    AfterUsbWalk(held, heldMessage);
}

void BatchCounter::AfterUsbWalk(bool held, const char* heldMessage)
{
    if (held) {
        stations.Debug(QString::fromLatin1(heldMessage));
    } else {
        stations.ClearDfuDeviceClaims();
    }
}

void BatchCounter::ResetAfterReport()
{
    ClearBatchFlags(true);
    ReplayAhead();
    StopClockWhenIdle();
}

void BatchCounter::PassOverReport()
{
    if (independent) {
        ResetAfterReport();
    } else {
        reportPassedOver = true;
    }
}

void BatchCounter::Reset()
{
    reportPassedOver = false;
    totalCount = 0;
    successCount = 0;
    failCount = 0;
    readyCount = 0;
    startedCount = 0;
    batchPassCount = 0;
    batchFailCount = 0;
    returnedCount = 0;
    state = WaitReady;
    clockRunning = false;
    stationSlots.clear();
    ++generation;
}

bool BatchCounter::AnyStationBurning() const
{
    for (const Slot& slot : stationSlots) {
        if (slot.board == Slot::Board::Burning) {
            return true;
        }
    }
    return false;
}

void BatchCounter::StartClock()
{
    clockRunning = true;
    stations.StartClock();
}

void BatchCounter::StopClock()
{
    clockRunning = false;
    stations.StopClock();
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
