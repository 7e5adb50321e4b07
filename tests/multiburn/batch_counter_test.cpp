// Batch counting as pure logic: every transition of the four states for serial and USB stations, the
// ends of partial and complete batches (waiting stations marked 1, the USB 75/74 steps and the claim
// clear), the next batch, independent counting, the pass rate, the report condition, and the USB
// final end's delayed second pass, which a "Disconnect all" in between cancels.
#include "multiburn/batchcounter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>
#include <initializer_list>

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

void Feed(BatchCounter& counter, std::initializer_list<int> codes)
{
    for (int code : codes) {
        counter.OnResult(static_cast<unsigned int>(code));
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
    std::initializer_list<int> codes;
    Figures expected;
};

TEST(BatchCounter, FollowsEveryTransitionOfTheFourStates)
{
    // Three stations keep a batch open after one result, so the rows of states 2 and 3 are seen alone.
    const Transition table[] = {
        {"WaitReady counts Waiting", 3, false, {-3, -3}, {0, 0, 0, 0, 2, 0, 0, 0, 0}},
        {"WaitReady ignores other results", 3, false, {0, 5, -2}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"every station ready starts the batch", 3, false, {-3, -3, -3}, {1, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"no stations: any result starts a batch", 0, false, {7}, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Start: a burn starts", 3, false, {-3, -3, -3, -2}, {2, 0, 0, 0, 3, 1, 0, 0, 0}},
        {"Start: Waiting", 3, false, {-3, -3, -3, -3}, {1, 0, 0, 0, 4, 0, 0, 0, 0}},
        {"Start: a pass before any burn is not counted", 3, false, {-3, -3, -3, 0}, {1, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"Start: 74 fails a serial station", 3, false, {-3, -3, -3, 74}, {1, 1, 0, 1, 3, 0, 0, 0, 0}},
        {"Start: 74 is nothing for USB", 3, true, {-3, -3, -3, 74}, {1, 0, 0, 0, 3, 0, 0, 0, 0}},
        {"Start: a failure", 3, false, {-3, -3, -3, 9}, {1, 1, 0, 1, 3, 0, 0, 0, 0}},
        {"Doing: a pass", 3, false, {-3, -3, -3, -2, -2, 0}, {3, 1, 1, 0, 3, 2, 1, 0, 0}},
        {"Doing: another start", 3, false, {-3, -3, -3, -2, -2}, {2, 0, 0, 0, 3, 2, 0, 0, 0}},
        {"Doing: Waiting and 74 are nothing", 3, false, {-3, -3, -3, -2, -3, 74}, {2, 0, 0, 0, 3, 1, 0, 0, 0}},
        {"Doing: a failure", 3, false, {-3, -3, -3, -2, -2, 75}, {3, 1, 0, 1, 3, 2, 0, 1, 0}},
        {"Final: a start goes back to Doing", 3, false, {-3, -3, -3, -2, -2, 0, -2}, {2, 1, 1, 0, 3, 3, 1, 0, 0}},
        {"Final: a station returns", 3, false, {-3, -3, -3, -2, -2, 0, -3}, {3, 1, 1, 0, 3, 2, 1, 0, 1}},
        {"Final: 74 is nothing", 3, false, {-3, -3, -3, -2, -2, 0, 74}, {3, 1, 1, 0, 3, 2, 1, 0, 0}},
        {"Final: a pass", 3, false, {-3, -3, -3, -2, -2, -2, 0, 0}, {3, 2, 2, 0, 3, 3, 2, 0, 0}},
        {"Final: a failure", 3, false, {-3, -3, -3, -2, -2, -2, 0, 4}, {3, 2, 1, 1, 3, 3, 1, 1, 0}},
        {"all passed and back: the next batch", 2, false, {-3, -3, -2, -2, 0, 0, -3, -3}, {1, 2, 2, 0, 0, 0, 0, 0, 0}},
        {"next batch needs every passed station back", 2, false, {-3, -3, -2, -2, 0, 0, -3}, {3, 2, 2, 0, 2, 2, 2, 0, 1}},
    };
    for (const Transition& row : table) {
        FakeStations stations(row.stations);
        BatchCounter counter(stations);
        counter.SetStationCount(static_cast<unsigned int>(row.stations));
        counter.SetDfuFamily(row.dfu);
        Feed(counter, row.codes);
        EXPECT_EQ(Read(counter), row.expected) << row.what;
    }
}

TEST(BatchCounter, StartsABatchByShowingTheResultsAgainAndRunsTheClockWhileBurning)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetDfuFamily(dfu);
        Feed(counter, {-3, -3});
        const QString show = dfu ? QStringLiteral("show") : QStringLiteral("show-if");
        EXPECT_EQ(stations.Take(), (QStringList{show + QStringLiteral(" 0"), show + QStringLiteral(" 1")}));
        Feed(counter, {-2, -2});
        EXPECT_EQ(stations.Take(), QStringList{QStringLiteral("clock start")});
        stations.results = {0, 0};
        Feed(counter, {0});
        EXPECT_TRUE(stations.Take().isEmpty());
        Feed(counter, {0});
        QStringList complete{QStringLiteral("clock stop")};
        if (dfu) {
            complete << QStringLiteral("a-to-b 0 0 -3") << QStringLiteral("a-to-b 1 0 -3") << QStringLiteral("clear claims");
        }
        EXPECT_EQ(stations.Take(), complete) << dfu;
        EXPECT_EQ(stations.results, dfu ? (QVector<int>{-3, -3}) : (QVector<int>{0, 0}));
    }
}

TEST(BatchCounter, APartialSerialBatchMarksTheStationThatNeverStartedAndCountsItsFailure)
{
    FakeStations stations(2);
    BatchCounter counter(stations);
    counter.SetStationCount(2);
    Feed(counter, {-3, -3, -2});
    stations.results = {0, -3};
    stations.Take();
    Feed(counter, {0});
    EXPECT_EQ(stations.Take(), (QStringList{QStringLiteral("clock stop"), QStringLiteral("a-to-b-if 0 -3 1"),
                                            QStringLiteral("a-to-b-if 1 -3 1")}));
    EXPECT_EQ(stations.results, (QVector<int>{0, 1}));
    EXPECT_FALSE(counter.ReportDue());
    // The marked station reports its 1, which the Final state counts as a failure.
    Feed(counter, {1});
    EXPECT_EQ(Read(counter), (Figures{3, 2, 1, 1, 2, 1, 1, 1, 0}));
    EXPECT_TRUE(counter.ReportDue());
}

TEST(BatchCounter, AFailureEndsAPartialBatchOnlyAfterAPass)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    Feed(counter, {-3, -3, -3, -2});
    stations.Take();
    Feed(counter, {6});  // no pass yet: the other two may still start
    EXPECT_TRUE(stations.Take().isEmpty());
    Feed(counter, {-2, 0});
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b-if 2 -3 1")));
}

struct UsbEnd {
    const char* what;
    QVector<int> before;
    std::initializer_list<int> codes;
    QVector<int> after;
    const char* heldMessage;  // null: the claims are cleared
};

TEST(BatchCounter, EndsUsbBatchesByTheirTables)
{
    // Three USB stations; the last code of each row ends the batch; `before` is what the stations hold
    // when it arrives.
    const UsbEnd table[] = {
        {"pass end", {0, -3, -3}, {-3, -3, -3, -2, 0}, {0, 1, 1}, nullptr},
        {"pass end with a held result", {0, 75, -3}, {-3, -3, -3, -2, 0}, {0, 74, 1}, "HandleFsmDoingSub flag is true"},
        // A failure in Doing ends a batch only when a burn restarted after the batch's results covered
        // every start; a fourth Waiting keeps the batch partial.
        {"failure end", {0, 5, -3}, {-3, -3, -3, -3, -2, -2, 0, 5, -2, 5}, {-3, 5, 1}, nullptr},
        {"failure end with a held result", {75, 0, -3}, {-3, -3, -3, -3, -2, -2, 0, 5, -2, 75}, {74, -3, 1},
         "HandleFsmDoingFail flag is true"},
        {"complete end", {0, 0, 5}, {-3, -3, -3, -2, -2, -2, 0, 0, 5}, {-3, -3, 5}, nullptr},
        {"complete end with a held result", {0, 75, 0}, {-3, -3, -3, -2, -2, -2, 0, 75, 0}, {-3, 74, -3},
         "HandleFsmDoingForUSBFinish flag is true"},
    };
    for (const UsbEnd& row : table) {
        FakeStations stations(3);
        BatchCounter counter(stations);
        counter.SetStationCount(3);
        counter.SetDfuFamily(true);
        const std::initializer_list<int>& codes = row.codes;
        for (auto it = codes.begin(); it != codes.end(); ++it) {
            if (it + 1 == codes.end()) {
                stations.results = row.before;
                stations.Take();
            }
            counter.OnResult(static_cast<unsigned int>(*it));
        }
        EXPECT_EQ(stations.results, row.after) << row.what;
        const QStringList calls = stations.Take();
        EXPECT_EQ(calls.first(), QStringLiteral("clock stop")) << row.what;
        if (row.heldMessage == nullptr) {
            EXPECT_EQ(calls.last(), QStringLiteral("clear claims")) << row.what;
        } else {
            EXPECT_EQ(calls.last(), QStringLiteral("debug ") + QString::fromLatin1(row.heldMessage)) << row.what;
            EXPECT_FALSE(calls.contains(QStringLiteral("clear claims"))) << row.what;
        }
    }
}

TEST(BatchCounter, TheUsbFinalEndReturnsPassedStationsOnlyInItsDelayedSecondPass)
{
    FakeStations stations(3);
    BatchCounter counter(stations);
    counter.SetStationCount(3);
    counter.SetDfuFamily(true);
    // Two start, one passes (state 3), the third never starts; the other's failure arrives in state 3.
    Feed(counter, {-3, -3, -3, -2, -2, 0});
    stations.results = {0, 5, 74};
    stations.Take();
    Feed(counter, {5});
    EXPECT_EQ(stations.results, (QVector<int>{0, 5, 1}));
    EXPECT_TRUE(stations.Take().contains(QStringLiteral("a-to-b 2 74 1")));
    // The marked station's failure completes the batch: R 3 <= P + F, so the second pass is scheduled.
    Feed(counter, {1});
    QStringList calls = stations.Take();
    EXPECT_TRUE(calls.contains(QStringLiteral("schedule 100")));
    ASSERT_EQ(stations.scheduled.size(), 1);
    EXPECT_EQ(stations.results, (QVector<int>{0, 5, 1}));
    counter.ContinueUsbFinalEnd(stations.scheduled.first());
    EXPECT_EQ(stations.results, (QVector<int>{-3, 5, 1}));
    EXPECT_EQ(stations.Take().last(), QStringLiteral("clear claims"));

    // A "Disconnect all" before the second pass: it does nothing.
    stations.results = {0, 0, 0};
    counter.Reset();
    counter.ContinueUsbFinalEnd(stations.scheduled.first());
    EXPECT_TRUE(stations.Take().isEmpty());
    EXPECT_EQ(stations.results, (QVector<int>{0, 0, 0}));
}

TEST(BatchCounter, CountsIndependentResultsOneByOne)
{
    for (bool dfu : {false, true}) {
        FakeStations stations(2);
        BatchCounter counter(stations);
        counter.SetStationCount(2);
        counter.SetIndependent(true);
        counter.SetDfuFamily(dfu);
        Feed(counter, {-3, -2, 0, 74, 75, -2, -3});
        EXPECT_EQ(Read(counter), (Figures{0, 3, 1, 2, 0, 0, 1, 2, 0})) << dfu;
        EXPECT_EQ(counter.PassRateText(), QStringLiteral("33.3333%"));
        EXPECT_EQ(stations.Take().count(QStringLiteral("clear claims")), dfu ? 7 : 0);
        EXPECT_TRUE(counter.ReportDue());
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

// F2: stations that come back ready after a report never make a second, failing report.
TEST(BatchCounter, ReportsOnceTheBatchResultsCoverEveryStationAndNeverForReturningStations)
{
    FakeStations stations(2);
    BatchCounter counter(stations);
    counter.SetStationCount(2);
    Feed(counter, {-3, -3, -2, -2, 0});
    EXPECT_FALSE(counter.ReportDue());
    Feed(counter, {0});
    EXPECT_TRUE(counter.ReportDue());
    counter.ResetAfterReport();
    EXPECT_EQ(Read(counter), (Figures{3, 2, 2, 0, 2, 0, 0, 0, 0}));
    // The boards are swapped: both stations report Waiting.
    Feed(counter, {-3, -3});
    EXPECT_FALSE(counter.ReportDue());
    EXPECT_EQ(counter.ReturnedCount(), 2U);
    // The next burns start from Final directly and are counted as a batch of their own.
    Feed(counter, {-2, -2, 0, 3});
    EXPECT_TRUE(counter.ReportDue());
    EXPECT_EQ(counter.BatchPassCount(), 1U);

    FakeStations none(0);
    BatchCounter empty(none);
    Feed(empty, {0, 0});
    EXPECT_FALSE(empty.ReportDue());
}

TEST(BatchCounter, ResetReturnsEverythingToWaitReady)
{
    FakeStations stations(1);
    BatchCounter counter(stations);
    counter.SetStationCount(1);
    Feed(counter, {-3, -2, 0});
    counter.Reset();
    EXPECT_EQ(Read(counter), (Figures{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(counter.PassRateText().isEmpty());
}

}  // namespace
