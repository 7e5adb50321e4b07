// Batch counting as pure logic, station by station: the states, the running totals and the pass rate;
// when a batch ends (no board burns, none of an earlier batch is in place), the stations that stand
// empty then marked as never started (from whatever empty code they hold, again batch after batch), the
// USB 75/74 steps and the claim clear, independent counting; and the robotic arm's word of every batch,
// against the boards of that batch, through stations left empty, boards put in while a batch is open,
// stations swapped again and again, and marks that a station answers late, at once or not at all.
#include "multiburn/batchcounter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>
#include <initializer_list>
#include <utility>
#include <vector>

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
    bool SetResultFromAToB(int station, int from, int to) override
    {
        calls << QStringLiteral("a-to-b %1 %2 %3").arg(station).arg(from).arg(to);
        return Change(station, from, to);
    }
    bool SetResultFromAToBIfStarted(int station, int from, int to) override
    {
        calls << QStringLiteral("a-to-b-if %1 %2 %3").arg(station).arg(from).arg(to);
        return Change(station, from, to);
    }
    void ClearDfuDeviceClaims() override { calls << QStringLiteral("clear claims"); }
    void StartClock() override { calls << QStringLiteral("clock start"); }
    void StopClock() override { calls << QStringLiteral("clock stop"); }
    void ScheduleUsbFinalEnd(int delayMs, unsigned int generation) override
    {
        calls << QStringLiteral("schedule %1").arg(delayMs);
        scheduled << generation;
    }
    void ScheduleMarkRetry(int delayMs, unsigned int generation) override
    {
        calls << QStringLiteral("retry %1").arg(delayMs);
        retries << generation;
    }
    void ScheduleEmptyPlaceCheck(int delayMs, unsigned int generation, unsigned int ticket) override
    {
        calls << QStringLiteral("empty check %1").arg(delayMs);
        emptyChecks.append(qMakePair(generation, ticket));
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
    QVector<unsigned int> retries;
    QVector<QPair<unsigned int, unsigned int>> emptyChecks;

protected:
    // Whether the station's controller was asked (a station not started is not, see notStarted).
    virtual bool Change(int station, int from, int to)
    {
        if (results.at(station) == from) {
            results[station] = to;
            changed << qMakePair(station, to);
        }
        return !notStarted.contains(station);
    }

public:
    QVector<int> notStarted;
    // The changes made, in order, not yet told back.
    QVector<QPair<int, int>> changed;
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

// The changes the counter asked for are told back, as the controllers' queued notifications come.
void TellChanges(BatchCounter& counter, FakeStations& stations)
{
    while (!stations.changed.isEmpty()) {
        const QPair<int, int> change = stations.changed.takeFirst();
        counter.OnResult(change.first, static_cast<unsigned int>(change.second));
    }
}

// Every station reports Waiting: the batch starts.
void Ready(BatchCounter& counter, FakeStations& stations)
{
    for (int i = 0; i < stations.Count(); ++i) {
        Feed(counter, stations, {{i, BatchCounter::kWaiting}});
    }
}

// The words of the batches ended so far, each then reported.
std::string Words(BatchCounter& counter)
{
    std::string words;
    while (counter.ReportDue()) {
        words += counter.ReportPasses() ? 'P' : 'F';
        counter.ReportDone();
    }
    return words;
}

// state, total, success, fail, ready, started, batch passes, batch failures
struct Figures {
    int state, total, success, fail, ready, started, pass, failed;
    bool operator==(const Figures& o) const
    {
        return state == o.state && total == o.total && success == o.success && fail == o.fail && ready == o.ready &&
               started == o.started && pass == o.pass && failed == o.failed;
    }
};

std::ostream& operator<<(std::ostream& os, const Figures& f)
{
    return os << "{state " << f.state << ", total " << f.total << ", success " << f.success << ", fail " << f.fail
              << ", ready " << f.ready << ", started " << f.started << ", P " << f.pass << ", F " << f.failed << "}";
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
            static_cast<int>(c.BatchFailCount())};
}

struct Transition {
    const char* what;
    int stations;
    bool dfu;
    Reports reports;
    Figures expected;
};

