// The station's line (each board burnt once, watched until it has left, then the next one), Stop
// while it watches, a station connected again, two stations at once, and a controller destroyed in
// the middle of a burn.
#include "z9_fixture.h"

#include "engine/messageids.h"
#include "sim/simbench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <mutex>

namespace z9test {
namespace {

class Z9Station : public Z9Fixture {
protected:
    // The board is taken off the fixture and a fresh one put in its place, with `faults`.
    void Swap(const QString& board = QStringLiteral("board7"), const QStringList& faults = {})
    {
        QList<platform::sim::BenchFault> parsed;
        for (const QString& text : faults) {
            platform::sim::BenchFault fault;
            ASSERT_TRUE(platform::sim::ParseBenchFault(text, fault)) << text.toStdString();
            parsed.append(fault);
        }
        platform::sim::SimBurnBoard* place = lib->Board(board);
        ASSERT_NE(place, nullptr);
        place->TakeAway();
        QThread::msleep(1000);  // well beyond a probe, also on a loaded machine
        place->PutFresh(parsed);
    }

    int Calls(const QString& event) const { return Journal(event).size(); }

    // The station has probed its board `count` more times (it stays, unburnt).
    bool WaitProbes(int count)
    {
        const int from = Calls(QStringLiteral("UploadFile"));
        return testsupport::WaitFor([&] { return Calls(QStringLiteral("UploadFile")) >= from + count; }, 20000);
    }
};

TEST_F(Z9Station, BurnsEachBoardOnceWithoutNestingAndStopsWhileWatchingOne)
{
    MakeBench({{QStringLiteral("reset_on_open"), QStringLiteral("yes")}});  // reset by hand after each burn
    // The stack depth at each pass: a loop that nests grows it by a call chain per board. Noted on
    // the worker, so it outlives the controller and is read under the lock.
    std::mutex depthLock;
    QSet<quintptr> depths;
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    ctrl->SetResetAfterSuccess(false);  // the board stays in its loader and answers the probe
    Recorder rec(ctrl.get());
    QObject::connect(ctrl.get(), &BurnCtrl::SignalBurnFileFinish, ctrl.get(), [&depths, &depthLock] {
        int marker = 0;
        std::lock_guard<std::mutex> lock(depthLock);
        depths.insert(reinterpret_cast<quintptr>(&marker));
    }, Qt::DirectConnection);
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() == 1; }, 20000));
    for (int board = 2; board <= 4; ++board) {
        ASSERT_TRUE(WaitProbes(5));  // the board stays: watched, never burnt again
        EXPECT_EQ(rec.finished.count(), board - 1);
        Swap();
        ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() == board; }, 20000)) << board;
        EXPECT_EQ(Flash().mid(0x4000, 40000), Pattern(40000, 3)) << board;
    }
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 4);
    // Per board: Doing, the pass, and Waiting once the board has gone (the end signal goes out before
    // the result, so the last result is waited for).
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Results().size() == 11; }, 10000));
    EXPECT_EQ(rec.Results(), QList<int>({-2, 0, -3, -2, 0, -3, -2, 0, -3, -2, 0}));
    {
        std::lock_guard<std::mutex> lock(depthLock);
        EXPECT_LE(depths.size(), 2);
    }  // the first board starts from a message, the others from the station's timer

    // "Disconnect all" while the station watches its board: nothing is opened or burnt afterwards.
    ASSERT_TRUE(WaitProbes(3));
    ctrl->RequestStop();
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
    QThread::msleep(150);
    const int opens = Calls(QStringLiteral("OpenSerialPort"));
    const int probes = Calls(QStringLiteral("UploadFile"));
    Swap();
    QThread::msleep(400);
    EXPECT_EQ(Calls(QStringLiteral("OpenSerialPort")), opens);
    EXPECT_EQ(Calls(QStringLiteral("UploadFile")), probes);
    EXPECT_EQ(rec.finished.count(), 4);
    // The first image of each board waits without limit; once the board has answered, the later ones
    // wait for it only briefly, whatever the connect time-out (a board that needs a handshake again
    // has left); the probe waits briefly.
    QList<int> timeouts;
    for (const QJsonObject& call : Journal(QStringLiteral("SetHandshakeTimeout"))) {
        timeouts.append(call.value(QStringLiteral("timeout_ms")).toInt());
    }
    EXPECT_EQ(timeouts.mid(0, 4), QList<int>({-1, 20, 20, 20}));
    EXPECT_TRUE(timeouts.contains(40));
    ctrl->ResetUIAndFSM();
    EXPECT_TRUE(testsupport::WaitFor([&] { return lib->OpenHandleCount() == 0; }, 5000));

    // Connected again, the station burns the board in its place, and the next one after it.
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() == 5; }, 10000));
    ASSERT_TRUE(WaitProbes(3));
    Swap();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() == 6; }, 10000));
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

