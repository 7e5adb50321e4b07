// MCU controllers as stations: each board burnt once and watched until it has left, a station that
// waits for its first board, two boards burnt at once, a cancel during a long download, and a
// controller destroyed while its burn runs (no call on a destroyed handle, no callback into it).
#include "mcu_fixture.h"

#include "controllers/mcu/mcudelays.h"
#include "sim/simbench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

namespace mcutest {
namespace {

using EmbervoxSpace::BurnCtrlMcu;

class McuStations : public McuFixture {
protected:
    // A station's controller on COM3 with one image to burn.
    std::unique_ptr<BurnCtrlMcu> MakeStation(const QByteArray& image)
    {
        auto ctrl = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM3"));
        ctrl->SetMultipleBurn(true);
        ctrl->SetIsCheck(false);
        ctrl->BuildBurnCmdList(Plain(WriteFile(QStringLiteral("station.bin"), image), kMainStart));
        return ctrl;
    }
    void Start(BurnCtrlMcu* ctrl) { QMetaObject::invokeMethod(ctrl->GetWorker(), [ctrl] { ctrl->StartConnect(); }); }
    void Swap(const QStringList& faults = {})
    {
        QList<platform::sim::BenchFault> parsed;
        for (const QString& text : faults) {
            platform::sim::BenchFault fault;
            ASSERT_TRUE(platform::sim::ParseBenchFault(text, fault)) << text.toStdString();
            parsed.append(fault);
        }
        lib->Board(QStringLiteral("mcu3"))->TakeAway();
        QThread::msleep(1000);  // well beyond a probe, also on a loaded machine
        lib->Board(QStringLiteral("mcu3"))->PutFresh(parsed);
    }
    int Probes() const { return Commands().count(QStringLiteral("b7")); }
    bool WaitProbes(int count)
    {
        const int from = Probes();
        return testsupport::WaitFor([&] { return Probes() >= from + count; }, 20000);
    }
    // The burn records written so far, all files of optLog together.
    QString Records() const
    {
        QString records;
        const QDir optLog(appDir->path() + QStringLiteral("/optLog"));
        for (const QString& name : optLog.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            records += QString::fromUtf8(testsupport::ReadAll(optLog.filePath(name)));
        }
        return records;
    }
    // Starts the station on a list its board's start refuses for `reason`: the board fails once, with one
    // failure record and a log line that give the reason, nothing is erased or written to it, and it is
    // not taken again while it stays.
    void ExpectTheBoardFailsOnceUntouched(BurnCtrlMcu* ctrl, const QString& reason)
    {
        Recorder rec(ctrl);
        testsupport::SignalRecord written(ctrl, &BurnCtrl::SignalBurnRecordWritten);
        testsupport::SignalRecord lost(ctrl, &BurnCtrl::SignalBurnRecordFailed);
        Start(ctrl);
        ASSERT_TRUE(testsupport::WaitFor([&] { return rec.failed.size() == 1; }, 20000)) << rec.AllLogs().toStdString();
        ASSERT_TRUE(WaitProbes(5));
        EXPECT_EQ(rec.failed.size(), 1);
        EXPECT_EQ(rec.finished.size(), 0);
        EXPECT_EQ(rec.Results(), QList<int>({-3, -2, BurnCtrlMcu::kResultFail}));
        EXPECT_EQ(written.size(), 1);
        EXPECT_EQ(lost.size(), 0);
        const QString records = Records();
        EXPECT_EQ(records.count(QStringLiteral("烧写结果：失败")), 1) << records.toStdString();
        EXPECT_TRUE(records.contains(reason)) << records.toStdString();
        EXPECT_TRUE(rec.AllLogs().contains(reason)) << rec.AllLogs().toStdString();
        EXPECT_TRUE(Commands().filter(QStringLiteral("e4")).isEmpty());
        EXPECT_TRUE(Journal(QStringLiteral("DownloadToFlash")).isEmpty());
        EXPECT_TRUE(Journal(QStringLiteral("written")).isEmpty());
    }
    void Stop(BurnCtrlMcu* ctrl)
    {
        ctrl->SetCancelFlag(1);
        ctrl->CancelBurn();
        OnWorker(ctrl, [ctrl] { ctrl->ResetUIAndFSM(); });
    }
};

TEST_F(McuStations, EachBoardIsBurntOnceAndWatchedUntilItHasLeft)
{
    MakeBench();
    const QByteArray image = Pattern(0x2000, 6);
    auto ctrl = MakeStation(image);
    Recorder rec(ctrl.get());
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.size() == 1; }, 20000));
    for (int board = 2; board <= 3; ++board) {
        ASSERT_TRUE(WaitProbes(10));  // the board stays: asked for its id, never burnt again
        EXPECT_EQ(Journal(QStringLiteral("DownloadToFlash")).size(), board - 1);
        Swap();
        ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.size() == board; }, 20000)) << board;
        EXPECT_EQ(FlashAt(kMainStart, image.size()), image) << board;
    }
    // Per board: Waiting, Doing, the pass; Waiting again once the board has gone.
    EXPECT_EQ(rec.Results(), QList<int>({-3, -2, 0, -3, -2, 0, -3, -2, 0}));
    EXPECT_EQ(rec.failed.size(), 0);
    ctrl->RequestStop();  // as "Disconnect all" does
    Stop(ctrl.get());
    EXPECT_EQ(lib->OpenHandleCount(), 0);
    const int opens = Journal(QStringLiteral("OpenSerialPort")).size();
    Swap();
    QThread::msleep(300);
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).size(), opens);  // nothing after the Stop

    // Connected again, the station burns the board in its place, and the next one after it.
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.size() == 4; }, 20000));
    ASSERT_TRUE(WaitProbes(3));
    Swap();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.size() == 5; }, 20000));
    Stop(ctrl.get());
}

