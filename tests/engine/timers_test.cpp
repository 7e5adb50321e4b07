// The state -> wait table and real expiries of the time-out timer with shortened times: messages,
// results, records and states of both handlers; NAKs; the confirm-connect retries; the connect timer.
#include "testctrl.h"

#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/optlog.h"
#include "platform/processexit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>

using enginetest::SignalLog;
using enginetest::TestCtrl;
using testsupport::WaitFor;

namespace {

// Only states 17, 28 and 29 repeat their wait. States can share a wait number and still differ in
// time: under number 14, states 22 and 26 wait the erase time, 23 to 25 the reply time.
TEST(StateWaitTable, GivesWaitTimeAndRepeatPerState)
{
    struct Row {
        int state;
        int waitId;
        int ms;
        bool repeats;
    };
    const TimeoutTable table;  // process-wide values where the table has none of its own
    const int confirmWait = 321;
    const Row rows[] = {
        {4, 20, g_longWaitTimeoutMs, false},    {5, 2, 60000, false},
        {7, 15, g_shortWaitTimeoutMs, false},   {8, 18, confirmWait, false},
        {9, 4, g_ymodemStepTimeoutMs, false},   {10, 5, g_ymodemStepTimeoutMs, false},
        {11, 6, g_ymodemStepTimeoutMs, false},  {12, 6, g_ymodemStepTimeoutMs, false},
        {13, 7, g_ymodemStepTimeoutMs, false},  {14, 8, g_ymodemStepTimeoutMs, false},
        {15, 19, g_replyTimeoutMs, false},      {17, 16, 5000, true},
        {28, 16, 5000, true},                   {29, 16, 5000, true},
        {19, 12, g_replyTimeoutMs, false},      {20, 12, g_replyTimeoutMs, false},
        {21, 12, g_replyTimeoutMs, false},      {22, 14, g_eraseTimeoutMs, false},
        {26, 14, g_eraseTimeoutMs, false},      {23, 14, g_replyTimeoutMs, false},
        {24, 14, g_replyTimeoutMs, false},      {25, 14, g_replyTimeoutMs, false},
    };
    for (const Row& r : rows) {
        StateWait wait;
        ASSERT_TRUE(LookupStateWait(r.state, table, confirmWait, wait)) << r.state;
        EXPECT_EQ(wait.waitId, r.waitId) << r.state;
        EXPECT_EQ(wait.ms, r.ms) << r.state;
        EXPECT_EQ(wait.repeats, r.repeats) << r.state;
    }
    // These are gaps in the table and values outside it. The lookup returns false and leaves the
    // 99 in place, so a caller can pass in a wait whose old number it wants to keep.
    for (int state : {-1, 0, 1, 2, 3, 6, 16, 18, 27, 30, 100}) {
        StateWait wait{99, 99, true};
        EXPECT_FALSE(LookupStateWait(state, table, confirmWait, wait)) << state;
        EXPECT_EQ(wait.waitId, 99);
    }
    TimeoutTable shortTable;
    shortTable.ymodemStepMs = 33;
    shortTable.eraseMs = 44;
    StateWait wait;
    ASSERT_TRUE(LookupStateWait(11, shortTable, confirmWait, wait));
    EXPECT_EQ(wait.ms, 33);
    ASSERT_TRUE(LookupStateWait(26, shortTable, confirmWait, wait));
    EXPECT_EQ(wait.ms, 44);
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override { Make(3); }

    // Tests call this again to change the chip type or to begin a loop round with fresh counters.
    // Settings made on the old controller are lost, so they must be made after it. The log is
    // attached before the worker starts.
    void Make(int chipType)
    {
        // The controller's worker goes first: a signal it sends while the log is destroyed could leave
        // a queued call behind for a receiver that is gone.
        ctrl.reset();
        log.reset();
        ctrl = std::make_unique<TestCtrl>(chipType);
        // Operations outside this set are recorded and go no further, so RetryAfterTimeout and
        // ResetDevice show up in the counts without acting.
        ctrl->forwardToBase = {QStringLiteral("SetResult"), QStringLiteral("ResetBurnState"),
                               QStringLiteral("KillAllTimer"), QStringLiteral("StartConnect")};
        ctrl->UseShortDelays();
        ctrl->SetComNum(3);
        log = std::make_unique<SignalLog>(ctrl.get());
        ASSERT_TRUE(ctrl->StartWorkerThread(true));
    }

    // State and timer are set in one job on the worker, so no other event of that thread falls
    // between them. OnWorker waits for the job, so the wait has begun on return.
    void StartWait(int state)
    {
        ctrl->OnWorker([&] {
            ctrl->SetState(state);
            ctrl->StartTimeoutTimer();
        });
    }

    // The timer is looked at on the worker, where it lives. A missing timer counts as fired too,
    // so the answer means something only after StartWait with a state that has a table entry.
    bool TimerFired()
    {
        return WaitFor(
            [&] {
                bool idle = false;
                ctrl->OnWorker([&] { idle = ctrl->timeoutTimer == nullptr || !ctrl->timeoutTimer->isActive(); });
                return idle;
            },
            3000);
    }

    QString Records() { return QString::fromUtf8(testsupport::ReadAll(ctrl->optLog->LogPath())); }

    testsupport::TempAppDir appDir;
    // Declared before the controller, so destroyed after it.
    std::unique_ptr<SignalLog> log;
    std::unique_ptr<TestCtrl> ctrl;
};

TEST_F(Timers, StateWithoutEntryStartsNoTimerAndKeepsTheWaitId)
{
    ctrl->OnWorker([&] {
        ctrl->SetState(9);
        ctrl->StartTimeoutTimer();
        ctrl->StopTimeoutTimer();
        // State 9 left wait number 4 behind, and the stop cleared its timer. State 6 has no entry,
        // so this start must create no timer and must not touch the 4.
        ctrl->SetState(6);
        ctrl->StartTimeoutTimer();
        EXPECT_EQ(ctrl->timeoutTimer, nullptr);
    });
    EXPECT_EQ(ctrl->GetWaitId(), 4);
}

// The wait number becomes both the value of a note of kind 3 and the result, and the state goes to
// 7. State 9, for example, gives note (3, 4), result 4 and a failure record with 4.
TEST_F(Timers, ExpiredWaitFailsWithItsNumber)
{
    struct Row {
        int state;
        int waitId;
        const char* message;
    };
    const Row rows[] = {
        {5, 2, "Wait random number timeout.\n"},  {9, 4, "Wait start flag (C) timeout.\n"},
        {10, 5, "Wait ACK timeout.\n"},           {11, 6, "Sending file timeout.\n"},
        {13, 7, "Wait EOT ACK C timeout.\n"},     {14, 8, "Wait zero ACK timeout.\n"},
        {20, 12, "Wait next packet timeout.\n"},  {23, 14, "Wait VKLoader ACK timeout.\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        log->texts.clear();
        StartWait(r.state);
        ASSERT_TRUE(WaitFor([&] { return log->HasNote(3, static_cast<uint>(r.waitId)); }, 3000));
        EXPECT_EQ(ctrl->GetResult(), r.waitId);
        ASSERT_TRUE(WaitFor([&] { return ctrl->GetState() == 7; }));
        EXPECT_EQ(log->texts.value(0), QString::fromLatin1(r.message));
        EXPECT_TRUE(Records().contains(QStringLiteral("烧写结果：失败，%1\n").arg(r.waitId)));
    }
}

// In this handler mode the expiry of state 9 prints its message and stops there, so state 9 and
// result 0 stay as they were.
TEST_F(Timers, StationHandlerOnlyReportsTheFirstWaits)
{
    ctrl->SetTimerHandlerMode(false);
    StartWait(9);
    ASSERT_TRUE(TimerFired());
    ASSERT_TRUE(WaitFor([&] { return !log->texts.isEmpty(); }));
    EXPECT_EQ(log->texts, QStringList{QStringLiteral("Wait start flag (C) timeout.\n")});
    EXPECT_EQ(ctrl->GetState(), 9);
    EXPECT_EQ(ctrl->GetResult(), 0);
    EXPECT_EQ(ctrl->Count(QStringLiteral("SetResult")), 0);

    StartWait(10);  // later waits fail as in the other handler
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == 5 && ctrl->GetState() == 7; }, 3000));
}

