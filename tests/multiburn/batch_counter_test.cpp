// Batch counting as pure logic, station by station: every transition of the four states for serial
// and USB stations, the ends of partial and complete batches (waiting stations marked 1, the USB 75/74
// steps and the claim clear), the next batch, independent counting, the pass rate, the report
// condition and the USB final end's delayed second pass, which a "Disconnect all" in between cancels.
// Counting follows boards: a station's result told twice counts once, a station's next board belongs
// to the next batch, only empty stations are marked as never started, and the clock runs only while a
// board burns.
#include "multiburn/batchcounter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>
#include <initializer_list>
#include <utility>

namespace {

using BurnDlg::BatchCounter;
using BurnDlg::BatchStations;

// Stations that hold a result each and note every call; SetResultFromAToB changes a result only from
// the expected one, as a controller does. Nothing is notified back: the tests feed results themselves.
class FakeStations : public BatchStations {
public:
    explicit FakeStations(int count) : results(count, BatchCounter::kWaiting) {}

    int Count() const override { return results.size(); }
    int GetResult(int station) const override { return results.at(station); }
    void ShowResult(int station) override { calls << QStringLiteral("show %1").arg(station); }
    void ShowResultIfStarted(int station) override { calls << QStringLiteral("show-if %1").arg(station); }
    void SetResult(int station, int code) override
    {
        results[station] = code;
        calls << QStringLiteral("set %1 %2").arg(station).arg(code);
    }
    void SetResultIfStarted(int station, int code) override
    {
        results[station] = code;
        calls << QStringLiteral("set-if %1 %2").arg(station).arg(code);
    }
    void SetResultFromAToB(int station, int from, int to) override
    {
        calls << QStringLiteral("a-to-b %1 %2 %3").arg(station).arg(from).arg(to);
        if (results.at(station) == from) {
            results[station] = to;
        }
    }
    void SetResultFromAToBIfStarted(int station, int from, int to) override
    {
        calls << QStringLiteral("a-to-b-if %1 %2 %3").arg(station).arg(from).arg(to);
        if (results.at(station) == from) {
            results[station] = to;
        }
    }
    void ClearDfuDeviceClaims() override { calls << QStringLiteral("clear claims"); }
    void StartClock() override { calls << QStringLiteral("clock start"); }
    void StopClock() override { calls << QStringLiteral("clock stop"); }
    void ScheduleUsbFinalEnd(int delayMs, unsigned int generation) override
    {
        calls << QStringLiteral("schedule %1").arg(delayMs);
        scheduled << generation;
    }
    void Debug(const QString& text) override { calls << QStringLiteral("debug ") + text; }

    QStringList Take()
    {
        const QStringList taken = calls;
        calls.clear();
        return taken;
    }