TEST_F(McuStations, AFailedBoardIsNotBurntAgainUntilItHasLeft)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@DownloadToFlash#1")}});
    auto ctrl = MakeStation(Pattern(0x1000, 7));
    Recorder rec(ctrl.get());
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.failed.size() == 1; }, 20000));
    ASSERT_TRUE(WaitProbes(10));
    EXPECT_EQ(Journal(QStringLiteral("DownloadToFlash")).size(), 1);
    Swap();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.size() == 1; }, 20000));
    EXPECT_EQ(rec.Results(), QList<int>({-3, -2, BurnCtrlMcu::kResultFail, -3, -2, 0}));
    Stop(ctrl.get());
}

// A station checks the list it burns at each board's start, whatever check came before it: b.bin's
// erase, rounded up to the 1 KiB unit, would wipe a.bin. The board fails once, with one record that
// says why, nothing is erased or written, and it is not tried again while it stays.
TEST_F(McuStations, AListWhoseEraseWouldWipeAnImageFailsTheBoardOnceWithOneRecord)
{
    MakeBench();
    auto ctrl = MakeStation(Pattern(0x100, 1));
    ctrl->BuildBurnCmdList(Package({{QStringLiteral("a.bin"), 1, kMainStart + 0x200, Pattern(0x100, 1)},
                                    {QStringLiteral("b.bin"), 1, kMainStart, Pattern(0x100, 2)}}));
    ASSERT_NO_FATAL_FAILURE(
        ExpectTheBoardFailsOnceUntouched(ctrl.get(), QStringLiteral("a.bin and b.bin overlap in flash at 0x8000200-0x80002ff")));
    Stop(ctrl.get());
}

