// Message dispatch: what each id reaches, on which thread, in which order, and what is dropped.
#include "testctrl.h"

#include "common/test_support.h"
#include "engine/messageids.h"
#include "foundation/cmdctrl_base.h"
#include "platform/processexit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <cstring>
#include <thread>

using enginetest::FakeWindow;
using enginetest::TestCtrl;
using testsupport::WaitFor;

namespace {

WPARAM NewBlock(const QByteArray& bytes)
{
    char* block = new char[static_cast<size_t>(bytes.size())];
    std::memcpy(block, bytes.constData(), static_cast<size_t>(bytes.size()));
    return static_cast<WPARAM>(reinterpret_cast<quintptr>(block));
}

WPARAM NewRequest()
{
    return static_cast<WPARAM>(reinterpret_cast<quintptr>(new McuRangeRequest{0x1000, 16, QStringLiteral("x")}));
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctrl.SetBurnDlg(&window);
        ASSERT_TRUE(ctrl.StartWorkerThread(true));
    }

    void Post(long id, WPARAM w = 0, LPARAM l = 0) { emit window.SignalSendMsgInBurnDlg(id, w, l); }

    // Posts a marker and waits until it ran, so everything posted before it has been handled.
    bool Drain()
    {
        const int before = ctrl.Count(QStringLiteral("CommonAction3"));
        Post(MSG_COMMON_ACTION3);
        return WaitFor([&] { return ctrl.Count(QStringLiteral("CommonAction3")) > before; }, 3000);
    }

    testsupport::TempAppDir appDir;
    FakeWindow window;
    TestCtrl ctrl;
};

struct Route {
    long id;
    WPARAM w;
    LPARAM l;
    const char* operation;
};

TEST_F(DispatchTest, EveryCommandIdReachesItsOperationOnTheWorkerThread)
{
    const Route routes[] = {
        {MSG_KILL_ALL_TIMER, 0, 0, "KillAllTimer"},
        {MSG_SET_RESULT, 9, 4, "SetResult"},
        {MSG_RESET_UI_AND_FSM, 0, 0, "ResetUIAndFSM"},
        {MSG_INIT_BURN_CMD, 0, 0, "InitBurnCmd"},
        {MSG_START_CONNECT, 0, 0, "StartConnect"},
        {MSG_RESET_BURN_STATE, 0, 0, "ResetBurnState"},
        {MSG_COMMON_ACTION1, 0, 0, "CommonAction1"},
        {MSG_COMMON_ACTION2, 0, 0, "CommonAction2"},
        {MSG_CLOSE_JLINK, 0, 0, "SlotCloseJlink"},
        {MSG_EXPORT, 1, 8, "SlotExport"},
        {MSG_ERASE_ALL, 0, 0, "EraseAll"},
        {MSG_ERASE, 1, 8, "SlotEraseMemory"},
        {MSG_MCU_REOPEN, 0, 0, "McuReopen"},
        {MSG_START_BURN, 0, 0, "StartBurn"},
        {MSG_GET_PARAMETER, 1, 8, "SlotGetParameter"},
        {MSG_GET_PARAMETER, 0, 0, "SlotGetParameter"},
        {MSG_SET_PARAMETER, 0, 0, "SlotSetParameter"},
    };
    QStringList expected;
    for (const Route& r : routes) {
        // A WPARAM of 1 stands for a range request, which the receiver takes over and frees.
        Post(r.id, r.w == 1 ? NewRequest() : r.w, r.l);
        expected << QString::fromLatin1(r.operation);
    }
    ASSERT_TRUE(Drain());
    const QList<enginetest::Call> calls = ctrl.Calls();
    EXPECT_EQ(ctrl.Names().mid(0, expected.size()), expected);
    for (const auto& c : calls) {
        EXPECT_EQ(c.thread, ctrl.workerThread) << c.name.toStdString();
    }
    EXPECT_EQ(calls.at(1).w, 9u);  // SetResult gets the code from WPARAM
    EXPECT_EQ(calls.at(14).l, 8);
}