    QVector<int> results;
    QStringList calls;
    QVector<unsigned int> scheduled;
};

// {station, code}: what a station reported, in order. Each result is also what the station then holds.
using Reports = std::initializer_list<std::pair<int, int>>;

void Feed(BatchCounter& counter, FakeStations& stations, Reports reports)
{
    for (const auto& [station, code] : reports) {
        if (station >= 0 && station < stations.results.size()) {
            stations.results[station] = code;
        }
        counter.OnResult(station, static_cast<unsigned int>(code));
    }
}

// Every station reports Waiting: the batch starts.
void Ready(BatchCounter& counter, FakeStations& stations)
{
    for (int i = 0; i < stations.Count(); ++i) {
        Feed(counter, stations, {{i, BatchCounter::kWaiting}});
    }
}

// state, total, success, fail, ready, started, batch passes, batch failures, returned
struct Figures {
    int state, total, success, fail, ready, started, pass, failed, returned;
    bool operator==(const Figures& o) const
    {
        return state == o.state && total == o.total && success == o.success && fail == o.fail && ready == o.ready &&
               started == o.started && pass == o.pass && failed == o.failed && returned == o.returned;
    }
};

std::ostream& operator<<(std::ostream& os, const Figures& f)
{
    return os << "{state " << f.state << ", total " << f.total << ", success " << f.success << ", fail " << f.fail
              << ", R " << f.ready << ", S " << f.started << ", P " << f.pass << ", F " << f.failed << ", returned "
              << f.returned << "}";
}

Figures Read(const BatchCounter& c)
{
    return {c.GetState(),
            static_cast<int>(c.TotalCount()),
            static_cast<int>(c.SuccessCount()),
            static_cast<int>(c.FailCount()),
            static_cast<int>(c.ReadyCount()),
            static_cast<int>(c.StartedCount()),
            static_cast<int>(c.BatchPassCount()),
            static_cast<int>(c.BatchFailCount()),
            static_cast<int>(c.ReturnedCount())};
}

struct Transition {
    const char* what;
    int stations;
    bool dfu;
    Reports reports;
    Figures expected;
};

TEST(BatchCounter, FollowsEveryTransitionOfTheFourStates)
{
    // Three stations keep a batch open after one result, so the rows of states 2 and 3 are seen alone.
    const Transition table[] = {
        {"WaitReady counts Waiting", 3, false, {{0, -3}, {1, -3}}, {0, 0, 0, 0, 2, 0, 0, 0, 0}},
        {"WaitReady counts each station once", 3, false, {{0, -3}, {0, -3}, {0, -3}}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"WaitReady starts no batch on starts", 3, false, {{0, -2}, {1, -2}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"every station ready starts the batch", 3, false, {{0, -3}, {1, -3}, {2, -3}}, {1, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"Start: a burn starts", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}}, {2, 0, 0, 0, 3, 1, 0, 0, 0}},
        {"Start: a pass before any burn is not in the batch", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, 0}},
         {1, 1, 1, 0, 3, 0, 0, 0, 0}},
        {"Start: 74 fails a serial station", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, 74}}, {1, 1, 0, 1, 3, 0, 0, 0, 0}},
        {"Start: 74 of a searching USB station is nothing", 3, true, {{0, -3}, {1, -3}, {2, -3}, {0, 74}},
         {1, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"Doing: a pass", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {0, 0}}, {3, 1, 1, 0, 3, 2, 1, 0, 0}},
        {"Doing: another start", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}}, {2, 0, 0, 0, 3, 2, 0, 0, 0}},
        {"Doing: a start told twice counts once", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {0, -2}},
         {2, 0, 0, 0, 3, 1, 0, 0, 0}},
        {"Doing: a failure", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {1, 75}}, {3, 1, 0, 1, 3, 2, 0, 1, 0}},
        {"Doing: a USB board lost while burning fails", 3, true, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {1, 74}},
         {3, 1, 0, 1, 3, 2, 0, 1, 0}},
        {"Final: a start of a station without a result goes back to Doing", 3, false,
         {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {0, 0}, {2, -2}}, {2, 1, 1, 0, 3, 3, 1, 0, 0}},
        {"Final: a passed station returns", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {0, 0}, {0, -3}},
         {3, 1, 1, 0, 3, 2, 1, 0, 1}},
        {"Final: a result told twice counts once", 3, false,
         {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {0, 0}, {0, 0}, {1, 4}, {1, 4}}, {3, 2, 1, 1, 3, 2, 1, 1, 0}},
        {"Final: a failure", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 4}},
         {3, 2, 1, 1, 3, 3, 1, 1, 0}},
        {"all passed and back: the next batch", 2, false, {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 0}, {0, -3}, {1, -3}},
         {1, 2, 2, 0, 2, 0, 0, 0, 0}},
        {"next batch needs every passed station back", 2, false,
         {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 0}, {0, -3}}, {3, 2, 2, 0, 2, 2, 2, 0, 1}},
        {"a failed station's board leaving is no return", 2, false,
         {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 5}, {1, -3}}, {3, 2, 1, 1, 2, 2, 1, 1, 0}},
    };
    for (const Transition& row : table) {
        FakeStations stations(row.stations);
        BatchCounter counter(stations);
        counter.SetStationCount(static_cast<unsigned int>(row.stations));
        counter.SetDfuFamily(row.dfu);
        Feed(counter, stations, row.reports);
        EXPECT_EQ(Read(counter), row.expected) << row.what;
    }
}

