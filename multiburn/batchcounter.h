#pragma once
// Batch counting of the multi-station window, free of widgets and threads: the stations' results
// (kind-3 notifications) drive a small state machine that waits until every active station is ready,
// follows the burns that start, ends a batch (marking stations that never started as failed), re-arms
// the stations for the next batch and keeps the running totals. The stations and the clock are reached
// through BatchStations, so a table of transitions can be checked without a window.
//
// Counting follows boards, station by station: a station's repeated result for the same board (no
// start or leave between) counts nothing; in a batch each station counts one start, one result and one
// return; what a station reports for its next board while its batch is still open belongs to the next
// batch and is counted there. The running totals count every board once, whatever the batch state.
#include <QString>
#include <QVector>

namespace BurnDlg {

// What the counter does to the stations and the batch clock.
class BatchStations {
public:
    virtual ~BatchStations() = default;
    virtual int Count() const = 0;
    virtual int GetResult(int station) const = 0;
    virtual void ShowResult(int station) = 0;
    virtual void ShowResultIfStarted(int station) = 0;
    virtual void SetResult(int station, int code) = 0;
    virtual void SetResultIfStarted(int station, int code) = 0;
    virtual void SetResultFromAToB(int station, int from, int to) = 0;
    virtual void SetResultFromAToBIfStarted(int station, int from, int to) = 0;
    virtual void ClearDfuDeviceClaims() = 0;
    virtual void StartClock() = 0;
    virtual void StopClock() = 0;
    // Calls BatchCounter::ContinueUsbFinalEnd(generation) once, `delayMs` later, from the event loop.
    virtual void ScheduleUsbFinalEnd(int delayMs, unsigned int generation) = 0;
    // A line for the application log.
    virtual void Debug(const QString& text) = 0;
};

class BatchCounter {
public:
    enum State { WaitReady = 0, Start = 1, Doing = 2, Final = 3 };

    static constexpr int kPass = 0;
    static constexpr int kDoing = -2;
    static constexpr int kWaiting = -3;
    // A USB station without its device: neither a pass nor a failure.
    static constexpr int kNoDevice = 74;
    // A USB result held back: counted as a failure, turned into kNoDevice at the end of the batch.
    static constexpr int kHeld = 75;
    // Given to a station that never started in a finished batch.
    static constexpr int kNotStarted = 1;
    // The pause before the second pass of the USB final end.
    static constexpr int kUsbFinalWaitMs = 100;

    explicit BatchCounter(BatchStations& stations) : stations(stations) {}

    void SetDfuFamily(bool dfu) { dfuFamily = dfu; }
    void SetIndependent(bool independentBurn) { independent = independentBurn; }
    // The number of active stations the batch waits for.
    void SetStationCount(unsigned int count) { stationCount = count; }

    // One kind-3 notification of station `station` (its index among BatchStations; other kinds count
    // nothing); `value` as the controller emitted it. A station index out of range counts nothing.
    void OnResult(int station, unsigned int value);
    // The second pass of the USB final end; a continuation of an earlier batch (see Reset) does nothing.
    void ContinueUsbFinalEnd(unsigned int generation);

    // A report to the robotic arm is due once the batch's passes and failures cover every active
    // station; stations that only came back ready do not count, so a batch of freshly loaded boards is
    // never reported as failed. Each batch is due once: it is reported (ResetAfterReport) or passed
    // over (PassOverReport) as it ends.
    bool ReportDue() const
    {
        return !reportPassedOver && stationCount > 0 && batchPassCount + batchFailCount >= stationCount;
    }
    // After a report: the batch counters start again (results that belonged to the next batch are
    // counted into them); the ready count and the state stay.
    void ResetAfterReport();
    // The batch ended while the arm was not in use: it is never reported, then or later. Stations that
    // count on their own begin their next round at once, as after a report; otherwise the batch keeps
    // its counters until the next batch starts.
    void PassOverReport();
    // "Disconnect all": every counter and the state go back to 0, pending continuations lapse.
    void Reset();