TEST(BatchCounter, FollowsTheStatesAndCountsEachBoardOnce)
{
    // Three stations keep a batch open after one result.
    const Transition table[] = {
        {"WaitReady counts Waiting", 3, false, {{0, -3}, {1, -3}}, {0, 0, 0, 0, 2, 0, 0, 0}},
        {"WaitReady counts each station once", 3, false, {{0, -3}, {0, -3}, {0, -3}}, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"a board begun says its station waited for it", 3, false, {{0, -2}, {1, -2}}, {0, 0, 0, 0, 2, 2, 0, 0}},
        {"every station ready: the batch starts", 3, false, {{0, -3}, {1, -3}, {2, -3}}, {1, 0, 0, 0, 3, 0, 0, 0}},
        {"a burn starts", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}}, {2, 0, 0, 0, 3, 1, 0, 0}},
        {"74 of a searching USB station is nothing", 3, true, {{0, -3}, {1, -3}, {2, -3}, {0, 74}},
         {1, 0, 0, 0, 3, 0, 0, 0}},
        {"a pass while another board burns", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {0, 0}},
         {2, 1, 1, 0, 3, 2, 1, 0}},
        {"a start told twice counts once", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {0, -2}},
         {2, 0, 0, 0, 3, 1, 0, 0}},
        {"a failure", 3, false, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {1, 75}}, {2, 1, 0, 1, 3, 2, 0, 1}},
        {"a USB board lost while burning fails", 3, true, {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {1, 74}},
         {2, 1, 0, 1, 3, 2, 0, 1}},
        {"a passed board that leaves keeps its pass in the batch", 3, false,
         {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {0, 0}, {0, -3}}, {2, 1, 1, 0, 3, 2, 1, 0}},
        {"a result told twice counts once", 3, false,
         {{0, -3}, {1, -3}, {2, -3}, {0, -2}, {1, -2}, {2, -2}, {0, 0}, {0, 0}, {1, 4}, {1, 4}},
         {2, 2, 1, 1, 3, 3, 1, 1}},
        {"the last board's result ends the batch", 2, false, {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 5}},
         {1, 2, 1, 1, 2, 0, 0, 0}},
        {"the next batch's first board", 2, false,
         {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 0}, {0, -3}, {0, -2}}, {2, 2, 2, 0, 2, 1, 0, 0}},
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
        EXPECT_EQ(Words(counter), "P");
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
    EXPECT_EQ(Words(counter), "F");
    // A board that starts afterwards (the next batch's) runs the clock again.
    Feed(counter, stations, {{0, -3}});
    EXPECT_EQ(counter.GetState(), BatchCounter::Start);
    stations.Take();
    Feed(counter, stations, {{0, -2}});
    EXPECT_EQ(stations.Take(), QStringList{QStringLiteral("clock start")});
}

TEST(BatchCounter, ABatchEndsOnceNoBoardBurnsAndMarksOnlyTheStationThatStandsEmpty)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    Ready(counter, stations);
    // Station 0 passes and its board is already gone again; station 2 never gets a board.
    Feed(counter, stations, {{0, -2}, {1, -2}, {1, 9}});
    EXPECT_FALSE(stations.Take().contains(QStringLiteral("a-to-b-if 2 -3 1"))) << "station 0 still burns";
    Feed(counter, stations, {{0, 0}});
    EXPECT_EQ(stations.Take(), (QStringList{QStringLiteral("clock stop"), QStringLiteral("a-to-b-if 2 -3 1"),
                                            QStringLiteral("retry 1000")}));
    EXPECT_EQ(stations.results, (QVector<int>{0, 9, 1}));
    EXPECT_FALSE(counter.ReportDue()) << "the batch waits for the mark's answer";
    // The marked station reports its 1: counted as a failure, and the batch ends.
    Feed(counter, stations, {{2, 1}});
    EXPECT_EQ(Read(counter), (Figures{1, 3, 1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(Words(counter), "F");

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
    Feed(second, other, {{2, 1}});
    EXPECT_EQ(Words(second), "F");
}

// A failure ends a batch as a pass does: the stations still empty are marked, and the arm hears FAIL.
TEST(BatchCounter, AFailureEndsABatchWithEmptyStationsToo)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}});
    stations.Take();
    Feed(counter, stations, {{0, 6}});
    const QStringList calls = stations.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("a-to-b-if 1 -3 1"))) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("a-to-b-if 2 -3 1"))) << calls.join(", ").toStdString();
    Feed(counter, stations, {{1, 1}});
    EXPECT_FALSE(counter.ReportDue());
    Feed(counter, stations, {{2, 1}});
    EXPECT_EQ(Words(counter), "F");
    EXPECT_EQ(counter.FailCount(), 3U);
}