TEST(BatchCounter, StartsABatchByShowingTheResultsAgainAndRunsTheClockWhileBoardsBurn)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        const QString show = dfu ? QStringLiteral("show") : QStringLiteral("show-if");
        EXPECT_EQ(stations.Take(), (QStringList{show + QStringLiteral(" 0"), show + QStringLiteral(" 1")}));
        Feed(counter, stations, {{0, -2}, {1, -2}});
        EXPECT_EQ(stations.Take(), QStringList{QStringLiteral("clock start")});
        Feed(counter, stations, {{0, 0}});
        EXPECT_TRUE(stations.Take().isEmpty());
        Feed(counter, stations, {{1, 0}});
        QStringList complete{QStringLiteral("clock stop")};
        if (dfu) {
            complete << QStringLiteral("clear claims");
        }
        // No passed station is put back to Waiting: its board is still in place.
        EXPECT_EQ(stations.Take(), complete) << dfu;
        EXPECT_EQ(stations.results, (QVector<int>{0, 0}));
    }
}

TEST(BatchCounter, TheClockStopsWhenNoBoardBurnsEvenIfEveryStationFailed)
{
    FakeStations stations(2);
    BatchCounter counter(stations);
    counter.SetStationCount(2);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 15}});
    stations.Take();
    Feed(counter, stations, {{1, 1}});
    EXPECT_EQ(stations.Take(), QStringList{QStringLiteral("clock stop")});
    EXPECT_FALSE(counter.AnyStationBurning());
    // A board that starts afterwards (in the next batch: every board of this one has failed and one
    // has left) runs the clock again.
    Feed(counter, stations, {{0, -3}});
    EXPECT_EQ(counter.GetState(), BatchCounter::Start);
    stations.Take();
    Feed(counter, stations, {{0, -2}});
    EXPECT_EQ(stations.Take(), QStringList{QStringLiteral("clock start")});
}

TEST(BatchCounter, APartialSerialBatchMarksOnlyTheEmptyStationThatNeverStartedAndCountsItsFailure)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    Ready(counter, stations);
    // Station 0 passes and its board is already gone again; station 2 never gets a board.
    Feed(counter, stations, {{0, -2}, {1, -2}, {1, 9}});
    stations.Take();
    Feed(counter, stations, {{0, 0}});
    EXPECT_EQ(stations.Take(), (QStringList{QStringLiteral("clock stop"), QStringLiteral("a-to-b-if 2 -3 1")}));
    EXPECT_EQ(stations.results, (QVector<int>{0, 9, 1}));
    EXPECT_FALSE(counter.ReportDue());
    // The marked station reports its 1, which the Final state counts as a failure.
    Feed(counter, stations, {{2, 1}});
    EXPECT_EQ(Read(counter), (Figures{3, 3, 1, 2, 3, 2, 1, 2, 0}));
    EXPECT_TRUE(counter.ReportDue());

    // A passed station that waits for its next board is no station that never started.
    FakeStations other(3);
    BatchCounter second(other);
    second.SetStationCount(3);
    Ready(second, other);
    Feed(second, other, {{0, -2}, {1, -2}, {0, 0}, {0, -3}});
    other.Take();
    Feed(second, other, {{1, 0}});
    const QStringList calls = other.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("a-to-b-if 2 -3 1")));
    EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b-if 0 -3 1")));
    EXPECT_EQ(other.results, (QVector<int>{-3, 0, 1}));
}

TEST(BatchCounter, AFailureEndsAPartialBatchOnlyAfterAPass)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}});
    stations.Take();
    Feed(counter, stations, {{0, 6}});  // no pass yet: the other two may still start
    EXPECT_FALSE(stations.Take().contains(QStringLiteral("a-to-b-if 2 -3 1")));
    Feed(counter, stations, {{1, -2}, {1, 0}});
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b-if 2 -3 1")));
}