TEST_F(DispatchTest, ShowResultAndResultChangeReachTheController)
{
    ctrl.SetMultipleBurn(true);
    ctrl.forwardToBase = {QStringLiteral("SetResult")};
    enginetest::SignalLog log(&ctrl);
    Post(MSG_SET_RESULT, 5, 4);
    Post(MSG_SHOW_RESULT);
    Post(MSG_SET_RESULT_FROM_A_TO_B, 5, 0);
    ASSERT_TRUE(Drain());
    ASSERT_TRUE(WaitFor([&] { return log.texts.size() >= 3; }));
    EXPECT_EQ(log.texts.mid(0, 3), (QStringList{"Fail", "Fail", "Pass"}));
    EXPECT_EQ(ctrl.GetResult(), 0);
    EXPECT_TRUE(log.HasNote(3, 5));
    EXPECT_TRUE(log.HasNote(3, 0));
}

TEST_F(DispatchTest, ReceivedDataIsTestedBeforeTheCommandIds)
{
    ctrl.Shutdown();
    TestCtrl other;
    other.communicationId = MSG_START_CONNECT;  // data arrives under an id that is also a command
    FakeWindow w;
    other.SetBurnDlg(&w);
    ASSERT_TRUE(other.StartWorkerThread(true));
    emit w.SignalSendMsgInBurnDlg(MSG_START_CONNECT, NewBlock("abc"), 3);
    ASSERT_TRUE(WaitFor([&] { return other.Count(QStringLiteral("SlotCommunication")) == 1; }));
    EXPECT_EQ(other.Count(QStringLiteral("StartConnect")), 0);
    EXPECT_EQ(other.Calls().at(0).data, QByteArray("abc"));
}

TEST_F(DispatchTest, DataFromAPortArrivesAsCommunication)
{
    Post(MSG_COMMUNICATION, NewBlock("hello"), 5);
    ASSERT_TRUE(Drain());
    ASSERT_EQ(ctrl.Count(QStringLiteral("SlotCommunication")), 1);
    EXPECT_EQ(ctrl.Calls().at(0).data, QByteArray("hello"));
    EXPECT_EQ(ctrl.Calls().at(0).thread, ctrl.workerThread);
}

TEST_F(DispatchTest, UnassignedIdsAreIgnored)
{
    for (long id : {1304L, 1305L, 1307L, 1308L, 1296L, 1321L, 0L, -1L}) {
        Post(id, 1, 1);
    }
    ASSERT_TRUE(Drain());
    EXPECT_EQ(ctrl.Names(), QStringList{QStringLiteral("CommonAction3")});
}

TEST_F(DispatchTest, MessagesFromManyThreadsRunOneAtATimeInTheirOrder)
{
    constexpr int kPerSender = 50;
    const long ids[] = {MSG_COMMON_ACTION1, MSG_COMMON_ACTION2, MSG_INIT_BURN_CMD};
    std::vector<std::thread> senders;
    for (long id : ids) {
        senders.emplace_back([&, id] {
            for (int i = 0; i < kPerSender; ++i) {
                emit window.SignalSendMsgInBurnDlg(id, static_cast<WPARAM>(i), 0);
                emit window.SignalSendMsgInBurnDlg(MSG_SET_RESULT, static_cast<WPARAM>(id * 1000 + i), 0);
            }
        });
    }
    for (auto& t : senders) {
        t.join();
    }
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("SetResult")) == 3 * kPerSender; }, 5000));
    EXPECT_EQ(ctrl.MaxConcurrent(), 1);
    // Each sender's results arrive in the order it sent them.
    QMap<long, int> next;
    for (const auto& c : ctrl.Calls()) {
        if (c.name == QStringLiteral("SetResult")) {
            const long sender = static_cast<long>(c.w / 1000);
            EXPECT_EQ(static_cast<int>(c.w % 1000), next.value(sender)) << sender;
            next[sender] = static_cast<int>(c.w % 1000) + 1;
        }
        EXPECT_EQ(c.thread, ctrl.workerThread);
    }
}