// One station swapped again and again while the others keep the boards of the last batch: no batch
// ends (a lone station never fills one), and its newest board takes the place of the ones before. The
// batch ends once the others' next boards have ended: its word is that of the boards in place then.
TEST(BatchCounter, AStationsNewestBoardTakesThePlaceOfTheOnesBeforeInItsBatch)
{
    FakeStations stations(4);
    BatchCounter counter(stations);
    counter.SetStationCount(4);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {3, -2}, {0, 0}, {1, 0}, {2, 0}, {3, 0}});
    ASSERT_EQ(Words(counter), "P");
    Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}});
    EXPECT_EQ(Words(counter), "") << "station 0's first board alone";
    Feed(counter, stations, {{0, -3}, {0, -2}, {0, 8}});
    for (int board = 0; board < 2; ++board) {
        Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}});
        EXPECT_EQ(Words(counter), "") << board;
    }
    EXPECT_EQ(counter.SuccessCount(), 7U);
    EXPECT_EQ(counter.BatchPassCount(), 1U);
    // The others get their next boards: station 0's newest board (a pass) is the one in the batch.
    Feed(counter, stations, {{1, -3}, {2, -3}, {3, -3}, {1, -2}, {2, -2}, {3, -2}, {1, 0}, {2, 0}});
    EXPECT_EQ(Words(counter), "");
    Feed(counter, stations, {{3, 0}});
    EXPECT_EQ(Words(counter), "P");
    EXPECT_EQ(counter.TotalCount(), 11U);
    EXPECT_EQ(counter.FailCount(), 1U);
    // Station 0 holds its board of that batch: another station's next board ends none.
    Feed(counter, stations, {{1, -3}, {1, -2}, {1, 0}});
    EXPECT_EQ(Words(counter), "");
}

// One station holds its passed board while another burns boards: when the held board leaves, nothing
// ends (no board's result came); its own next board then ends the batch with the other station's
// newest board. Every board counts once, and nothing counts as a failure.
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
        const QStringList calls = stations.Take();
        EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b 0 -3 1"))) << dfu << ": " << calls.join(", ").toStdString();
        EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b-if 0 -3 1"))) << dfu << ": " << calls.join(", ").toStdString();
        EXPECT_EQ(stations.results.at(0), BatchCounter::kWaiting) << dfu;
        Feed(counter, stations, {{0, -2}, {0, 0}});
        EXPECT_EQ(counter.SuccessCount(), 6U) << dfu;
        EXPECT_EQ(counter.FailCount(), 0U) << dfu;
        EXPECT_EQ(counter.TotalCount(), 6U) << dfu;
        EXPECT_EQ(Words(counter), "PP") << dfu;
    }
}

// A station whose board left after the batch before stands empty when the next batch ends: it is
// marked then, never the one whose board of the batch before is still in place (that one keeps the
// batch open until it has left).
TEST(BatchCounter, AStationEmptyWhenTheBatchEndsIsMarkedAndOneHoldingItsBoardKeepsTheBatchOpen)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(3);
        BatchCounter counter(stations);
        counter.SetStationCount(3);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 0}, {2, 0}});
        ASSERT_EQ(Words(counter), "P") << dfu;
        // Station 2's board leaves and its place stays empty; station 1 burns its next board while
        // station 0 holds its board: no batch ends.
        Feed(counter, stations, {{2, -3}, {1, -3}, {1, -2}, {1, 0}});
        stations.Take();
        EXPECT_EQ(Words(counter), "") << dfu;
        Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}});
        const QStringList calls = stations.Take();
        EXPECT_TRUE(calls.contains(dfu ? QStringLiteral("a-to-b 2 -3 1") : QStringLiteral("a-to-b-if 2 -3 1")))
            << dfu << ": " << calls.join(", ").toStdString();
        EXPECT_FALSE(calls.contains(dfu ? QStringLiteral("a-to-b 0 -3 1") : QStringLiteral("a-to-b-if 0 -3 1")))
            << dfu << ": " << calls.join(", ").toStdString();
        Feed(counter, stations, {{2, 1}});
        EXPECT_EQ(Words(counter), "F") << dfu;
    }
}

// Stations that report a result change at once, from inside the call that asked for it (a station
// whose controller runs on the window's thread does).
class EchoingStations : public FakeStations {
public:
    explicit EchoingStations(int count) : FakeStations(count) {}
    BatchCounter* counter = nullptr;

protected:
    bool Change(int station, int from, int to) override
    {
        const bool changes = results.at(station) == from;
        const bool asked = FakeStations::Change(station, from, to);
        changed.clear();
        if (changes && counter != nullptr) {
            counter->OnResult(station, static_cast<unsigned int>(to));
        }
        return asked;
    }
};