// The expiry of state 15 calls RetryAfterTimeout instead of failing. The retry is only recorded
// here, so nothing restarts the wait and the count stays at one.
TEST_F(Timers, LoaderEndWaitRetriesWithoutAResult)
{
    StartWait(15);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Count(QStringLiteral("RetryAfterTimeout")) == 1; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return !log->texts.isEmpty(); }));
    EXPECT_EQ(log->texts.value(0), QStringLiteral("Wait VKLoader End ACK timeout.\n"));
    EXPECT_EQ(ctrl->Count(QStringLiteral("SetResult")), 0);
}

TEST_F(Timers, LongWaitExpiresQuietlyInBothHandlers)
{
    for (bool mode : {true, false}) {
        ctrl->SetTimerHandlerMode(mode);
        StartWait(4);
        ASSERT_TRUE(TimerFired());
        ctrl->OnWorker([] {});  // the handler, if any, has run
        QCoreApplication::processEvents();
        EXPECT_TRUE(log->texts.isEmpty());
        EXPECT_EQ(ctrl->GetState(), 4);
        EXPECT_EQ(ctrl->Count(QStringLiteral("SetResult")), 0);
    }
}

// State 17 repeats its wait, sending NAK bytes (0x15) until thirty have gone out, then fails with
// wait number 16. Each mode gets a new controller, because bytes left from the first round would
// spoil the exact count.
TEST_F(Timers, ThirtyNaksThenFailure)
{
    for (bool mode : {true, false}) {
        SCOPED_TRACE(mode);
        Make(3);
        ctrl->SetTimerHandlerMode(mode);
        StartWait(17);
        ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == 16; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return ctrl->GetState() == 7; }));
        EXPECT_EQ(ctrl->SentBytes(), QByteArray(30, '\x15'));
        EXPECT_EQ(ctrl->nakCount, 30);
        ASSERT_TRUE(WaitFor([&] { return !log->texts.isEmpty(); }));
        EXPECT_EQ(log->texts.value(0), mode ? QStringLiteral("Wait Next Packet overtime\n")
                                            : QStringLiteral("Wait next packet timeout.\n"));
    }
}