TEST_F(DispatchTest, OwnPostsAreQueuedBehindTheCurrentOperation)
{
    // The post from inside the operation is made once the test's second message is queued, so the order
    // shows where the post went, not how fast the test thread was.
    std::atomic<bool> secondQueued{false};
    ctrl.during[QStringLiteral("InitBurnCmd")] = [&] {
        // No event is taken here: that would run the second message inside this one.
        const QDeadlineTimer bound(30000);
        while (!secondQueued && !bound.hasExpired()) {
            QThread::msleep(1);
        }
        ctrl.PostSelf(MSG_COMMON_ACTION1);
    };
    Post(MSG_INIT_BURN_CMD);
    Post(MSG_COMMON_ACTION2);
    secondQueued = true;
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("CommonAction1")) == 1; }));
    EXPECT_EQ(ctrl.Names(), (QStringList{"InitBurnCmd", "CommonAction2", "CommonAction1"}));
}

TEST_F(DispatchTest, ExitRequestEndsTheProgramOnlyWithTagFour)
{
    ctrl.UseShortDelays();
    std::atomic<int> exitCode{-1000};
    std::atomic<int> calls{0};
    platform::SetExitHook([&](int code) {
        exitCode = code;
        ++calls;
        return true;
    });
    QElapsedTimer clock;
    clock.start();
    Post(MSG_EXIT_APP, 7, 3);
    Post(MSG_EXIT_APP, static_cast<WPARAM>(0xABCD00000000ull | 0xFFFFFFF0u), kExitAppTag);  // -16 in the low half
    ASSERT_TRUE(WaitFor([&] { return calls.load() > 0; }, 3000));
    EXPECT_GE(clock.elapsed(), ctrl.GetTimeoutTable().exitAppDelayMs - 5);
    EXPECT_EQ(exitCode.load(), -16);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(calls.load(), 1);
    platform::SetExitHook(nullptr);
}

TEST_F(DispatchTest, NothingRunsAfterStopThread)
{
    QSemaphore release;
    ctrl.during[QStringLiteral("InitBurnCmd")] = [&] { release.acquire(); };
    Post(MSG_INIT_BURN_CMD);
    Post(MSG_START_CONNECT);  // queued behind the blocked operation
    Post(MSG_COMMUNICATION, NewBlock("late"), 4);
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("InitBurnCmd")) == 1; }));
    std::thread releaser([&] {
        QThread::msleep(30);
        release.release();
    });
    ctrl.StopThread();
    releaser.join();
    EXPECT_EQ(ctrl.GetWorker(), nullptr);
    EXPECT_EQ(ctrl.workerThread, nullptr);
    Post(MSG_COMMON_ACTION1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl.Names(), QStringList{QStringLiteral("InitBurnCmd")});
    ctrl.StopThread();  // a second stop is harmless
}

TEST_F(DispatchTest, WorkerThreadCanBeStartedAgainAfterStop)
{
    ctrl.StopThread();
    ASSERT_TRUE(ctrl.StartWorkerThread(true));
    Post(MSG_INIT_BURN_CMD);
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("InitBurnCmd")) == 1; }));
    EXPECT_EQ(ctrl.Calls().at(0).thread, ctrl.workerThread);
}

TEST_F(DispatchTest, StopThreadFromInsideAHandlerEndsTheThreadAfterIt)
{
    ctrl.during[QStringLiteral("InitBurnCmd")] = [&] { ctrl.StopThread(); };
    Post(MSG_INIT_BURN_CMD);
    Post(MSG_START_CONNECT);
    ASSERT_TRUE(WaitFor([&] { return ctrl.GetWorker() == nullptr; }));
    ASSERT_TRUE(ctrl.StartWorkerThread(true));  // frees the old thread, starts a new one
    Post(MSG_COMMON_ACTION1);
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("CommonAction1")) == 1; }));
    EXPECT_EQ(ctrl.Names(), (QStringList{"InitBurnCmd", "CommonAction1"}));
}