// Stations that answer their marks from inside the call: the batch ends once the walk is over, with
// every mark counted once.
TEST(BatchCounter, MarksAnsweredAtOnceEndTheBatchAfterEveryStationWasWalked)
{
    EchoingStations stations(3);
    BatchCounter counter(stations);
    stations.counter = &counter;
    counter.SetStationCount(3);
    counter.SetDfuFamily(true);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {0, 74}, {1, 0}, {2, 0}});
    ASSERT_EQ(Words(counter), "F");
    // Station 0's failed board and station 1's board leave and their places stay empty; station 2
    // burns its next board.
    Feed(counter, stations, {{0, -3}, {1, -3}, {2, -3}, {2, -2}});
    stations.Take();
    Feed(counter, stations, {{2, 0}});
    const QStringList calls = stations.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("a-to-b 0 -3 1"))) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("a-to-b 1 -3 1"))) << calls.join(", ").toStdString();
    EXPECT_EQ(Words(counter), "F");
    EXPECT_EQ(counter.FailCount(), 3U);  // station 0's board and both marks
    EXPECT_EQ(counter.SuccessCount(), 3U);
}

// A USB station's 74 is "no device" while it searches, but its board's failure once it burnt one: a
// failed board in place keeps the next batch open and is never marked (its failure counted once, its
// tile kept); once it has left, the station is marked from the code it holds as it searches.
TEST(BatchCounter, AFailedBoardInPlaceIsNeverMarkedAndASearchingStationIsMarkedFromItsCode)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    counter.SetDfuFamily(true);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 0}, {2, 74}});
    ASSERT_EQ(Words(counter), "F");
    // Stations 0 and 1 get their next boards; station 2 keeps its failed board.
    Feed(counter, stations, {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 0}});
    EXPECT_EQ(stations.results, (QVector<int>{0, 0, 74}));
    EXPECT_EQ(Words(counter), "");
    // It leaves, and its station searches for a device; the next board of station 0 ends the batch.
    Feed(counter, stations, {{2, -3}, {2, 74}, {0, -3}, {0, -2}});
    stations.Take();
    Feed(counter, stations, {{0, 0}});
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b 2 74 1")));
    Feed(counter, stations, {{2, 1}});
    EXPECT_EQ(Words(counter), "F");
    EXPECT_EQ(counter.FailCount(), 2U);
    EXPECT_EQ(counter.SuccessCount(), 5U);
}

// A station that stays empty is marked again at the end of every batch, from the mark it holds: its
// tile keeps "Fail", and each mark counts as a failure of its own batch.
TEST(BatchCounter, AStationThatStaysEmptyIsMarkedAgainEveryBatch)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetDfuFamily(dfu);
        Ready(counter, stations);
        for (int batch = 0; batch < 3; ++batch) {
            Feed(counter, stations, {{0, -3}, {0, -2}});
            stations.Take();
            Feed(counter, stations, {{0, 0}});
            const int from = batch == 0 ? -3 : 1;
            const QString mark = QStringLiteral("%1 1 %2 1").arg(dfu ? "a-to-b" : "a-to-b-if").arg(from);
            EXPECT_TRUE(stations.Take().contains(mark)) << dfu << " batch " << batch;
            EXPECT_FALSE(counter.ReportDue()) << dfu << " batch " << batch;
            TellChanges(counter, stations);
            EXPECT_EQ(Words(counter), "F") << dfu << " batch " << batch;
        }
        EXPECT_EQ(counter.FailCount(), 3U) << dfu;
        EXPECT_EQ(counter.SuccessCount(), 3U) << dfu;
        // A board goes into the empty place: its station takes part with it.
        Feed(counter, stations, {{1, -2}, {0, -3}, {0, -2}, {1, 0}, {0, 0}});
        EXPECT_EQ(Words(counter), "P") << dfu;
        EXPECT_TRUE(stations.Take().filter(QStringLiteral("set")).isEmpty()) << dfu << ": no station forced to Waiting";
    }
}

