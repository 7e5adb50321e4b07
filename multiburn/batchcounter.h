#pragma once
// Batch counting of the multi-station window, free of widgets and threads. The stations' results
// (kind-3 notifications) tell, station by station, whether its place is empty, burns a board or holds a
// board that has ended; the counter keeps the running totals and cuts the boards into batches, one
// robotic-arm command each. The stations and the clock are reached through BatchStations, so every
// sequence can be checked without a window.
//
// A batch is the boards in front of the stations. Each station takes part with its latest board: one
// swapped again while the batch is open counts with its newest board (a board that was taken off is
// never the batch's word), and a board put in while the batch is open belongs to it. The batch ends at
// a board's result once no station burns, none still holds a board of an earlier batch, and every
// connected station has said it waits since "Connect all". Stations that stand empty then are marked
// "never started" (their result 1, a failure), and the batch ends when each has answered its mark (one
// that began a board meanwhile takes part with that board instead). Its word is PASS only when every
// station's board of the batch passed. A station that holds a board of an earlier batch keeps the next
// one open until that board has left and the next has ended, so one station swapped again and again
// never fills a batch on its own.
//
// Stations that count on their own (independent burning: the serial library and MCU windows) are never
// marked: their batch ends once every connected station has ended a board in it and none burns, so a
// station that stands empty holds the batch open.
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
    // Both ask the station's controller to change its result from `from` to `to` if it holds `from`
    // (a changed result comes back as a notification); false when nothing was asked (no controller, or
    // for the second one a station not started).
    virtual bool SetResultFromAToB(int station, int from, int to) = 0;
    virtual bool SetResultFromAToBIfStarted(int station, int from, int to) = 0;
    virtual void ClearDfuDeviceClaims() = 0;
    virtual void StartClock() = 0;
    virtual void StopClock() = 0;
    // Calls BatchCounter::ContinueUsbFinalEnd(generation) once, `delayMs` later, from the event loop.
    virtual void ScheduleUsbFinalEnd(int delayMs, unsigned int generation) = 0;
    // Calls BatchCounter::RetryMarks(generation) once, `delayMs` later, from the event loop.
    virtual void ScheduleMarkRetry(int delayMs, unsigned int generation) = 0;
    // Calls BatchCounter::CheckEmptyPlace(generation, ticket) once, `delayMs` later, from the event loop.
    virtual void ScheduleEmptyPlaceCheck(int delayMs, unsigned int generation, unsigned int ticket) = 0;
    // A line for the application log.
    virtual void Debug(const QString& text) = 0;
};

class BatchCounter {
public:
    // WaitReady until every connected station has said it waits; then Doing while a board burns, Final
    // once the batch has a board's result and none burns, Start otherwise. Independent counting stays
    // in WaitReady.
    enum State { WaitReady = 0, Start = 1, Doing = 2, Final = 3 };

    static constexpr int kPass = 0;
    static constexpr int kDoing = -2;
    static constexpr int kWaiting = -3;
    // A USB station without its device: neither a pass nor a failure.
    static constexpr int kNoDevice = 74;
    // A USB result held back: counted as a failure, turned into kNoDevice at the end of the batch.
    static constexpr int kHeld = 75;
    // Given to a station that stood empty when its batch ended.
    static constexpr int kNotStarted = 1;
    // The pause before the second pass of the USB final end.
    static constexpr int kUsbFinalWaitMs = 100;
    // A mark a station's controller turned down without a word (its board had answered, then went)
    // is asked again after this long.
    static constexpr int kMarkRetryMs = 1000;
    // A board of the batch before that leaves after the batch's other boards have ended may be half of
    // a swap: the batch waits this long for a board in its place before it ends with the place empty.
    static constexpr int kEmptyPlaceGraceMs = 5000;

    explicit BatchCounter(BatchStations& stations) : stations(stations) {}

    void SetDfuFamily(bool dfu) { dfuFamily = dfu; }
    void SetIndependent(bool independentBurn) { independent = independentBurn; }
    // The number of connected stations the batches wait for.
    void SetStationCount(unsigned int count) { stationCount = count; }

    // One kind-3 notification of station `station` (its index among BatchStations; other kinds count
    // nothing); `value` as the controller emitted it. A station index out of range counts nothing.
    void OnResult(int station, unsigned int value);
    // The second pass of the USB final end; a continuation of an earlier session (see Reset) does nothing.
    void ContinueUsbFinalEnd(unsigned int generation);
    // Asks again the marks still unanswered of stations whose controller holds an empty place's code.
    void RetryMarks(unsigned int generation);
    // The pause after a board of the batch before left (`ticket`): when no board has come in its place,
    // nor left another place since, the batch is looked at again, as at a result.
    void CheckEmptyPlace(unsigned int generation, unsigned int ticket);