// The first expiry in state 8 calls RetryAfterTimeout and raises the retry count to 1; the second
// gives up and moves to state 7. Giving up sets result -3, but with reset after success on, the
// earlier 5 is kept.
TEST_F(Timers, ConfirmConnectRetriesThenGivesUp)
{
    struct Row {
        bool resetAfterSuccess;
        int finalResult;
    };
    for (const Row r : {Row{false, -3}, Row{true, 5}}) {
        SCOPED_TRACE(r.resetAfterSuccess);
        Make(3);
        // This call is recorded as well, hence the expected count of 2 (5, then -3) without the
        // reset and 1 with it.
        ctrl->SetResult(5);
        ctrl->SetResetAfterSuccess(r.resetAfterSuccess);
        ctrl->SetConfirmConnectWaitTimeout(10);
        // The recorded retry starts no new wait by itself, so this hook does, on the worker and
        // still in state 8. Without it the second expiry would never come.
        ctrl->during[QStringLiteral("RetryAfterTimeout")] = [this] { ctrl->StartTimeoutTimer(); };
        StartWait(8);
        ASSERT_TRUE(WaitFor([&] { return ctrl->GetState() == 7; }, 3000));
        EXPECT_EQ(ctrl->Count(QStringLiteral("RetryAfterTimeout")), 1);
        EXPECT_EQ(ctrl->confirmRetryCount, 1);
        EXPECT_EQ(ctrl->GetResult(), r.finalResult);
        EXPECT_EQ(ctrl->Count(QStringLiteral("SetResult")), r.resetAfterSuccess ? 1 : 2);
    }
}

// When the wait of state 7 expires, the report is printed and a pass is recorded. The result is
// set to -2 beforehand to show that the report does not replace it.
TEST_F(Timers, CompletionReportPrintsAndRecordsAPass)
{
    ctrl->SetResult(-2);
    StartWait(7);
    ASSERT_TRUE(WaitFor([&] { return log->texts.size() >= 3; }, 3000));
    const QString rule(54, QLatin1Char('='));
    EXPECT_EQ(log->texts.mid(0, 3),
              (QStringList{rule + "\n", QStringLiteral("All images burnt successfully.\n"), rule + "\n"}));
    ASSERT_TRUE(WaitFor([&] { return Records().contains(QStringLiteral("烧写结果：成功")); }));
    EXPECT_TRUE(Records().contains(QRegularExpression(QStringLiteral("烧写时间：.*~\\d{4}-"))));
    EXPECT_EQ(ctrl->GetResult(), -2);  // the report does not set a result
}

// With chip type 16 and auto disconnect on, the expiry of state 7 calls ResetDevice and records no
// result. The switch is set after Make, which replaces the controller.
TEST_F(Timers, CompletionWithAutoDisconnectResetsTheBoardInstead)
{
    Make(16);
    ctrl->SetAutoDisconnect(true);
    StartWait(7);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Count(QStringLiteral("ResetDevice")) == 1; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return log->texts.size() >= 5; }));
    EXPECT_EQ(log->texts.mid(0, 2),
              (QStringList{QStringLiteral("Burn mode is UART\n"), QStringLiteral("Erase mode is normal\n")}));
    EXPECT_FALSE(Records().contains(QStringLiteral("烧写结果")));
}

TEST_F(Timers, StationCompletionWritesNoRecord)
{
    ctrl->SetTimerHandlerMode(false);
    StartWait(7);
    ASSERT_TRUE(WaitFor([&] { return log->texts.size() >= 3; }, 3000));
    ASSERT_TRUE(TimerFired());
    EXPECT_FALSE(Records().contains(QStringLiteral("烧写结果")));
}