// A station checks at each board's start that its list lies in the main area below the second protect
// area (0x0803F000): an image in the model's SRAM, or one byte into the second protect area, fails the
// board once, with one record naming the image, before anything is erased or written; the board is not
// tried again while it stays.
TEST_F(McuStations, AnImageOutsideTheMainAreaBelowItsLimitFailsTheBoardOnceUntouched)
{
    struct Case {
        const char* name;
        uint32_t address;
        int size;
        const char* reason;
    };
    const Case cases[] = {
        {"in SRAM", 0x20000000, 0x100,
         "A would be written at 0x20000000-0x200000ff, in the model's SRAM 0x20000000-0x2000ffff, which a burn does "
         "not write"},
        {"one byte into the second protect area", 0x0803E000, 0x1001,
         "A would have the board erase 0x803e000-0x803f3ff (its length, rounded up to the model's erase unit), which "
         "reaches into the second protect area 0x803f000-0x803ffff."},
    };
    const QDir optLog(appDir->path() + QStringLiteral("/optLog"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : optLog.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            QFile::remove(optLog.filePath(name));
        }
        MakeBench();
        const QByteArray before = Flash();
        auto ctrl = MakeStation(Pattern(0x100, 1));
        ctrl->SetMcuLimitAddress(0x0803F000);
        ctrl->SetMcuProtectAreas({{0x08030000, 0x08031000}, {0x0803F000, 0x08040000}});
        ctrl->BuildBurnCmdList(Package({{QStringLiteral("A"), 1, c.address, Pattern(c.size, 2)}}));
        ASSERT_NO_FATAL_FAILURE(ExpectTheBoardFailsOnceUntouched(ctrl.get(), QLatin1String(c.reason)));
        EXPECT_FALSE(Records().contains(QStringLiteral("Assert"))) << Records().toStdString();
        EXPECT_EQ(Flash(), before);
        Stop(ctrl.get());
    }
}

// A station connected before its board is there waits for it without a time-out: opens that find no
// board are tried again, silently, and the board that comes is burnt once.
TEST_F(McuStations, AStationWaitsForItsFirstBoardWithoutATimeOut)
{
    MakeBench({{QStringLiteral("handshake_default_ms"), QStringLiteral("300")}});
    lib->Board(QStringLiteral("mcu3"))->TakeAway();
    const QByteArray image = Pattern(0x1000, 8);
    auto ctrl = MakeStation(image);
    Recorder rec(ctrl.get());
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Journal(QStringLiteral("OpenSerialPort")).size() >= 3; }, 20000));
    EXPECT_EQ(rec.Results(), QList<int>({-3}));
    EXPECT_EQ(rec.failed.size(), 0);
    lib->Board(QStringLiteral("mcu3"))->PutFresh({});
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.size() == 1; }, 20000));
    EXPECT_EQ(FlashAt(kMainStart, image.size()), image);
    EXPECT_EQ(rec.Results(), QList<int>({-3, -2, 0}));
    Stop(ctrl.get());
}

// A board taken away in the middle of its download fails at once; the probe that follows opens the
// link again and, finding no board, ends within the station's own bound for a board's answer (the
// library's cancel query ends the open), not after the library's longer wait for a board: the station
// then shows Waiting.
TEST_F(McuStations, ABoardTakenAwayInItsBurnFailsAndTheStationWaitsWithinItsBound)
{
    MakeBench({{QStringLiteral("handshake_default_ms"), QStringLiteral("20000")}, {QStringLiteral("rate"), QStringLiteral("20000")}});
    auto ctrl = MakeStation(Pattern(0x8000, 9));
    TimeoutTable table = ctrl->GetTimeoutTable();
    table.familyDelays.insert(QString::fromLatin1(McuDelay::kFirstAnswer.name), 1500);
    ctrl->SetTimeoutTable(table);
    Recorder rec(ctrl.get());
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.progress.size() > 2; }, 20000));
    QElapsedTimer clock;
    clock.start();
    lib->Board(QStringLiteral("mcu3"))->TakeAway();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Results().size() == 4; }, 20000));
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(rec.Results(), QList<int>({-3, -2, BurnCtrlMcu::kResultFail, -3}));
    EXPECT_EQ(rec.failed.size(), 1);
    Stop(ctrl.get());
}

