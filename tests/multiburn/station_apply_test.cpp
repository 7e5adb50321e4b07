// A station makes its controller through the factory and pushes every setting into it in one fixed
// order, per chip group: the Wi-Fi family (3), the serial library (6), USB DFU (20), MCU (28) and
// COM-then-DFU (41, a composite whose worker stays on the GUI thread while its stages report to the
// station directly).
#include "station_fixtures.h"

#include "engine/burnctrlfactory.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QThread>

namespace {

using BurnDlg::MultipleBurnDlgForOne;
using stationtest::RecordingStationCtrl;
using stationtest::StationCreators;
using wifitest::WifiAppDir;

// Checks what a station hands to its controller, by comparing recorded calls with an expected
// timeline. The parameterised test fills a station, applies it once and looks at call order,
// worker thread, location field and stage reports for each chip group. The remaining tests apply a
// station with hardly anything set, apply twice, and apply with no creator registered. Each test
// makes its StationCreators before applying, because the controllers are read back from it.
QStringList ApplyTimeline(bool dfuMode)
{
    QStringList expected{QStringLiteral("SetAutoBurn 1")};
    // DFU mode is the only difference between the groups' timelines, and its place counts:
    // directly after SetAutoBurn.
    if (dfuMode) {
        expected << QStringLiteral("SetDfuMode 1");
    }
    expected << QStringList{
        QStringLiteral("SetReopenCom 1"),
        QStringLiteral("BuildBurnCmdList 0=a.bin"),
        QStringLiteral("SetPassiveConnect 1"),
        QStringLiteral("SetConnectInterval 7"),
        QStringLiteral("SetComParams 921600 8 2 3 1"),
        QStringLiteral("SetForceReadFlag 1"),
        QStringLiteral("SetForceReadTime 13"),
        QStringLiteral("SetResetAfterSuccess 1"),
        QStringLiteral("SetYmodemPackageSize 4096"),
        QStringLiteral("SetSwitchBaudRateAfterLoader 1"),
        QStringLiteral("SetBootMode 1"),
        QStringLiteral("SetHideWaitingResult 1"),
        QStringLiteral("SetConnectTimeout -1"),
        QStringLiteral("SetConfirmConnectSleepTimeout 111"),
        QStringLiteral("SetConfirmConnectWaitTimeout 222"),
        QStringLiteral("SetEraseMode 2"),
        QStringLiteral("SetTimerHandlerMode 1"),
        QStringLiteral("SetIndependentBurn 1"),
        QStringLiteral("SetMemoryImageData set"),
        QStringLiteral("SetMemoryImageSize 16"),
        QStringLiteral("SetUseMemoryImage 1"),
        QStringLiteral("SetMultipleBurn 1"),
        QStringLiteral("SetMcuTransferSettings [COM9] 115200 196609 1 2 3 0 4 5"),
        QStringLiteral("SetMcuChipCode 196609"),
        QStringLiteral("SetJtagTargetInfo j,s,ij,is,t,e,ie"),
        QStringLiteral("SetMcuConnectType 0"),
        QStringLiteral("SetChipIdAddrInfo 0x40000000 4"),
        QStringLiteral("SetMcuInfoStartAddress 0x800f000"),
        QStringLiteral("SetMainFlashInfo 0x8000000 512"),
        QStringLiteral("SetSramAddrInfo 0x20000000 0x20004000"),
        QStringLiteral("SetIsCheck 1"),
        QStringLiteral("SetIsRun 1"),
        QStringLiteral("SetLoaderInfo [loader.bin] 0x20000000"),
        QStringLiteral("SetParameterSaveInfo [] 64"),
    };
    return expected;
}

// What one chip type is expected to show. ownWorkerThread means the worker lives on a thread other
// than the test's, stages that a stage's text must reach the station, and locationField that the
// station's line edit is not hidden.
struct ApplyCase {
    int chipType;
    bool dfuMode;
    bool ownWorkerThread;
    bool stages;
    bool locationField;
};

class StationApply : public ::testing::TestWithParam<ApplyCase> {
protected:
    WifiAppDir app{3};
    StationCreators creators;
    // Belongs to the fixture, so it outlives the station in the test body that is given its
    // address. Its 16 bytes are the size the timeline expects.
    uint8_t image[16] = {};
};

TEST_P(StationApply, PushesEverySettingInOneOrder)
{
    const ApplyCase& c = GetParam();
    MultipleBurnDlgForOne station;
    const QString file = app.File(QStringLiteral("pkg.bin"), QByteArray(16, 'p'));
    stationtest::FillStation(station, c.chipType, file, image);
    EXPECT_TRUE(creators.made.isEmpty()) << "the setters only store";
    station.ApplyStationSettings();
    RecordingStationCtrl* ctrl = creators.Last();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->GetChipType(), c.chipType);
    // Whole lists are compared, so a missing, extra, repeated or swapped call fails; the message
    // prints the calls actually made.
    EXPECT_EQ(ctrl->Timeline(), ApplyTimeline(c.dfuMode)) << ctrl->Timeline().join(QLatin1Char('\n')).toStdString();
    // Compares addresses, not bytes: the controller must hold the caller's buffer itself, which
    // the timeline's "set" cannot show.
    EXPECT_EQ(ctrl->ImageData(), image);