// A station marked "never started" that gets a board and burns it holds that board: it is never forced
// to Waiting nor marked again while its board is in place, and its board counts in the next batch.
TEST(BatchCounter, AMarkedStationThatBurntABoardSinceIsNeverMarkedForIt)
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
        }
        const QStringList calls = stations.Take();
        for (const char* forced : {"set 1 -3", "set-if 1 -3", "a-to-b 1 -3 1", "a-to-b-if 1 -3 1", "a-to-b 1 1 1",
                                   "a-to-b-if 1 1 1"}) {
            EXPECT_FALSE(calls.contains(QLatin1String(forced))) << dfu << ": " << calls.join(", ").toStdString();
        }
        EXPECT_EQ(stations.results.at(1), 0) << dfu;
        EXPECT_EQ(counter.SuccessCount(), 5U) << dfu;
        EXPECT_EQ(counter.FailCount(), 1U) << dfu << ": the one mark of the empty station";
        EXPECT_EQ(Words(counter), "FP") << dfu;
    }
}

struct UsbEnd {
    const char* what;
    Reports reports;
    QVector<int> after;
    const char* heldMessage;  // null: the claims are cleared
};

TEST(BatchCounter, EndsUsbBatchesByTheirTables)
{
    // Three USB stations; the last report of each row ends the batch.
    const UsbEnd table[] = {
        {"pass end", {{0, -2}, {0, 0}}, {0, 1, 1}, nullptr},
        {"failure end", {{0, -2}, {0, 9}}, {9, 1, 1}, nullptr},
        {"failure end with a held result", {{0, -2}, {0, 75}}, {74, 1, 1}, "HandleFsmDoingFail flag is true"},
        {"complete end", {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 0}, {2, 5}}, {0, 0, 5}, nullptr},
        {"complete end with a held result", {{0, -2}, {1, -2}, {2, -2}, {0, 0}, {1, 75}, {2, 0}}, {0, 74, 0},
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
                stations.Take();
            }
            Feed(counter, stations, {*it});
        }
        EXPECT_EQ(stations.results, row.after) << row.what;
        QStringList calls = stations.Take();
        EXPECT_EQ(calls.first(), QStringLiteral("clock stop")) << row.what;
        EXPECT_FALSE(calls.contains(QStringLiteral("a-to-b 0 0 -3"))) << row.what;
        calls.removeAll(QStringLiteral("retry 1000"));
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
    // Two start, one passes, the third searches for its device; the other's held result ends the batch.
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}, {2, 74}});
    stations.Take();
    Feed(counter, stations, {{1, 75}});
    EXPECT_EQ(stations.results, (QVector<int>{0, 75, 1}));
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b 2 74 1")));
    // The marked station's answer ends the batch: the second pass is scheduled.
    Feed(counter, stations, {{2, 1}});
    QStringList calls = stations.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("schedule 100")));
    ASSERT_EQ(stations.scheduled.size(), 1);
    EXPECT_EQ(stations.results, (QVector<int>{0, 75, 1}));
    counter.ContinueUsbFinalEnd(stations.scheduled.first());
    EXPECT_EQ(stations.results, (QVector<int>{0, 74, 1}));
    EXPECT_EQ(stations.Take().last(), QStringLiteral("debug HandleFsmFinalForUSB flag is true"));
    EXPECT_EQ(Words(counter), "F");

    // A "Disconnect all" before the second pass: it does nothing.
    stations.results = {75, 75, 75};
    counter.Reset();
    counter.ContinueUsbFinalEnd(stations.scheduled.first());
    EXPECT_TRUE(stations.Take().isEmpty());
    EXPECT_EQ(stations.results, (QVector<int>{75, 75, 75}));
}