    // Batches that have ended and wait for their report to the robotic arm, oldest first.
    bool ReportDue() const { return !endedBatches.isEmpty(); }
    // The oldest one's word: every station's board of that batch passed.
    bool ReportPasses() const { return !endedBatches.isEmpty() && endedBatches.first(); }
    // The oldest one has been reported (or, with the arm not in use, passed over: it is never sent).
    void ReportDone();
    // "Disconnect all": every counter and the state go back to 0, pending continuations lapse.
    void Reset();

    // The pass rate text ("66.6667%"); empty while nothing was counted.
    QString PassRateText() const;
    static QString PassRateText(unsigned int passes, unsigned int total);

    State GetState() const;
    unsigned int TotalCount() const { return totalCount; }
    unsigned int SuccessCount() const { return successCount; }
    unsigned int FailCount() const { return failCount; }
    // Stations that have said they wait since "Connect all" (a board begun says so too).
    unsigned int ReadyCount() const;
    // In the batch under way: stations that began a board, and stations whose board passed, or failed
    // (a mark as never started counts as a failure).
    unsigned int StartedCount() const;
    unsigned int BatchPassCount() const;
    unsigned int BatchFailCount() const;
    unsigned int StationCount() const { return stationCount; }
    // Whether some station is burning a board (the batch clock runs only then).
    bool AnyStationBurning() const;

private:
    // What the counter knows of one station.
    struct Slot {
        enum class Board { Unknown, Empty, Burning, Ended };
        enum class Outcome { None, Pass, Fail, NotStarted };
        Board board = Board::Unknown;
        // Said it waits (or began a board) since "Connect all".
        bool ready = false;
        // Holds a board that ended before the batch under way (its word went out, or it was in place
        // from before "Connect all"): no batch ends until it has left.
        bool stale = false;
        // In the batch under way: began a board; its latest board's outcome (or its mark).
        bool started = false;
        Outcome outcome = Outcome::None;
        // Asked to take the mark and not answered yet, from this code.
        bool markPending = false;
        int markFrom = 0;
        // The last code the station reported: what its controller holds.
        int lastCode = kWaiting;
        // The ticket of its latest leave that ended a hold (0: none).
        unsigned int leaveTicket = 0;
    };
    // How a USB batch ends (each has its log line when a held result is released).
    enum class UsbEnd { None, Pass, Failure, Complete, Final };

    void Handle(int station, int code);
    void CountTotals(int code);
    void OnLeft(Slot& slot);
    void OnBegun(Slot& slot);
    void OnEnded(Slot& slot, int code, Slot::Board before);
    // After the outermost notification: the gate, the end of the batch, the clock.
    void Settle();
    void OpenGate();
    void EndCheck();
    void EndIndependentBatch();
    bool MayEnd() const;
    bool NeedsMark(const Slot& slot) const;
    void AskMark(int station);
    void CountMark(Slot& slot);
    void TryComplete();
    void Complete();
    void UsbWalk(UsbEnd end);
    void AfterUsbWalk(bool held, const char* heldMessage);
    bool ReleaseHeld(int station);
    void StartClock();
    void StopClock();
    void StopClockWhenIdle();
    static bool IsFailure(int code);
    // An empty place's code: what a mark can be asked from.
    bool IsEmptyCode(int code) const;

    BatchStations& stations;
    bool dfuFamily = false;
    bool independent = false;
    unsigned int stationCount = 0;
    unsigned int totalCount = 0;
    unsigned int successCount = 0;
    unsigned int failCount = 0;
    bool clockRunning = false;
    // Every connected station has said it waits: batches may end.
    bool gateOpen = false;
    // The batch under way: a board has begun in it; boards' results in it (marks aside) and whether the
    // latest passed; its end is decided and waits for marks.
    bool batchBegun = false;
    int batchResults = 0;
    bool lastResultPassed = false;
    bool ending = false;
    UsbEnd usbEnd = UsbEnd::None;
    // A board's result waits for the end check of the outermost notification.
    bool endCheckDue = false;
    bool retryScheduled = false;
    // Counts the leaves that ended a hold; the latest one's pause alone may end the batch.
    unsigned int leaveTickets = 0;
    // Nested notifications (a station that answers a mark at once) are counted inside the outer one,
    // which alone settles the batch.
    int depth = 0;
    QVector<Slot> stationSlots;
    // The words of the batches that ended and wait for their report.
    QVector<bool> endedBatches;
    // Bumped by Reset, so a continuation scheduled before it does not touch the new counters.
    unsigned int generation = 0;
};

}  // namespace BurnDlg