// One station swapped again and again while the others keep their boards: its next boards belong to
// the next batches, so it never fills a batch on its own, and every board is in the totals once.
TEST(BatchCounter, AStationsNextBoardBelongsToTheNextBatch)
{
    FakeStations stations(4);
    BatchCounter counter(stations);
    counter.SetStationCount(4);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {3, -2}, {0, 0}, {1, 0}, {2, 0}, {3, 0}});
    ASSERT_TRUE(counter.ReportDue());
    counter.ResetAfterReport();
    for (int board = 0; board < 4; ++board) {
        Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}});
        EXPECT_FALSE(counter.ReportDue()) << board;
    }
    EXPECT_EQ(counter.SuccessCount(), 8U);
    EXPECT_EQ(counter.BatchPassCount(), 1U);
    // The others get their next boards: the batch covers every station once; the swapped station's
    // later boards are counted into the batches after it.
    Feed(counter, stations, {{1, -3}, {2, -3}, {3, -3}, {1, -2}, {2, -2}, {3, -2}, {1, 0}, {2, 0}});
    EXPECT_FALSE(counter.ReportDue());
    Feed(counter, stations, {{3, 5}});
    ASSERT_TRUE(counter.ReportDue());
    EXPECT_EQ(counter.BatchPassCount(), 3U);
    EXPECT_EQ(counter.BatchFailCount(), 1U);
    counter.ResetAfterReport();
    EXPECT_EQ(counter.BatchPassCount(), 1U);
    EXPECT_FALSE(counter.ReportDue());
    EXPECT_EQ(counter.TotalCount(), 11U);
}

// One station holds its passed board while another burns boards: when the held board leaves, the
// other station's boards of that time are counted into the batches after it, but the station whose
// board was in place all along is never marked "never started" for them. Its own next board then
// completes the batch; every board counts once, and nothing counts as a failure.
TEST(BatchCounter, AStationThatHeldItsBoardWhileAnotherBurntIsNeverMarkedForThoseBoards)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}, {1, 0}});
        for (int board = 0; board < 3; ++board) {
            Feed(counter, stations, {{1, -3}, {1, -2}, {1, 0}});
        }
        stations.Take();
        Feed(counter, stations, {{0, -3}});  // the held board leaves; the place stays empty
        if (dfu) {
            for (const unsigned int generation : stations.scheduled) {
                counter.ContinueUsbFinalEnd(generation);
            }
        }
        const QStringList calls = stations.Take();
        EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b 0 -3 1"))) << dfu << ": " << calls.join(", ").toStdString();
        EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b-if 0 -3 1"))) << dfu << ": " << calls.join(", ").toStdString();
        EXPECT_EQ(stations.results.at(0), BatchCounter::kWaiting) << dfu;
        Feed(counter, stations, {{0, -2}, {0, 0}});
        EXPECT_EQ(counter.SuccessCount(), 6U) << dfu;
        EXPECT_EQ(counter.FailCount(), 0U) << dfu;
        EXPECT_EQ(counter.TotalCount(), 6U) << dfu;
    }
}

// A station that really was empty when the other station's board ended is marked, also when that
// result is counted late (into the batch after the one it arrived in).
TEST(BatchCounter, AStationEmptyWhenAnotherBoardEndedIsMarkedEvenWhenThatResultIsCountedLate)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(3);
        BatchCounter counter(stations);
        counter.SetStationCount(3);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 0}, {2, 0}});
        // Station 2's board leaves and its place stays empty; station 1 burns a board meanwhile, which
        // belongs to the next batch; station 0 holds its board until then.
        Feed(counter, stations, {{2, -3}, {1, -3}, {1, -2}, {1, 0}});
        stations.Take();
        Feed(counter, stations, {{0, -3}});
        const QStringList calls = stations.Take();
        EXPECT_TRUE(calls.contains(dfu ? QStringLiteral("a-to-b 2 -3 1") : QStringLiteral("a-to-b-if 2 -3 1")))
            << dfu << ": " << calls.join(", ").toStdString();
        EXPECT_FALSE(calls.contains(dfu ? QStringLiteral("a-to-b 0 -3 1") : QStringLiteral("a-to-b-if 0 -3 1")))
            << dfu << ": " << calls.join(", ").toStdString();
    }
}

// Stations that report a result change at once, from inside the call that asked for it (a station
// whose controller runs on the window's thread does).
class EchoingStations : public FakeStations {
public:
    explicit EchoingStations(int count) : FakeStations(count) {}
    void SetResultFromAToB(int station, int from, int to) override
    {
        const bool changes = results.at(station) == from;
        FakeStations::SetResultFromAToB(station, from, to);
        if (changes && counter != nullptr) {
            counter->OnResult(station, static_cast<unsigned int>(to));
        }
    }
    BatchCounter* counter = nullptr;
};