TEST_F(McuStations, TwoStationsBurnTheirOwnBoardsAtOnce)
{
    MakeBench({{QStringLiteral("rate"), QStringLiteral("400000")}}, {{QStringLiteral("rate"), QStringLiteral("400000")}});
    const QByteArray a = Pattern(0x8000, 1);
    const QByteArray b = Pattern(0x8000, 2);
    auto first = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM3"));
    auto second = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM4"));
    first->SetMultipleBurn(true);
    second->SetMultipleBurn(true);
    first->BuildBurnCmdList(Plain(WriteFile(QStringLiteral("a.bin"), a), kMainStart));
    second->BuildBurnCmdList(Plain(WriteFile(QStringLiteral("b.bin"), b), kMainStart));
    EXPECT_NE(first->ScratchFile(QStringLiteral("uploadFileTemp.bin")), second->ScratchFile(QStringLiteral("uploadFileTemp.bin")));
    Recorder r1(first.get());
    Recorder r2(second.get());
    // A station's connect burns next.
    QMetaObject::invokeMethod(first->GetWorker(), [&] { first->StartConnect(); });
    QMetaObject::invokeMethod(second->GetWorker(), [&] { second->StartConnect(); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return r1.finished.size() + r1.failed.size() == 1; }, 20000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return r2.finished.size() + r2.failed.size() == 1; }, 20000));
    EXPECT_EQ(r1.finished.size(), 1) << r1.AllLogs().toStdString();
    EXPECT_EQ(r2.finished.size(), 1) << r2.AllLogs().toStdString();
    EXPECT_EQ(FlashAt(kMainStart, a.size(), QStringLiteral("mcu3")), a);
    EXPECT_EQ(FlashAt(kMainStart, b.size(), QStringLiteral("mcu4")), b);
    // Both burns overlapped in time, each on its own board's calls.
    EXPECT_EQ(Journal(QStringLiteral("written"), QStringLiteral("mcu3")).size(), 1);
    EXPECT_EQ(Journal(QStringLiteral("written"), QStringLiteral("mcu4")).size(), 1);
    // The station bar ends full and never goes back.
    for (const Recorder* r : {&r1, &r2}) {
        const QList<int> values = r->ProgressValues();
        ASSERT_FALSE(values.isEmpty());
        for (int i = 1; i < values.size(); ++i) {
            EXPECT_GE(values.at(i), values.at(i - 1));
        }
    }
    EXPECT_EQ(r1.ProgressValues().last(), r2.ProgressValues().last());
    OnWorker(first.get(), [&] { first->ResetUIAndFSM(); });
    OnWorker(second.get(), [&] { second->ResetUIAndFSM(); });
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(McuStations, ACancelEndsALongDownloadWithAFailure)
{
    MakeBench({{QStringLiteral("rate"), QStringLiteral("20000")}});
    auto ctrl = MakeCtrl();
    ctrl->BuildBurnCmdList(Plain(WriteFile(QStringLiteral("big.bin"), Pattern(0x20000, 3)), kMainStart));
    ASSERT_TRUE(Connect(ctrl.get()));
    Recorder rec(ctrl.get());
    QMetaObject::invokeMethod(ctrl->GetWorker(), [&] { ctrl->StartBurn(); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.progress.size() > 2; }, 10000));
    ctrl->CancelBurn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.failed.size() == 1; }, 5000));
    EXPECT_EQ(rec.Results().last(), BurnCtrlMcu::kResultFail);
    EXPECT_EQ(rec.finished.size(), 0);
    const QList<QJsonObject> downloads = Journal(QStringLiteral("DownloadToFlash"));
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(downloads.first().value(QStringLiteral("cancelled")).toBool());
    EXPECT_EQ(Journal(QStringLiteral("UploadFile")).size(), 0) << "nothing read back after a cancel";
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(McuStations, AControllerDestroyedMidBurnLeavesNoCallBehind)
{
    MakeBench({{QStringLiteral("rate"), QStringLiteral("20000")},
               {QStringLiteral("fault"), QStringLiteral("latecallback@DestroyDevice#1=20")}});
    auto ctrl = MakeCtrl();
    ctrl->BuildBurnCmdList(Plain(WriteFile(QStringLiteral("big.bin"), Pattern(0x20000, 4)), kMainStart));
    ASSERT_TRUE(Connect(ctrl.get()));
    auto rec = std::make_unique<Recorder>(ctrl.get());
    QMetaObject::invokeMethod(ctrl->GetWorker(), [&] { ctrl->StartBurn(); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec->progress.size() > 2; }, 10000));
    rec.reset();
    ctrl.reset();
    EXPECT_EQ(lib->OpenHandleCount(), 0);
    EXPECT_EQ(BurnCtrlMcu::OpenDeviceCount(), 0);
    // The library's late callbacks for the destroyed handle reach nobody.
    QTest::qWait(60);
    EXPECT_FALSE(Journal(QStringLiteral("DestroyDevice")).isEmpty());
}

}  // namespace
}  // namespace mcutest
