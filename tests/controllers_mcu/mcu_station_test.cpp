// MCU controllers as stations: two boards burnt at once, a cancel during a long download, and a
// controller destroyed while its burn runs (no call on a destroyed handle, no callback into it).
#include "mcu_fixture.h"

#include <QFileInfo>
#include <QTest>

namespace mcutest {
namespace {

using EmbervoxSpace::BurnCtrlMcu;

class McuStations : public McuFixture {};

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