TEST_F(Z9Station, AFailedBoardIsNotBurntAgainUntilItHasLeft)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@BootDownload#1")}});
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 15));
    ASSERT_TRUE(WaitProbes(10));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 1);
    EXPECT_EQ(rec.failed.count(), 1);
    Swap();
    ASSERT_TRUE(WaitResult(rec, 0));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 2);
    EXPECT_EQ(rec.Results(), QList<int>({15, -3, -2, 0}));
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

// A station started while its package is away fails no empty place: it waits until a board answers,
// fails that board once (untouched, its record saying why) and watches it; once the package is back,
// the board put in next is burnt.
TEST_F(Z9Station, WithItsPackageAwayOnlyABoardThatAnswersFailsAndTheNextIsBurntOnceItIsBack)
{
    MakeBench();
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    ctrl->SetResetAfterSuccess(false);
    Recorder rec(ctrl.get());
    const QMap<int, BinFileInfo> list = Package(RoadImages());
    ctrl->BuildBurnCmdList(list);
    const QString package = list.first().filePath;
    ASSERT_TRUE(QFile::rename(package, package + QStringLiteral(".away")));
    lib->Board(QStringLiteral("board7"))->TakeAway();
    Start(ctrl.get());
    QThread::msleep(500);
    EXPECT_EQ(rec.failed.count(), 0);
    EXPECT_FALSE(rec.Results().contains(15));
    lib->Board(QStringLiteral("board7"))->PutFresh({});
    ASSERT_TRUE(WaitResult(rec, 15));
    ASSERT_TRUE(WaitProbes(5));  // watched, not failed again
    EXPECT_EQ(rec.failed.count(), 1);
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 0);
    QString records;
    for (const QString& name : QDir(appDir->path() + QStringLiteral("/optLog")).entryList(QDir::Files)) {
        records += QString::fromUtf8(testsupport::ReadAll(appDir->path() + QStringLiteral("/optLog/") + name));
    }
    EXPECT_EQ(records.count(QStringLiteral("失败原因：Cannot open %1: the file is gone.").arg(package)), 1) << records.toStdString();
    ASSERT_TRUE(QFile::rename(package + QStringLiteral(".away"), package));
    Swap();
    ASSERT_TRUE(WaitResult(rec, 0));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 1);
    EXPECT_EQ(Flash().mid(0x4000, 40000), Pattern(40000, 3));
    EXPECT_EQ(rec.failed.count(), 1);
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

// A list that leaves nothing to burn: each board fails once, untouched, and the station goes on with
// the next.
TEST_F(Z9Station, AListWithNothingToBurnFailsEachBoardOnceAndTheStationGoesOn)
{
    MakeBench();
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList({});
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 15));
    ASSERT_TRUE(WaitProbes(3));  // watched, not failed again
    EXPECT_EQ(rec.failed.count(), 1);
    Swap();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.failed.count() == 2; }, 20000));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 0);
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