TEST_F(Timers, CommandLineTimeoutEndsTheProgramWithTheWaitNumber)
{
    // The rows of the wait table have no number -1000, so it means that the hook has not run yet.
    // It is atomic because the worker may write it while this thread polls.
    std::atomic<int> exitCode{-1000};
    platform::SetExitHook([&](int code) {
        exitCode = code;
        return true;
    });
    ctrl->SetCmdLineMode(1);
    StartWait(9);
    ASSERT_TRUE(WaitFor([&] { return exitCode.load() != -1000; }, 3000));
    EXPECT_EQ(exitCode.load(), 4);
    ASSERT_TRUE(WaitFor([&] { return !log->texts.isEmpty(); }));
    EXPECT_EQ(log->texts.value(0), QStringLiteral("Wait start flag (C) timeout.\n"));
    EXPECT_EQ(ctrl->Count(QStringLiteral("ResetBurnState")), 0);
    platform::SetExitHook(nullptr);
}

TEST_F(Timers, KillAllTimerPausesAfterEachTimer)
{
    TimeoutTable table = ctrl->GetTimeoutTable();
    table.timerStopPauseMs = 300;
    ctrl->SetTimeoutTable(table);
    ctrl->OnWorker([&] {
        QElapsedTimer clock;
        clock.start();
        ctrl->KillAllTimer();
        EXPECT_LT(clock.elapsed(), 300);  // no timer, no pause (a loaded machine may still be slow)

        ctrl->StartConnect();
        ctrl->SetState(9);
        ctrl->StartTimeoutTimer();
        ASSERT_NE(ctrl->connectTimer, nullptr);
        ASSERT_NE(ctrl->timeoutTimer, nullptr);
        clock.restart();
        ctrl->KillAllTimer();
        // Two timers were running, so two pauses of 300 ms are due: 600 ms in all, checked with 5
        // ms of slack.
        EXPECT_GE(clock.elapsed(), 595);
        EXPECT_EQ(ctrl->connectTimer, nullptr);
        EXPECT_EQ(ctrl->timeoutTimer, nullptr);
    });
}

// Message 1303 starts the connect ticks. Chip type 38 ticks every 7 ms whatever the 25 set below,
// while type 3 follows that setting.
TEST_F(Timers, ConnectTicksRunOnTheWorkerAtTheChipTypesInterval)
{
    for (int chipType : {3, 38}) {
        SCOPED_TRACE(chipType);
        Make(chipType);
        ctrl->SetConnectInterval(25);
        emit ctrl->SignalSendMsg(1303, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return ctrl->Count(QStringLiteral("StartConnectTimerOut")) >= 3; }, 3000));
        ctrl->OnWorker([&] {
            ASSERT_NE(ctrl->connectTimer, nullptr);
            EXPECT_EQ(ctrl->connectTimer->interval(), chipType == 38 ? 7 : 25);
            EXPECT_EQ(ctrl->connectTimer->thread(), QThread::currentThread());
        });
        for (const auto& c : ctrl->Calls()) {
            EXPECT_EQ(c.thread, ctrl->workerThread) << c.name.toStdString();
        }
    }
}

// A Qt timer has to be started on its own thread, so a start from elsewhere must be handed to the
// worker. Result 4 shows that the wait of state 9 expired; the recorded threads show where its
// handler ran.
TEST_F(Timers, TimerAskedForFromAnotherThreadLivesOnTheWorker)
{
    ctrl->SetState(9);
    ctrl->StartTimeoutTimer();  // from the test thread
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == 4; }, 3000));
    for (const auto& c : ctrl->Calls()) {
        EXPECT_EQ(c.thread, ctrl->workerThread) << c.name.toStdString();
    }
}

TEST_F(Timers, DeletingAControllerWhileItConnectsIsClean)
{
    TimeoutTable table = ctrl->GetTimeoutTable();
    // A sleep far longer than the bound below: the bound tells a cut sleep from a full one and leaves a
    // loaded machine (or the thread checker) all the time it needs for the shutdown itself.
    table.resetAfterSuccessDelayMs = 60000;
    ctrl->SetTimeoutTable(table);
    ctrl->SetResetAfterSuccess(true);
    // Elsewhere the tick is only recorded; here its base version runs too, so the worker can be
    // busy with real connect work when the controller is deleted.
    ctrl->forwardToBase << QStringLiteral("StartConnectTimerOut");
    emit ctrl->SignalSendMsg(1303, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Count(QStringLiteral("StartConnect")) == 1; }));
    QElapsedTimer clock;
    clock.start();
    log.reset();
    ctrl.reset();  // the shutdown cuts the sleep short
    EXPECT_LT(clock.elapsed(), 30000);
}

}  // namespace
