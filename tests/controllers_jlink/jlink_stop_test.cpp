// Ending a commander: Stop during a long download ends it with every process it started and allows
// no retry; a commander that never answers is ended at the time-out; tearing the controller down ends
// it at once rather than after minutes.
#include "jlink_fixture.h"

#include "engine/messageids.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using jlinktest::Entry;
using jlinktest::JLinkBench;
using jlinktest::RandomBytes;
using jlinktest::Recorder;

// Each test sets its fault before it makes the controller, and takes the process ids to watch from
// the fake commander's journal.
class JLinkStop : public ::testing::Test {
protected:
    void Prepare(BurnCtrl& ctrl)
    {
        // The second test builds the same 3000 bytes again from seed 31 and expects them in flash
        // at 0x1000, so size, seed and address must change in both places.
        const QByteArray image = RandomBytes(3000, 31);
        BinFileMap given;
        given.insert(0, Entry(bench.WriteSource(QStringLiteral("app.bin"), image), QStringLiteral("app.bin"), 0,
                              image.size(), 0x1000));
        ctrl.BuildBurnCmdList(given);
    }
    // Waits until the fake commander says it hangs; returns its process group.
    qint64 WaitForHang()
    {
        // A failed EXPECT does not leave the test, so after a wait that ran out the callers still
        // have to assert on the returned group.
        const bool hanging =
            testsupport::WaitFor([&] { return !bench.Journal(QStringLiteral("hang")).isEmpty(); }, 10000);
        EXPECT_TRUE(hanging);
        const QList<QJsonObject> starts = bench.Journal(QStringLiteral("start"));
        // The erase run has journaled a start too, so the last entry is the one that belongs to
        // the hanging download; 0 means there was no entry.
        return starts.isEmpty() ? 0 : starts.last().value(QStringLiteral("group")).toVariant().toLongLong();
    }
    qint64 ChildPid() const
    {
        const QList<QJsonObject> children = bench.Journal(QStringLiteral("child"));
        return children.isEmpty() ? 0 : children.last().value(QStringLiteral("child")).toVariant().toLongLong();
    }
    static bool ProcessGone(qint64 pid)
    {
        // The process name stands in parentheses and may itself hold spaces or a ')', so the state
        // letter is sought two characters after the last one: "42 (a) b) Z 1" gives Z. A zombie
        // counts as gone because it has ended and only waits to be reaped.
        const QByteArray stat = testsupport::ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
    }

    JLinkBench bench{8};
};

TEST_F(JLinkStop, StopDuringALongDownloadEndsTheCommanderAndEverythingItStarted)
{
    bench.SetFault(QStringLiteral("hang-child@loadbin#*"));
    // At 120 s the time-out lies far beyond the 10 s waits below, so an end within them comes from
    // the stop.
    auto ctrl = bench.MakeController(120000);
    Recorder recorder(ctrl.get());
    Prepare(*ctrl);
    jlinktest::Post(*ctrl, MSG_START_CONNECT);
    const qint64 group = WaitForHang();
    const qint64 child = ChildPid();
    ASSERT_GT(group, 1);
    ASSERT_GT(child, 1);
    ASSERT_TRUE(jlinktest::GroupAlive(group));
    // While it runs, neither a new image list nor a second start touches the run.
    const QByteArray cut = testsupport::ReadAll(bench.WorkFolder() + QStringLiteral("/app.bin"));
    ctrl->BuildBurnCmdList(BinFileMap());
    EXPECT_EQ(testsupport::ReadAll(bench.WorkFolder() + QStringLiteral("/app.bin")), cut);
    jlinktest::Post(*ctrl, MSG_START_CONNECT);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return recorder.texts.contains(QStringLiteral("A J-Link run is already in progress.")); }, 5000));

    QElapsedTimer clock;
    clock.start();
    jlinktest::Post(*ctrl, MSG_CLOSE_JLINK);
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Ended(); }, 10000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_EQ(recorder.finished, 0);
    // The processes may vanish a little after the run is reported as ended, hence the polling.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !jlinktest::GroupAlive(group) && ProcessGone(child); }, 3000))
        << "a process of the commander's group is left";
    // No retry after a stop, also none that was already on its way.
    testsupport::WaitFor([] { return false; }, 300);
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 1);
    EXPECT_EQ(bench.Runs(QStringLiteral("erase")), 1);
    EXPECT_FALSE(ctrl->IsBusy());
}

TEST_F(JLinkStop, ACommanderThatNeverAnswersIsEndedAtTheTimeOutAndTheRunGoesOn)
{
    bench.SetFault(QStringLiteral("hang-child@loadbin#1"));
    auto ctrl = bench.MakeController(3000);
    Recorder recorder(ctrl.get());
    Prepare(*ctrl);
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.AllText().contains(QStringLiteral("did not end within 3000 ms")));
    EXPECT_GE(bench.Runs(QStringLiteral("loadbin")), 2);
    qint64 group = 0;
    // By now the run is over and the last start belongs to a later commander, so the first loadbin
    // start is picked: that is the one that hung.
    for (const QJsonObject& start : bench.Journal(QStringLiteral("start"))) {
        if (group == 0 && start.value(QStringLiteral("kind")).toString() == QStringLiteral("loadbin")) {
            group = start.value(QStringLiteral("group")).toVariant().toLongLong();
        }
    }
    ASSERT_GT(group, 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !jlinktest::GroupAlive(group) && ProcessGone(ChildPid()); }, 3000));
    EXPECT_EQ(bench.Flash().mid(0x1000, 3000), RandomBytes(3000, 31));
}

TEST_F(JLinkStop, TearingDownTheControllerEndsAHangingCommanderAtOnce)
{
    bench.SetFault(QStringLiteral("hang-child@loadbin#*"));
    auto ctrl = bench.MakeController(120000);
    Prepare(*ctrl);
    jlinktest::Post(*ctrl, MSG_START_CONNECT);
    const qint64 group = WaitForHang();
    const qint64 child = ChildPid();
    ASSERT_GT(group, 1);

    QElapsedTimer clock;
    clock.start();
    // Destroying the controller blocks this thread until its destructor is through, so the clock
    // measures the teardown itself.
    ctrl.reset();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !jlinktest::GroupAlive(group) && ProcessGone(child); }, 3000));
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 1);
}

}  // namespace