// A station marked while a board counted late ends a batch reports its mark at once; the batch end
// that report brings marks no station whose board left only after that late board ended (its leave
// may be what started the batch).
TEST(BatchCounter, AMarksReportIsCountedAsOfTheBatchEndThatMarkedTheStation)
{
    EchoingStations stations(3);
    BatchCounter counter(stations);
    stations.counter = &counter;
    counter.SetStationCount(3);
    counter.SetDfuFamily(true);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {0, 74}, {1, 0}, {2, 0}});
    // Station 0's failed board leaves; station 2 burns its next board (counted in the next batch)
    // while station 1 still holds its passed board, which leaves last and starts the next batch.
    Feed(counter, stations, {{0, -3}, {2, -3}, {2, -2}, {2, 0}});
    stations.Take();
    Feed(counter, stations, {{1, -3}});
    const QStringList calls = stations.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("a-to-b 0 -3 1"))) << calls.join(", ").toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b 1 -3 1"))) << calls.join(", ").toStdString();
    EXPECT_EQ(stations.results.at(1), BatchCounter::kWaiting);
    EXPECT_EQ(counter.FailCount(), 2U);  // station 0's board and its mark
}

// A USB station's 74 is "no device" while it searches, but its board's failure once it burnt one: the
// USB final end marks a searching station as never started, never one whose failed board is in place
// (its failure counted once, its tile kept, and no Waiting forced on it at the next batch).
TEST(BatchCounter, TheUsbFinalEndMarksNoStationWhoseFailedBoardIsInPlace)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    counter.SetDfuFamily(true);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 0}, {2, 74}});
    // Stations 0 and 1 get their next boards; station 2 keeps its failed board.
    Feed(counter, stations, {{0, -3}, {1, -3}, {0, -2}, {0, 0}});
    EXPECT_EQ(stations.results, (QVector<int>{0, 1, 74}));
    stations.Take();
    Feed(counter, stations, {{1, 1}});  // the empty station's mark is counted: the final end runs
    const QStringList calls = stations.Take();
    EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b 2 74 1"))) << calls.join(", ").toStdString();
    EXPECT_EQ(stations.results.at(2), 74);
    EXPECT_EQ(counter.FailCount(), 2U);
    EXPECT_EQ(counter.SuccessCount(), 3U);
}

// The next batch forces no station to Waiting: one whose board is still in place says so itself once
// the board has left. A station marked "never started" (empty all along) is re-armed.
TEST(BatchCounter, TheNextBatchReArmsOnlyMarkedStations)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(3);
        BatchCounter counter(stations);
        counter.SetStationCount(3);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}, {1, 7}});
        ASSERT_EQ(stations.results.at(2), 1) << dfu;  // station 2 never started
        Feed(counter, stations, {{2, 1}});
        if (dfu) {
            counter.ContinueUsbFinalEnd(stations.scheduled.isEmpty() ? 0 : stations.scheduled.last());
        }
        stations.Take();
        Feed(counter, stations, {{0, -3}});  // the passed board left: the next batch starts
        EXPECT_EQ(counter.GetState(), BatchCounter::Start) << dfu;
        const QStringList calls = stations.Take();
        EXPECT_TRUE(calls.contains(dfu ? QStringLiteral("set 2 -3") : QStringLiteral("set-if 2 -3"))) << dfu;
        EXPECT_FALSE(calls.contains(dfu ? QStringLiteral("set 1 -3") : QStringLiteral("set-if 1 -3"))) << dfu;
        EXPECT_EQ(stations.results.at(1), 7) << dfu;
        // Station 0 is empty at once, station 2 once its re-arm comes back; station 1's failed board
        // is still in place.
        EXPECT_EQ(counter.ReadyCount(), 1U) << dfu;
        Feed(counter, stations, {{2, -3}});
        EXPECT_EQ(counter.ReadyCount(), 2U) << dfu;
        Feed(counter, stations, {{1, -3}});
        EXPECT_EQ(counter.ReadyCount(), 3U) << dfu;
    }
}