// The owner restarts the worker the moment a handler has stopped it from its own thread, again and
// again: the new dispatcher must always get a thread of its own that runs, the retiring thread must
// never be reused, and the handler finishing on the old thread must not clear the new worker.
TEST_F(DispatchTest, ARestartRightAfterASelfStopGetsAWorkingThreadOfItsOwn)
{
    std::atomic<QThread*> stoppedOn{nullptr};
    ctrl.during[QStringLiteral("InitBurnCmd")] = [&] {
        ctrl.StopThread();
        stoppedOn = QThread::currentThread();
        QThread::usleep(200);  // the rest of the handler still runs on the retiring thread
    };
    for (int round = 0; round < 100; ++round) {
        stoppedOn = nullptr;
        BurnCtrlWorkerClass::BurnCtrlWorker* before = ctrl.GetWorker();
        ASSERT_NE(before, nullptr);
        Post(MSG_INIT_BURN_CMD);
        // Restart as soon as the owner can see the stop.
        QElapsedTimer clock;
        clock.start();
        while (ctrl.GetWorker() == before && clock.elapsed() < 3000) {
            QThread::yieldCurrentThread();
        }
        ASSERT_TRUE(ctrl.StartWorkerThread(true)) << round;
        ASSERT_TRUE(WaitFor([&] { return stoppedOn.load() != nullptr; }, 3000)) << round;
        QThread* fresh = ctrl.workerThread;
        ASSERT_NE(fresh, nullptr) << round;
        EXPECT_NE(fresh, stoppedOn.load()) << round;
        EXPECT_FALSE(ctrl.IsWorkerThread()) << round;  // the owner's thread is not the dispatcher's
        ASSERT_TRUE(Drain()) << round;
        EXPECT_EQ(ctrl.Calls().last().thread, fresh) << round;
        ASSERT_NE(ctrl.GetWorker(), nullptr) << round;
    }
}

TEST(DispatchWithoutThread, DispatcherRunsInTheCallingThread)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    FakeWindow window;
    ctrl.SetBurnDlg(&window);
    ASSERT_TRUE(ctrl.StartWorkerThread(false));
    EXPECT_EQ(ctrl.GetWorker()->GetCommunicationId(), 0);
    emit window.SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);  // same thread: delivered at once
    ctrl.PostSelf(MSG_COMMON_ACTION1);                              // own posts are always queued
    EXPECT_EQ(ctrl.Names(), QStringList{QStringLiteral("InitBurnCmd")});
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("CommonAction1")) == 1; }));
    EXPECT_EQ(ctrl.Calls().at(1).thread, QThread::currentThread());
}

class FakeDriver : public CmdCtrlBase {
    Q_OBJECT
};

TEST(DispatchCommandLine, DriverSignalFeedsTheControllerAndTheWindowDoesNot)
{
    testsupport::TempAppDir appDir;
    FakeDriver driver;
    CmdCtrlBase::SetInstanceProvider([&] { return &driver; });
    FakeWindow window;
    TestCtrl ctrl;
    ctrl.SetBurnDlg(&window);
    ctrl.SetCmdLineMode(1);
    ASSERT_TRUE(ctrl.StartWorkerThread(true));
    emit window.SignalSendMsgInBurnDlg(MSG_COMMON_ACTION2, 0, 0);
    emit driver.SignalSendMsg(MSG_INIT_BURN_CMD, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return ctrl.Count(QStringLiteral("InitBurnCmd")) == 1; }));
    EXPECT_EQ(ctrl.Names(), QStringList{QStringLiteral("InitBurnCmd")});
    ctrl.Shutdown();
    CmdCtrlBase::SetInstanceProvider(nullptr);
}

TEST(DispatcherAlone, DroppedMessagesFreeWhatTheyCarry)
{
    BurnCtrlWorkerClass::BurnCtrlWorker worker;
    worker.SetCommunicationId(MSG_COMMUNICATION);
    QSignalSpy data(&worker, &BurnCtrlWorkerClass::BurnCtrlWorker::SignalCommunication);
    worker.Close();
    worker.SlotSendMsg(MSG_COMMUNICATION, NewBlock("dropped"), 7);
    worker.SlotSendMsg(MSG_EXPORT, NewRequest(), 8);
    worker.SlotSendMsg(MSG_ERASE, NewRequest(), 8);
    EXPECT_EQ(data.count(), 0);  // LeakSanitizer checks that both kinds were freed
}

}  // namespace

#include "dispatch_test.moc"
