// The station loop (several boards in a row), Stop in its pause, a station connected again, two
// stations at once, and a controller destroyed in the middle of a burn.
#include "z9_fixture.h"

#include "engine/messageids.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <mutex>

namespace z9test {
namespace {

class Z9Station : public Z9Fixture {};

TEST_F(Z9Station, BurnsBoardAfterBoardWithoutNestingAndStopsInThePause)
{
    MakeBench({{QStringLiteral("reset_on_open"), QStringLiteral("yes")}});  // reset by hand after each burn
    // The stack depth at each pass: a loop that nests grows it by a call chain per board. Noted on
    // the worker, so it outlives the controller and is read under the lock.
    std::mutex depthLock;
    QSet<quintptr> depths;
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    Recorder rec(ctrl.get());
    QObject::connect(ctrl.get(), &BurnCtrl::SignalBurnFileFinish, ctrl.get(), [&depths, &depthLock] {
        int marker = 0;
        std::lock_guard<std::mutex> lock(depthLock);
        depths.insert(reinterpret_cast<quintptr>(&marker));
    }, Qt::DirectConnection);
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() >= 4; }, 20000));
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ctrl->IsBusy(); }, 5000));
    QThread::msleep(100);
    const int opens = Journal(QStringLiteral("OpenSerialPort")).size();
    const int finishes = rec.finished.count();
    QThread::msleep(200);
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).size(), opens);  // nothing started after the Stop
    EXPECT_EQ(rec.finished.count(), finishes);
    {
        std::lock_guard<std::mutex> lock(depthLock);
        EXPECT_LE(depths.size(), 2);
    }  // the first board starts from a message, the others from the pause
    // The first image of each board waits without limit, the later ones with the connect time-out.
    QList<int> timeouts;
    for (const QJsonObject& call : Journal(QStringLiteral("SetHandshakeTimeout"))) {
        timeouts.append(call.value(QStringLiteral("timeout_ms")).toInt());
    }
    EXPECT_EQ(timeouts.mid(0, 3), QList<int>({-1, 3000, 3000}));
    EXPECT_EQ(lib->OpenHandleCount(), 0);

    // Connected again after the Stop, the station burns again.
    const int before = rec.finished.count();
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() > before; }, 10000));
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

TEST_F(Z9Station, AFailedBoardIsFollowedByTheNext)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@BootDownload#1")}});
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Results().contains(0); }, 10000));
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
    EXPECT_GE(rec.finished.count(), 1);
    EXPECT_GE(rec.failed.count(), 1);  // a Stop that lands in the next board's burn fails that one too
    EXPECT_EQ(rec.Results().first(), 15);
    EXPECT_TRUE(rec.Results().contains(0));
}

TEST_F(Z9Station, TwoControllersOnTwoBoardsNeverCrossCallbacks)
{
    // Reset by hand for the second controller's second burn.
    MakeBench({{QStringLiteral("rate"), QStringLiteral("2000000")}},
              {{QStringLiteral("rate"), QStringLiteral("2000000")}, {QStringLiteral("reset_on_open"), QStringLiteral("yes")}});
    auto first = MakeCtrl(9, 7);
    auto second = MakeCtrl(6, 8);
    Recorder recA(first.get());
    Recorder recB(second.get());
    first->BuildBurnCmdList(Package({{QStringLiteral("loaderA.bin"), 0, 0, Pattern(2000, 1)},
                                     {QStringLiteral("appA.bin"), 20, 0x1000, Pattern(60000, 2)}},
                                    QStringLiteral("a.fwpkg")));
    second->BuildBurnCmdList(Package({{QStringLiteral("loaderB.bin"), 0, 0, Pattern(2000, 3)},
                                      {QStringLiteral("appB.bin"), 20, 0x1000, Pattern(60000, 4)}},
                                     QStringLiteral("b.fwpkg")));
    Start(first.get());
    Start(second.get());
    ASSERT_TRUE(WaitResult(recA, 0));
    ASSERT_TRUE(WaitResult(recB, 0));
    EXPECT_TRUE(recA.AllText().contains(QStringLiteral("Start burning appA.bin.")));
    EXPECT_FALSE(recA.AllText().contains(QStringLiteral("B.bin")));
    EXPECT_TRUE(recB.AllText().contains(QStringLiteral("Start burning appB.bin.")));
    EXPECT_FALSE(recB.AllText().contains(QStringLiteral("A.bin")));
    EXPECT_EQ(Flash(QStringLiteral("board7")).mid(0x1000, 60000), Pattern(60000, 2));
    EXPECT_EQ(Flash(QStringLiteral("board8")).mid(0x1000, 60000), Pattern(60000, 4));

    // With the first one gone, the second still hears the library.
    first.reset();
    const int before = recB.ProgressValues().size();
    Start(second.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return recB.finished.count() == 2; }));
    EXPECT_GT(recB.ProgressValues().size(), before + 10);
}

TEST_F(Z9Station, AControllerDestroyedMidBurnReturnsAndHearsNoLateCallback)
{
    // One board paced so the burn is under way, the other never answering.
    MakeBench({{QStringLiteral("rate"), QStringLiteral("200000")},
               {QStringLiteral("fault"), QStringLiteral("latecallback@DestroyDevice=30")}},
              {{QStringLiteral("fault"), QStringLiteral("absent,latecallback@DestroyDevice=30")}});
    for (const int com : {7, 8}) {
        auto ctrl = MakeCtrl(9, com);
        ctrl->SetMultipleBurn(true);
        Recorder rec(ctrl.get());
        ctrl->BuildBurnCmdList(Package(RoadImages()));
        Start(ctrl.get());
        ASSERT_TRUE(testsupport::WaitFor([&] {
            return com == 7 ? !rec.ProgressValues().isEmpty() : !Journal(QStringLiteral("BootDownload"), QStringLiteral("board8")).isEmpty() ||
                                                                   !Journal(QStringLiteral("SetPerPacketSize"), QStringLiteral("board8")).isEmpty();
        })) << com;
        QElapsedTimer clock;
        clock.start();
        ctrl.reset();
        EXPECT_LT(clock.elapsed(), 3000) << com;
        QThread::msleep(80);  // the late callbacks come and find nobody
    }
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

}  // namespace
}  // namespace z9test