// A station marked "never started" that gets a board and burns it before the next batch starts holds
// that board: the next batch does not force it to Waiting (it would be marked again with its passed
// board in place, batch after batch), and its board counts in that batch.
TEST(BatchCounter, AMarkedStationThatBurntABoardSinceIsNotReArmed)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        Feed(counter, stations, {{0, -2}, {0, 0}});
        ASSERT_EQ(stations.results.at(1), 1) << dfu;  // the empty station is marked
        Feed(counter, stations, {{1, 1}, {1, -2}, {1, 0}});  // then its board comes and passes
        stations.Take();
        for (int board = 0; board < 3; ++board) {  // station 0's boards come and go
            Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}});
            if (dfu) {
                for (const unsigned int generation : stations.scheduled) {
                    counter.ContinueUsbFinalEnd(generation);
                }
            }
        }
        const QStringList calls = stations.Take();
        for (const char* forced : {"set 1 -3", "set-if 1 -3", "a-to-b 1 -3 1", "a-to-b-if 1 -3 1"}) {
            EXPECT_FALSE(calls.contains(QLatin1String(forced))) << dfu << ": " << calls.join(", ").toStdString();
        }
        EXPECT_EQ(stations.results.at(1), 0) << dfu;
        EXPECT_EQ(counter.SuccessCount(), 5U) << dfu;
        EXPECT_EQ(counter.FailCount(), 1U) << dfu << ": the one mark of the empty station";
    }
}

struct UsbEnd {
    const char* what;
    QVector<int> before;
    Reports reports;
    QVector<int> after;
    const char* heldMessage;  // null: the claims are cleared
};

TEST(BatchCounter, EndsUsbBatchesByTheirTables)
{
    // Three USB stations; the last report of each row ends the batch; `before` is what the stations
    // hold when it arrives (its own result included).
    const UsbEnd table[] = {
        {"pass end", {0, -3, -3}, {{0, -2}, {0, 0}}, {0, 1, 1}, nullptr},
        {"pass end with a held result", {0, 75, -3}, {{0, -2}, {0, 0}}, {0, 74, 1}, "HandleFsmDoingSub flag is true"},
        {"complete end", {0, 0, 5}, {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 0}, {2, 5}}, {0, 0, 5}, nullptr},
        {"complete end with a held result", {0, 75, 0}, {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 75}, {2, 0}}, {0, 74, 0},
         "HandleFsmDoingForUSBFinish flag is true"},
    };
    for (const UsbEnd& row : table) {
        FakeStations stations(3);
        BatchCounter counter(stations);
        counter.SetStationCount(3);
        counter.SetDfuFamily(true);
        Ready(counter, stations);
        const Reports& reports = row.reports;
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            if (it + 1 == reports.end()) {
                stations.results = row.before;
                stations.Take();
                counter.OnResult(it->first, static_cast<unsigned int>(it->second));
            } else {
                Feed(counter, stations, {*it});
            }
        }
        EXPECT_EQ(stations.results, row.after) << row.what;
        const QStringList calls = stations.Take();
        EXPECT_EQ(calls.first(), QStringLiteral("clock stop")) << row.what;
        EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b 0 0 -3"))) << row.what;
        if (row.heldMessage == nullptr) {
            EXPECT_EQ(calls.last(), QStringLiteral("clear claims")) << row.what;
        } else {
            EXPECT_EQ(calls.last(), QStringLiteral("debug ") + QString::fromLatin1(row.heldMessage)) << row.what;
            EXPECT_FALSE(calls.contains(QStringLiteral("clear claims"))) << row.what;
        }
    }
}