// Stations that count on their own: a batch ends once every station has ended a board in it and none
// burns; a station's next board belongs to the batch under way, in place of the one before.
TEST(BatchCounter, CountsIndependentResultsOncePerStationAndBatch)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetIndependent(true);
        counter.SetDfuFamily(dfu);
        Feed(counter, stations, {{0, -3}, {0, -2}, {0, 0}, {0, 0}, {1, -2}, {1, 74}});
        EXPECT_EQ(Words(counter), "F") << dfu;
        Feed(counter, stations, {{1, -3}, {1, -2}, {1, 75}});
        EXPECT_EQ(Words(counter), "") << dfu << ": station 0 has no board of this batch";
        EXPECT_EQ(counter.GetState(), BatchCounter::WaitReady);
        EXPECT_EQ(counter.TotalCount(), 3U);
        EXPECT_EQ(counter.SuccessCount(), 1U);
        EXPECT_EQ(counter.FailCount(), 2U);
        EXPECT_EQ(counter.PassRateText(), QStringLiteral("33.3333%"));
        const QStringList calls = stations.Take();
        EXPECT_EQ(calls.count(QStringLiteral("clear claims")), dfu ? 9 : 0);
        EXPECT_TRUE(calls.filter(QStringLiteral("a-to-b")).isEmpty()) << "no station is marked";
        EXPECT_TRUE(calls.filter(QStringLiteral("clock")).isEmpty()) << "no batch clock";
        EXPECT_EQ(counter.BatchFailCount(), 1U) << dfu;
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
TEST(BatchCounter, ReportsOnceTheBatchsBoardsHaveEndedAndNeverForReturningStations)
{
    FakeStations stations(2);
    BatchCounter counter(stations);
    counter.SetStationCount(2);
    Ready(counter, stations);
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}});
    EXPECT_FALSE(counter.ReportDue());
    Feed(counter, stations, {{1, 0}});
    EXPECT_TRUE(counter.ReportDue());
    EXPECT_TRUE(counter.ReportPasses());
    counter.ReportDone();
    EXPECT_EQ(Read(counter), (Figures{1, 2, 2, 0, 2, 0, 0, 0}));
    // The boards are swapped: both stations report Waiting.
    Feed(counter, stations, {{0, -3}, {1, -3}});
    EXPECT_FALSE(counter.ReportDue());
    Feed(counter, stations, {{0, -2}, {1, -2}, {0, 0}, {1, 3}});
    EXPECT_TRUE(counter.ReportDue());
    EXPECT_FALSE(counter.ReportPasses());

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
    EXPECT_TRUE(counter.ReportDue());
    counter.Reset();
    EXPECT_EQ(Read(counter), (Figures{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(counter.ReportDue());
    EXPECT_TRUE(counter.PassRateText().isEmpty());
    counter.OnResult(-1, 0);
    counter.OnResult(1, 0);
    EXPECT_EQ(Read(counter), (Figures{0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- The robotic arm's word, batch by batch --------------------------------------------------------

// One report, or a change of a controller's result the test makes without its word reaching the
// counter yet (its notification is on its way): `silent`.
struct Event {
    int station;
    int code;
    bool silent = false;
    const char* wordsSoFar = nullptr;  // the arm's commands after this event, when given
};
Event Silent(int station, int code) { return {station, code, true}; }
// A swap's time passes with nothing reported: the pauses the counter asked for run out.
constexpr int kPauseStation = -100;
const Event Pause{kPauseStation, 0};
// Only the pause asked first runs out.
constexpr int kPauseOfFirstLeaveStation = -101;
const Event PauseOfFirstLeave{kPauseOfFirstLeaveStation, 0};
Event Then(int station, int code, const char* wordsSoFar) { return {station, code, false, wordsSoFar}; }

// Each event is fed, then the marks the stations took are told back (their notifications come after
// the one that asked); `words` are the arm's commands, batch by batch, at the end.
struct ArmRow {
    const char* what;
    int stations;
    bool dfu;
    bool independent;
    std::vector<Event> events;
    const char* words;
};

std::vector<Event> Round(std::initializer_list<std::pair<int, int>> boards, bool swap = true)
{
    // Every named station's board leaves (when `swap`), every one's next board begins, then each ends
    // with its code, in order.
    std::vector<Event> events;
    if (swap) {
        for (const auto& board : boards) {
            events.push_back({board.first, -3});
        }
    }
    for (const auto& board : boards) {
        events.push_back({board.first, -2});
    }
    for (const auto& board : boards) {
        events.push_back({board.first, board.second});
    }
    return events;
}

std::vector<Event> Join(std::initializer_list<std::vector<Event>> parts)
{
    std::vector<Event> all;
    for (const std::vector<Event>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

constexpr int kGood = 0;
constexpr int kFailed = 7;

TEST(BatchCounter, EveryBatchsWordDescribesTheBoardsOfThatBatch)
{
    // Station 1's board leaves after two full batches and its place stays empty for three batches of
    // station 0 alone; then a board goes into it (its batch waits for station 0's next board), then
    // full batches with mixed results.
    const std::vector<Event> plan = Join({
        Round({{0, kGood}, {1, kGood}}, false), Round({{0, kGood}, {1, kGood}}), {{1, -3}},
        Round({{0, kGood}}), Round({{0, kFailed}}), Round({{0, kGood}}),
        Round({{1, kGood}}, false), Round({{0, kGood}}),
        Round({{0, kFailed}, {1, kGood}}), Round({{0, kGood}, {1, kGood}}), Round({{0, kGood}, {1, kFailed}}),
        Round({{0, kGood}, {1, kGood}}),
    });
    // The same on four stations: station 3's place stands empty while the others burn three batches.
    const std::vector<Event> four = Join({
        Round({{0, kGood}, {1, kGood}, {2, kGood}, {3, kGood}}, false), {{3, -3}},
        Round({{0, kGood}, {1, kGood}, {2, kGood}}), Round({{0, kFailed}, {1, kGood}, {2, kGood}}),
        Round({{0, kGood}, {1, kGood}, {2, kGood}}), Round({{3, kGood}}, false),
        Round({{0, kFailed}, {1, kGood}, {2, kFailed}}), Round({{0, kGood}, {1, kGood}, {2, kGood}, {3, kGood}}),
        Round({{0, kGood}, {1, kGood}, {2, kGood}, {3, kGood}}),
    });
    const ArmRow table[] = {
        {"an empty place for three batches", 2, false, false, plan, "PPFFFPFPFP"},
        {"an empty place for three batches, USB", 2, true, false, plan, "PPFFFPFPFP"},
        {"an empty place for three batches, on their own", 2, false, true, plan, "PPPFPFP"},
        {"four stations, one empty for three batches", 4, false, false, four, "PFFFFPP"},
        {"four stations on their own", 4, false, true, four, "PPPP"},
        // A USB station searching for its device (74) while its place is empty is marked from 74.
        {"a searching USB station", 2, true, false,
         Join({Round({{0, kGood}, {1, kGood}}, false), {{1, -3}, {1, 74}}, Round({{0, kGood}}), {{1, 74}},
               Round({{0, kGood}})}),
         "PFF"},
        // A board put in while the batch is open belongs to it: the batch waits for it, and its word is
        // that board's.
        {"a board put in while the batch is open", 2, false, false,
         {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, kGood}, {0, -3}, {0, -2}, {1, kGood}, {0, kFailed}}, "F"},
        {"on their own", 2, false, true,
         {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, kGood}, {0, -3}, {0, -2}, {1, kGood}, {0, kFailed}}, "F"},
        // A station swapped three times while the other holds its board of the batch before: only its
        // newest board is in the next batch.
        {"a station swapped again and again", 2, false, false,
         Join({Round({{0, kGood}, {1, kGood}}, false), Round({{0, kFailed}}), Round({{0, kGood}}),
               Round({{0, kFailed}}), Round({{1, kGood}})}),
         "PF"},
        {"a station swapped again and again, on their own", 2, false, true,
         Join({Round({{0, kGood}, {1, kGood}}, false), Round({{0, kFailed}}), Round({{0, kGood}}),
               Round({{0, kFailed}}), Round({{1, kGood}})}),
         "PF"},
        // The command waits for every board of the batch: station 1's start comes after station 0's
        // result (a slow machine), the mark it is then asked is turned down, and its board's result
        // makes the word.
        {"a start that comes after the other station's result", 2, false, false,
         {{0, -3}, {1, -3}, {0, -2}, Silent(1, -2), {0, kGood}, {1, -2}, {1, kFailed}}, "F"},
        {"both boards begun, one ended", 2, false, false, {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, kGood}}, ""},
        // A station that says it waits only after the other's board has begun (a slow machine): the
        // first batch marks it; its board then waits for the next batch, which ends with the last
        // board's result, never while one of its boards burns.
        {"a station ready late", 2, false, false,
         {{0, -3}, {0, -2}, {1, -3}, Then(0, kGood, "F"), {1, -2}, Then(1, kGood, "F"), {0, -3}, {1, -3}, {0, -2},
          {1, -2}, Then(0, kGood, "F"), {1, kGood}},
         "FP"},
        // A station whose board of the batch before leaves only after the other station's next board has
        // ended: the batch waits a swap's time for a board in its place, then ends with the place marked.
        {"a held board that leaves after the other's result", 2, false, false,
         Join({Round({{0, kGood}, {1, kGood}}, false), Round({{0, kGood}}), {Then(1, -3, "P"), Pause}}),
         "PF"},
        {"a held board that leaves after the other's result, USB", 2, true, false,
         Join({Round({{0, kGood}, {1, kGood}}, false), Round({{0, kFailed}}), {{1, -3}, Pause}}), "PF"},
        // The same leave as the first half of a swap: the board put in within the pause belongs to the
        // batch, and the pause ends nothing.
        {"a held board swapped after the other's result", 2, false, false,
         Join({Round({{0, kGood}, {1, kGood}}, false), Round({{0, kGood}}), {{1, -3}, {1, -2}, Pause, {1, kGood}}}),
         "PP"},
        // Two held boards leave one after the other: the earlier one's pause ends nothing while the later
        // place may still be half of a swap.
        {"two held boards leave after the third's result", 3, false, false,
         Join({Round({{0, kGood}, {1, kGood}, {2, kGood}}, false), Round({{0, kGood}}),
               {{1, -3}, {2, -3}, PauseOfFirstLeave, {1, -2}, {2, -2}, {1, kGood}, {2, kGood}}}),
         "PP"},
        // A station that holds a board at "Connect all" (its first word a result) keeps the first batch
        // open until that board has left and its next one has ended.
        {"a board held from before", 2, false, false,
         {{0, -3}, {1, kGood}, {0, -2}, {0, kGood}, {1, -3}, {1, -2}, {1, kFailed}}, "F"},
    };
    for (const ArmRow& row : table) {
        FakeStations stations(row.stations);
        BatchCounter counter(stations);
        counter.SetStationCount(static_cast<unsigned int>(row.stations));
        counter.SetDfuFamily(row.dfu);
        counter.SetIndependent(row.independent);
        std::string words;
        for (const Event& event : row.events) {
            if (event.station == kPauseStation || event.station == kPauseOfFirstLeaveStation) {
                auto checks = std::exchange(stations.emptyChecks, {});
                if (event.station == kPauseOfFirstLeaveStation && checks.size() > 1) {
                    stations.emptyChecks = checks.mid(1);
                    checks.resize(1);
                }
                for (const auto& [generation, ticket] : checks) {
                    counter.CheckEmptyPlace(generation, ticket);
                    TellChanges(counter, stations);
                }
                words += Words(counter);
                continue;
            }
            if (event.silent) {
                stations.results[event.station] = event.code;
                continue;
            }
            Feed(counter, stations, {{event.station, event.code}});
            TellChanges(counter, stations);
            words += Words(counter);
            if (event.wordsSoFar != nullptr) {
                EXPECT_EQ(words, event.wordsSoFar) << row.what << ", after station " << event.station << " said " << event.code;
            }
        }
        EXPECT_EQ(words, row.words) << row.what;
        // Marks only for stations that stood empty, and only in batches.
        if (row.independent) {
            EXPECT_TRUE(stations.Take().filter(QStringLiteral("a-to-b")).isEmpty()) << row.what;
        }
    }
}

// A mark the station's controller turns down without a word (its board had answered, then went before
// it began) is asked again a while later, from what the controller holds; until it is answered the
// batch does not end.
TEST(BatchCounter, AMarkTurnedDownWithoutAWordIsAskedAgain)
{
    FakeStations stations(2);
    BatchCounter counter(stations);
    counter.SetStationCount(2);
    Ready(counter, stations);
    stations.results[1] = 99;  // what no mark is asked from: the controller turns it down
    Feed(counter, stations, {{0, -2}, {0, 0}});
    EXPECT_FALSE(counter.ReportDue());
    ASSERT_EQ(stations.retries.size(), 1);
    // The retry finds the controller holding a board's code: its word settles it, nothing is asked.
    stations.Take();
    counter.RetryMarks(stations.retries.last());
    EXPECT_TRUE(stations.Take().filter(QStringLiteral("a-to-b")).isEmpty());
    ASSERT_EQ(stations.retries.size(), 2);
    // Back in its empty place's code: asked again, answered, and the batch ends.
    stations.results[1] = -3;
    counter.RetryMarks(stations.retries.last());
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b-if 1 -3 1")));
    TellChanges(counter, stations);
    EXPECT_EQ(Words(counter), "F");
    // A retry of an earlier session does nothing.
    counter.Reset();
    counter.RetryMarks(stations.retries.first());
    EXPECT_TRUE(stations.Take().isEmpty());

    // A station that is not running cannot answer: it counts as marked at once.
    FakeStations stopped(2);
    BatchCounter other(stopped);
    other.SetStationCount(2);
    Ready(other, stopped);
    stopped.notStarted = {1};
    Feed(other, stopped, {{0, -2}, {0, 0}});
    EXPECT_EQ(Words(other), "F");
    EXPECT_EQ(other.FailCount(), 1U);
}

}  // namespace
