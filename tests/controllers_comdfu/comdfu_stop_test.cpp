// Stopping the composite in each stage, starting it again, and the switches it must ignore: a switch
// that comes after a stop, one from a stage that is not running, one for a board a station has failed
// for its images, and window messages that would start a stage behind the composite's back.
#include "comdfu_fixture.h"

#include "engine/messageids.h"

#include <QFile>
#include <QTest>

namespace comdfutest {
namespace {

using BurnCtrlComDfuClass::BurnCtrlComDfu;

class ComDfuStop : public ComDfuFixture {
protected:
    // Nothing more arrives for a while: no result, no switch.
    void ExpectQuietFor(int ms)
    {
        const int results = recorder->ResultCount();
        QTest::qWait(ms);
        EXPECT_EQ(recorder->ResultCount(), results);
    }
    bool DfuStageMoved() const { return !recorder->StageText(1).isEmpty(); }
};

TEST_F(ComDfuStop, AStopDuringTheSerialStageEndsItAndASecondStartBurnsTheBoard)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    // The board holds the loader's end reply: the serial stage waits there when it is stopped.
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("stall@end#1:60000")}));
    MakeComposite();
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Journal(QStringLiteral("file")).isEmpty(); }, 10000));
    Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ctrl->SerialStage()->IsStarted(); }, 5000));
    ExpectQuietFor(300);
    EXPECT_FALSE(DfuStageMoved());
    EXPECT_FALSE(ctrl->DfuStage()->IsStarted());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("usb-present"))));

    Start();
    ASSERT_EQ(WaitResult(), 0) << recorder->StageText(0).toStdString() << recorder->StageText(1).toStdString();
    const QByteArray flash = UsbFlash();
    EXPECT_EQ(flash.mid(static_cast<int>(images.at(1).address), images.at(1).size), contents.at(1));
}

TEST_F(ComDfuStop, AStopDuringTheDfuStageEndsTheDownloadAndTheNextStartBeginsWithTheSerialStage)
{
    WriteImages(kDefaultImages);
    // Small blocks, each keeping the board busy for a while: the download would take about 20 s, so a
    // download that ends with no pass was ended by the stop, however slow the machine.
    AddUsbBoard({}, [](platform::sim::SimDfuBoardConfig& c) {
        c.transferSize = 64;
        c.busyMs = 100;
    });
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard());
    MakeComposite();
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->DfuStage()->IsBusy(); }, 10000))
        << recorder->StageText(1).toStdString();
    Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ctrl->DfuStage()->IsBusy() && !ctrl->DfuStage()->IsStarted(); }, 15000));
    // The stage stops on the stop request at once; the composite's worker makes the serial stage the
    // active one when it handles the reset, a moment later.
    EXPECT_TRUE(testsupport::WaitFor([&] { return ctrl->ActiveStageIndex() == BurnCtrlComDfu::kSerialStage; }, 5000));
    EXPECT_FALSE(recorder->Results().contains(0));

    // The next Start opens the serial port again: the board is powered on in its ROM.
    const int opens = Journal(QStringLiteral("host-open")).size();
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Journal(QStringLiteral("host-open")).size() > opens; }, 5000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Journal(QStringLiteral("file")).size() == 2; }, 10000));
}

TEST_F(ComDfuStop, WindowMessagesNeverStartTheDfuStageOfTheNextBoard)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard());
    MakeComposite();
    Start();
    ASSERT_EQ(WaitResult(), 0);
    // The DFU stage's dispatcher lives on after the first board; the next Start is the window's again.
    ASSERT_NE(ctrl->DfuStage()->GetWorker(), nullptr);
    Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->ActiveStageIndex() == BurnCtrlComDfu::kSerialStage; }, 5000));
    const QString dfuTextBefore = recorder->StageText(1);
    // The serial board now stays in its ROM: the second board never gets as far as the switch.
    serialBoard.kill();
    serialBoard.waitForFinished(3000);
    QFile::remove(Path(QStringLiteral("usb-present")));
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("silent@hs")}));
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->SerialStage()->IsStarted(); }, 5000));
    QTest::qWait(300);
    EXPECT_FALSE(ctrl->DfuStage()->IsStarted());
    EXPECT_EQ(recorder->StageText(1), dfuTextBefore);
    EXPECT_EQ(recorder->Results(), QList<int>{0});
}

TEST_F(ComDfuStop, ASwitchIsIgnoredAfterAStopAndFromAStageThatIsNotRunning)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("silent@hs")}));
    MakeComposite();
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->SerialStage()->IsStarted(); }, 5000));

    // The DFU stage is not running: its switch signals change nothing.
    emit ctrl->DfuStage()->SignalSwitchDfu();
    emit ctrl->DfuStage()->SignalSwitchCom();
    QTest::qWait(50);
    EXPECT_EQ(ctrl->ActiveStageIndex(), BurnCtrlComDfu::kSerialStage);
    EXPECT_FALSE(ctrl->DfuStage()->IsStarted());

    // A switch queued just before the stop arrives after it.
    Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ctrl->IsStarted(); }, 5000));
    emit ctrl->SerialStage()->SignalSwitchDfu();
    QTest::qWait(100);
    EXPECT_EQ(ctrl->ActiveStageIndex(), BurnCtrlComDfu::kSerialStage);
    EXPECT_FALSE(ctrl->DfuStage()->IsStarted());
    EXPECT_FALSE(DfuStageMoved());
}

TEST_F(ComDfuStop, AStationIgnoresTheSwitchOfABoardItFailedForItsImages)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("silent@hs")}));
    MakeComposite(true);
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->SerialStage()->IsStarted(); }, 5000));
    ASSERT_TRUE(QFile::remove(rows.value(1).filePath));

    // The serial stage says its board answered and, before that word is handled, has sent the loader
    // and asked for the switch: both arrive one behind the other. The board fails for its images.
    emit ctrl->SerialStage()->SignalSetResult(static_cast<uint>(-2));
    emit ctrl->SerialStage()->SignalSwitchDfu();
    QTest::qWait(300);
    EXPECT_EQ(ctrl->GetResult(), 16);
    EXPECT_EQ(ctrl->ActiveStageIndex(), BurnCtrlComDfu::kSerialStage);
    EXPECT_FALSE(ctrl->DfuStage()->IsStarted());
    EXPECT_FALSE(DfuStageMoved()) << recorder->StageText(1).toStdString();
    EXPECT_TRUE(ctrl->SerialStage()->IsStarted());  // it holds the failed board
    ExpectBurnRecords(1);
}

}  // namespace
}  // namespace comdfutest