TEST(BatchCounter, TheUsbFinalEndReleasesHeldStationsOnlyInItsDelayedSecondPass)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    counter.SetDfuFamily(true);
    Ready(counter, stations);
    // Two start, one passes (state 3), the third searches for its device; the other's held result
    // arrives in state 3.
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}, {2, 74}});
    stations.Take();
    Feed(counter, stations, {{1, 75}});
    EXPECT_EQ(stations.results, (QVector<int>{0, 75, 1}));
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b 2 74 1")));
    // The marked station's failure completes the batch: R 3 <= P + F, so the second pass is scheduled.
    Feed(counter, stations, {{2, 1}});
    QStringList calls = stations.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("schedule 100")));
    ASSERT_EQ(stations.scheduled.size(), 1);
    EXPECT_EQ(stations.results, (QVector<int>{0, 75, 1}));
    counter.ContinueUsbFinalEnd(stations.scheduled.first());
    EXPECT_EQ(stations.results, (QVector<int>{0, 74, 1}));
    EXPECT_EQ(stations.Take().last(), QStringLiteral("debug HandleFsmFinalForUSB flag is true"));

    // A "Disconnect all" before the second pass: it does nothing.
    stations.results = {75, 75, 75};
    counter.Reset();
    counter.ContinueUsbFinalEnd(stations.scheduled.first());
    EXPECT_TRUE(stations.Take().isEmpty());
    EXPECT_EQ(stations.results, (QVector<int>{75, 75, 75}));
}

TEST(BatchCounter, CountsIndependentResultsOncePerStationAndReport)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetIndependent(true);
        counter.SetDfuFamily(dfu);
        Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}, {0, 0}, {1, -2}, {1, 74}, {1, -3}, {1, -2}, {1, 75}});
        // Station 1's second board belongs to the next report.
        EXPECT_EQ(Read(counter), (Figures{0, 3, 1, 2, 0, 0, 1, 1, 0})) << dfu;
        EXPECT_EQ(counter.PassRateText(), QStringLiteral("33.3333%"));
        EXPECT_EQ(stations.Take().count(QStringLiteral("clear claims")), dfu ? 9 : 0);
        EXPECT_TRUE(counter.ReportDue());
        counter.ResetAfterReport();
        EXPECT_EQ(counter.BatchFailCount(), 1U) << dfu;
        EXPECT_FALSE(counter.ReportDue());
    }
}

TEST(BatchCounter, FormatsThePassRateInSixSignificantDigits)
{
    const struct {
        unsigned int passes, total;
        const char* text;
    } table[] = {{3, 4, "75%"}, {2, 3, "66.6667%"}, {1, 3, "33.3333%"}, {1, 1, "100%"}, {0, 2, "0%"}, {1, 7, "14.2857%"}};
    for (const auto& row : table) {
        EXPECT_EQ(BatchCounter::PassRateText(row.passes, row.total), QString::fromLatin1(row.text));
    }
    FakeStations stations(1);
    BatchCounter counter(stations);
    EXPECT_TRUE(counter.PassRateText().isEmpty());
}

// Stations that come back ready after a report never make a second, failing report.
TEST(BatchCounter, ReportsOnceTheBatchResultsCoverEveryStationAndNeverForReturningStations)
{
    FakeStations stations(2);
    BatchCounter counter(stations);
    counter.SetStationCount(2);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}});
    EXPECT_FALSE(counter.ReportDue());
    Feed(counter, stations, {{1, 0}});
    EXPECT_TRUE(counter.ReportDue());
    counter.ResetAfterReport();
    EXPECT_EQ(Read(counter), (Figures{3, 2, 2, 0, 2, 0, 0, 0, 0}));
    // The boards are swapped: both stations report Waiting.
    Feed(counter, stations, {{0, -3}, {1, -3}});
    EXPECT_FALSE(counter.ReportDue());
    // The next burns start from Final directly and are counted as a batch of their own.
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}, {1, 3}});
    EXPECT_TRUE(counter.ReportDue());
    EXPECT_EQ(counter.BatchPassCount(), 1U);

    FakeStations none(0);
    BatchCounter empty(none);
    Feed(empty, none, {{0, 0}, {0, 0}});
    EXPECT_FALSE(empty.ReportDue());
}

TEST(BatchCounter, ResetReturnsEverythingToWaitReadyAndIgnoresUnknownStations)
{
    FakeStations stations(1);
    BatchCounter counter(stations);
    counter.SetStationCount(1);
    Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}});
    counter.Reset();
    EXPECT_EQ(Read(counter), (Figures{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(counter.PassRateText().isEmpty());
    counter.OnResult(-1, 0);
    counter.OnResult(1, 0);
    EXPECT_EQ(Read(counter), (Figures{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