// A board put in quicker than a probe (no probe saw the place empty) reads otherwise than the board
// the station ended: it is the next board, and is burnt.
TEST_F(Z9Station, ASwapQuickerThanAProbeIsToldByWhatTheBoardHolds)
{
    MakeBench();
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);
    ctrl->SetResetAfterSuccess(false);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0));
    ASSERT_TRUE(WaitProbes(3));
    lib->Board(QStringLiteral("board7"))->PutFresh({});  // taken off and put in at once
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Results().size() == 5; }, 10000));
    EXPECT_EQ(rec.Results(), QList<int>({-2, 0, -3, -2, 0}));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 2);
    EXPECT_EQ(Flash().mid(0x4000, 40000), Pattern(40000, 3));
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

// The board goes in the middle of an image: the retry's handshake has a bound even where the station
// waits for its boards without one, so the board fails rather than keeping the station for ever.
TEST_F(Z9Station, ABoardThatStopsAnsweringInItsBurnFailsWithinTheBound)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("leave@DownloadToFlash#1=30")}});
    auto ctrl = MakeCtrl(9);
    TimeoutTable table = ctrl->GetTimeoutTable();
    table.familyDelays.insert(QStringLiteral("z9.boardHandshake"), 400);
    ctrl->SetTimeoutTable(table);
    ctrl->SetConnectTimeout(-1);  // as the multi-station window sets it
    ctrl->SetMultipleBurn(true);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    QElapsedTimer clock;
    clock.start();
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 15, 20000)) << rec.AllText().toStdString();
    QList<int> timeouts;
    for (const QJsonObject& call : Journal(QStringLiteral("SetHandshakeTimeout"))) {
        timeouts.append(call.value(QStringLiteral("timeout_ms")).toInt());
    }
    EXPECT_EQ(timeouts.mid(0, 3), QList<int>({-1, 400, 400}));
    EXPECT_EQ(Journal(QStringLiteral("handshake-failed")).size(), 1);
    // The board answers the station's probe again (it came back on the next open): it stays unburnt.
    ASSERT_TRUE(WaitProbes(5));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 1);
    Swap();
    ASSERT_TRUE(WaitResult(rec, 0));
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 2);
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
}

// A port the library cannot open while the station looks for its next board is no failure: the
// station tries again until it opens and the board is there. The station looks for its next board on
// the link it kept; that link stops working when the port is pulled out (its adapter unplugged), and
// the port opens again once it is back with the next board.
TEST_F(Z9Station, APortThatDoesNotOpenWhileLookingForTheNextBoardIsTriedAgain)
{
    MakeBench();
    auto ctrl = MakeCtrl(9);
    TimeoutTable table = ctrl->GetTimeoutTable();
    table.familyDelays.insert(QStringLiteral("z9.searchRetry"), 50);
    ctrl->SetTimeoutTable(table);
    ctrl->SetMultipleBurn(true);
    ctrl->SetResetAfterSuccess(false);  // the board answers the station's probe
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0));
    ASSERT_TRUE(WaitProbes(3));
    lib->Board(QStringLiteral("board7"))->Unplug();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Calls(QStringLiteral("refused")) >= 3; }, 10000)) << [&] {
        QStringList events;
        for (const QJsonObject& e : Journal()) {
            events << e.value(QStringLiteral("event")).toString() + QLatin1Char(':') + QString::number(e.value(QStringLiteral("result")).toInt());
        }
        return events.join(QLatin1Char(' ')).toStdString();
    }();
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 1);
    lib->Board(QStringLiteral("board7"))->PutFresh({});
    // The end signal goes out before the result: the result is waited for.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Results().size() == 5; }, 10000));
    EXPECT_EQ(rec.Results(), QList<int>({-2, 0, -3, -2, 0}));
    EXPECT_EQ(rec.openFailed.count(), 0);
    EXPECT_EQ(Calls(QStringLiteral("BootDownload")), 2);
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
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