    // The pass rate text ("66.6667%"); empty while nothing was counted.
    QString PassRateText() const;
    static QString PassRateText(unsigned int passes, unsigned int total);

    State GetState() const { return state; }
    unsigned int TotalCount() const { return totalCount; }
    unsigned int SuccessCount() const { return successCount; }
    unsigned int FailCount() const { return failCount; }
    unsigned int ReadyCount() const { return readyCount; }
    unsigned int StartedCount() const { return startedCount; }
    unsigned int BatchPassCount() const { return batchPassCount; }
    unsigned int BatchFailCount() const { return batchFailCount; }
    unsigned int ReturnedCount() const { return returnedCount; }
    unsigned int StationCount() const { return stationCount; }
    // Whether some station is burning a board (the batch clock runs only then).
    bool AnyStationBurning() const;

private:
    // A notification counted late, with its arrival number.
    struct Ahead {
        int code;
        quint64 arrival;
    };
    // What the counter knows of one station.
    struct Slot {
        enum class Board { Unknown, Empty, Burning, Ended };
        enum class Outcome { None, Pass, Fail };
        Board board = Board::Unknown;
        // In the batch being counted.
        bool ready = false;
        bool started = false;
        bool returned = false;
        // Marked "never started" by this counter; re-armed when the next batch starts. Its report of
        // the mark is counted as of the notification that marked it (markedAt).
        bool marked = false;
        quint64 markedAt = 0;
        Outcome outcome = Outcome::None;
        // When its place last became empty (the arrival number of its Waiting report).
        quint64 emptySince = 0;
        // Notifications of the station's next board, for the next batch, in order.
        QVector<Ahead> ahead;
    };
    enum class Seen { New, Repeat, Neutral };

    Seen Track(Slot& slot, int code);
    void CountTotals(int code);
    void Dispatch(int station, int code);
    void OnIndependentResult(Slot& slot, int code);
    void OnWaitReady(Slot& slot, int code);
    void OnStart(Slot& slot);
    void OnReturn(Slot& slot);
    void OnFinalResult(Slot& slot, int code);
    bool IsFailure(int code) const;
    void StartBatch();
    void StartNextBatch();
    // The batch counters start again: per-station flags cleared, then what was ahead is counted.
    void ClearBatchFlags(bool keepReady);
    void ReplayAhead();
    enum class Check { Pass, Fail, Final };
    void EndCheck(Check check);
    // Whether a station may be marked "never started": it has neither started nor a result here, and
    // its place has been empty since before the result being counted arrived.
    bool MayMark(int station) const;
    void Mark(int station, int from, bool ifStarted);
    void MarkWaitingAsNotStarted();
    // The USB end steps; each walks every station once.
    void UsbPassEnd();
    void UsbFailureEnd();
    void UsbCompleteEnd();
    void UsbFinalEnd();
    void UsbReleaseHeld(const char* heldMessage);
    void AfterUsbWalk(bool held, const char* heldMessage);
    bool ReleaseHeld(int station);
    void StartClock();
    void StopClock();
    void StopClockWhenIdle();
    Slot& SlotOf(int station);

    BatchStations& stations;
    bool dfuFamily = false;
    bool independent = false;
    unsigned int stationCount = 0;
    State state = WaitReady;
    unsigned int totalCount = 0;
    unsigned int successCount = 0;
    unsigned int failCount = 0;
    unsigned int readyCount = 0;
    unsigned int startedCount = 0;
    unsigned int batchPassCount = 0;
    unsigned int batchFailCount = 0;
    unsigned int returnedCount = 0;
    bool clockRunning = false;
    // The batch being counted ended while the arm was not in use.
    bool reportPassedOver = false;
    QVector<Slot> stationSlots;
    // Bumped by Reset, so a USB final end scheduled before it does not touch the new counters.
    unsigned int generation = 0;
    // Every notification gets the next number; `counting` is that of the one being counted (an older
    // one while notifications held for the next batch are counted).
    quint64 arrivals = 0;
    quint64 counting = 0;
};

}  // namespace BurnDlg