    ASSERT_NE(ctrl->GetWorker(), nullptr);
    EXPECT_EQ(ctrl->GetWorker()->thread() != QThread::currentThread(), c.ownWorkerThread);
    // isHidden() tells the field's own state, whereas isVisible() would also depend on the station
    // window being shown.
    EXPECT_EQ(stationtest::Child<QLineEdit>(station, "lineEdit")->isHidden(), !c.locationField);
    if (c.stages) {
        // The stages report to the station directly.
        ctrl->Stage(1)->EmitInsertPlainText(QStringLiteral("Doing"));
        // Polled with a wait, so the text may also arrive through the event loop after the emit
        // has returned.
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return stationtest::Child<QTextEdit>(station, "textEdit")->toPlainText() == QStringLiteral("Doing"); }));
    }
}

// Read 20 as: DFU mode on, worker on its own thread, no stages, field hidden. Only 41 keeps its
// worker on the test's thread, has stages and shows the field.
INSTANTIATE_TEST_SUITE_P(ChipGroups, StationApply,
                         ::testing::Values(ApplyCase{3, false, true, false, false}, ApplyCase{6, false, true, false, false},
                                           ApplyCase{20, true, true, false, false}, ApplyCase{28, false, true, false, false},
                                           ApplyCase{41, true, false, true, true}));

// Only the chip type is set here, so the zeros are the station's initial values, passed on rather
// than skipped or replaced. Multiple burn is still switched on.
TEST(StationApplyRecords, AnMcuRecordOfZerosReachesTheControllerUnchanged)
{
    WifiAppDir app(3);
    StationCreators creators;
    MultipleBurnDlgForOne station;
    station.SetChipType(28);
    station.ApplyStationSettings();
    RecordingStationCtrl* ctrl = creators.Last();
    ASSERT_NE(ctrl, nullptr);
    const McuConnectParam param = ctrl->McuParam();
    EXPECT_TRUE(param.comName.isEmpty());
    EXPECT_EQ(QList<int>({param.baudRate, param.chipCode, param.i2cRate, param.spiRate, param.canBaudRate, param.i2cParam,
                          param.debuggerModel, param.frequency}),
              QList<int>({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ctrl->ChipIdAddr().chipIdAddress, 0u);
    EXPECT_EQ(ctrl->MainFlash().sizeKiB, 0u);
    EXPECT_EQ(ctrl->Sram().endAddress, 0u);
    EXPECT_TRUE(ctrl->IsMultipleBurn());
}

TEST(StationApplyAgain, ASecondApplyReplacesTheController)
{
    WifiAppDir app(3);
    StationCreators creators;
    MultipleBurnDlgForOne station;
    station.ApplyStationSettings();
    // A QPointer turns null once its object is destroyed. No events are processed before the
    // check, so the first controller must be gone by the time the second apply returns.
    QPointer<RecordingStationCtrl> first = creators.Last();
    station.ApplyStationSettings();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(station.Controller(), creators.Last());
    EXPECT_EQ(creators.made.size(), 2);
}

TEST(StationApplyUnsupported, AFamilyThisBuildLacksLeavesTheStationWithoutControllerAndSaysSo)
{
    WifiAppDir app(3);
    app.AddComPort(5);
    StationCreators creators;
    // Leaves chip type 6 without a creator, so applying yields a null controller.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, nullptr);
    MultipleBurnDlgForOne station;
    station.SetChipType(6);
    station.ApplyStationSettings();
    // The port exists and is selected, so the -1 from ConnectCom() below comes from the absent
    // controller, not from an absent port.
    station.SetComboItems({QStringLiteral("COM5")}, 0);
    EXPECT_EQ(station.Controller(), nullptr);
    EXPECT_TRUE(stationtest::Child<QTextEdit>(station, "textEdit")->toPlainText().contains(QLatin1String("not supported")));
    // Attached after the apply, so it counts only what the connect calls and state queries send:
    // they must fail or answer 0 without a message.
    QSignalSpy sent(&station, &MultipleBurnDlgForOne::SignalSendMsg);
    EXPECT_EQ(station.ConnectCom(), -1);
    EXPECT_EQ(station.ConnectUsb(), -1);
    EXPECT_EQ(station.ConnectMcu(), -1);
    EXPECT_EQ(station.GetResult(), 0);
    EXPECT_EQ(station.IsBusy(), 0);
    EXPECT_TRUE(sent.isEmpty());
}

}  // namespace
