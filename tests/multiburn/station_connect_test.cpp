// A station's connect paths (serial, USB, MCU) per chip group, what each refuses, its disconnects and
// the batch commands it forwards, seen by a recording controller as one timeline.
#include "station_fixtures.h"

#include "mainwindow/comboboxcom.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextEdit>
#include <QThread>

#include <atomic>

namespace {

using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;
using stationtest::RecordingStationCtrl;
using stationtest::StationCreators;
using wifitest::Prompts;
using wifitest::WifiAppDir;

// Members are built in the order declared: creators has replaced the factory's controllers before
// station exists, and station is gone again before creators puts the factory back. Keep that order
// when adding members.
class StationConnect : public ::testing::Test {
protected:
    // A station of `chipType` set up and applied, its combo holding `items` with the first selected.
    RecordingStationCtrl& Make(int chipType, const QStringList& items = {QStringLiteral("COM5")})
    {
        file = app.File(QStringLiteral("pkg.bin"), QByteArray(16, 'p'));
        // Order matters from here on. FillStation switches independent burn on, so the line after
        // it has to follow; Last() has a controller to return only after ApplyStationSettings; and
        // RecordStation must be connected before the test's first call, or messages are missed.
        // Clearing at the end drops what the setup itself recorded, so a timeline starts with the
        // test's own actions.
        stationtest::FillStation(station, chipType, file, image);
        station.SetIndependentBurn(false);  // a Waiting result then stays hidden, as in batch counting
        station.ApplyStationSettings();
        station.DisableComComboForDfu();
        station.SetComboItems(items, 0);
        RecordingStationCtrl* ctrl = creators.Last();
        EXPECT_NE(ctrl, nullptr);
        stationtest::RecordStation(station, *ctrl);
        ctrl->ClearTimeline();
        return *ctrl;
    }

    QString Text() { return Child<QTextEdit>(station, "textEdit")->toPlainText(); }
    QComboBox* Combo() { return Child<QComboBox>(station, "comCombo"); }

    WifiAppDir app{3};
    Prompts prompts;
    StationCreators creators;
    MultipleBurnDlgForOne station;
    // The station gets this as a pointer with a length of 16 (see FillStation), so the array must
    // not become shorter than that.
    uint8_t image[16] = {};
    QString file;
};

// One row per connect path. The timeline is the complete expected list in order, not a selection;
// the word file in angle brackets is replaced by the package path, which is known only at run
// time.
struct PathCase {
    const char* name;
    int chipType;
    QStringList items;
    QString location;  // the COM-then-DFU station's USB location field
    QStringList timeline;
    bool comboEnabledAfter;
};

class StationConnectPaths : public StationConnect, public ::testing::WithParamInterface<PathCase> {};

TEST_P(StationConnectPaths, SendsItsSettingsAndMessagesInOrder)
{
    const PathCase& c = GetParam();
    // A serial connect refuses a port that is not registered, so COM5 has to exist before the
    // station tries it.
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(c.chipType, c.items);
    station.SetLineEditText(c.location);
    ctrl.SetAutoBurn(false);  // so that a USB connect's own SetAutoBurn shows
    ctrl.ClearTimeline();
    int accepted = -1;
    // The chip type picks the entry point: 28 takes ConnectMcu, 20 and 41 take ConnectUsb, and the
    // rest, here 3 and 6, take ConnectCom. A row for another USB type has to be added to this
    // choice, or it runs down the serial path.
    if (c.chipType == 28) {
        accepted = station.ConnectMcu();
    } else if (c.chipType == 20 || c.chipType == 41) {
        accepted = station.ConnectUsb();
    } else {
        accepted = station.ConnectCom();
    }
    EXPECT_EQ(accepted, 0);
    QStringList expected = c.timeline;
    expected.replaceInStrings(QStringLiteral("<file>"), file);
    EXPECT_EQ(ctrl.Timeline(), expected) << ctrl.Timeline().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Text(), QStringLiteral("Connecting...\n"));
    // The port (and the USB location) the station burns on is not to be chosen while it is connected.
    EXPECT_EQ(Combo()->isEnabled(), c.comboEnabledAfter);
    EXPECT_FALSE(Child<QLineEdit>(station, "lineEdit")->isEnabled());
    // The controller's worker (or, for the composite, the GUI thread) took the connect; a list handed
    // to the worker came before it there.
    EXPECT_TRUE(testsupport::WaitFor([&] { return station.IsStarted(); }));
    const QStringList worker = ctrl.WorkerCalls();
    // indexOf gives -1 for a call that is absent, so the order check is skipped when the list did
    // not pass through the worker. The last line then demands that only type 20 sends it that way:
    // types 6, 28 and 41 build it on this thread, where the timeline shows it, and type 3 does not
    // build it during the connect.
    const int built = worker.indexOf(QStringLiteral("BuildBurnCmdList 0=a.bin"));
    if (built >= 0) {
        EXPECT_LT(built, worker.indexOf(QStringLiteral("StartConnect"))) << worker.join(QLatin1Char(',')).toStdString();
    }
    EXPECT_EQ(built >= 0, c.chipType == 20) << worker.join(QLatin1Char(',')).toStdString();
}

// A connect overrides some of what FillStation set. Types 3 and 41 use 115200 8 0 0 0 although the
// station was given 921600 8 2 3 1; type 28 replaces COM9 in the MCU settings with the combo's
// COM5 and keeps the rest, 0x30001 being printed as 196609; type 41 trims its location to USB(3).
// Plain setters appear only when they change a value, so a missing one does not prove that the
// call was not made.
INSTANTIATE_TEST_SUITE_P(
    ChipGroups, StationConnectPaths,
    ::testing::Values(
        PathCase{"wifi", 3, {QStringLiteral("COM5")}, QString(),
                 {QStringLiteral("update list"), QStringLiteral("SetComParams 115200 8 0 0 0"),
                  QStringLiteral("SetComNum 5"), QStringLiteral("OpenComPort"), QStringLiteral("SetCancelFlag 0"),
                  QStringLiteral("send 1302 0 0"), QStringLiteral("send 1303 0 0"), QStringLiteral("send 1299 -3 4")},
                 false},
        PathCase{"seriallibrary", 6, {QStringLiteral("COM5")}, QString(),
                 {QStringLiteral("update list"), QStringLiteral("SetComNum 5"),
                  QStringLiteral("OpenComPort"), QStringLiteral("SetCancelFlag 0"), QStringLiteral("BuildBurnCmdList 0=a.bin"),
                  QStringLiteral("send 1303 0 0"), QStringLiteral("send 1299 -3 4")},
                 false},
        // The image list goes to the worker ahead of the messages (see the worker's calls).
        PathCase{"usbdfu", 20, {QStringLiteral("USB(1)USB(2)")}, QString(),
                 {QStringLiteral("SetAutoBurn 1"), QStringLiteral("SetCancelFlag 0"), QStringLiteral("SetUsbDeviceInfo 1234:5678 [USB(1)USB(2)]"),
                  QStringLiteral("send 1299 -3 4"), QStringLiteral("send 1303 0 0")},
                 false},
        PathCase{"mcu", 28, {QStringLiteral("COM5")}, QString(),
                 {QStringLiteral("SetCancelFlag 0"),
                  QStringLiteral("SetMcuTransferSettings [COM5] 115200 196609 1 2 3 0 4 5"),
                  QStringLiteral("SetCheckSumFilePath [<file>]"), QStringLiteral("BuildBurnCmdList 0=a.bin"),
                  QStringLiteral("send 1303 0 0")},
                 false},
        PathCase{"comthendfu", 41, {QStringLiteral("COM5")}, QStringLiteral(" USB(3) "),
                 {QStringLiteral("SetAutoBurn 1"), QStringLiteral("SetComNum 5"), QStringLiteral("SetComParams 115200 8 0 0 0"),
                  QStringLiteral("SetCancelFlag 0"),
                  QStringLiteral("SetUsbDeviceInfo 1234:5678 [USB(3)]"), QStringLiteral("BuildBurnCmdList 0=a.bin"),
                  QStringLiteral("send 1303 0 0"), QStringLiteral("send 1299 -3 4")},
                 false}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// COM8 is never registered, so the connect gives up before SetComNum. The list refresh and the
// serial parameters are its only traces.
TEST_F(StationConnect, ASerialStationRefusesAPortThatIsGoneAndSendsNothing)
{
    RecordingStationCtrl& ctrl = Make(3, {QStringLiteral("COM8")});
    EXPECT_EQ(station.ConnectCom(), -1);
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("update list"), QStringLiteral("SetComParams 115200 8 0 0 0")}));
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_FALSE(station.IsStarted());
}

TEST_F(StationConnect, APortThatFailsToOpenIsReportedOnceAndTheStationStaysIdle)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(3);
    // Set after Make, because the controller exists only from then on. OpenComPort is still noted,
    // but then emits SignalOpenComFail and returns false, which leads to the single box checked
    // below.
    ctrl.openResult = false;
    EXPECT_EQ(station.ConnectCom(), -1);
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("update list"), QStringLiteral("SetComParams 115200 8 0 0 0"),
                                            QStringLiteral("SetComNum 5"), QStringLiteral("OpenComPort")}));
    EXPECT_EQ(prompts.Boxes(),
              QStringList{QStringLiteral("|Failed to open COM5. Check whether COM is busy or does not exist.")});
    EXPECT_EQ(prompts.messages.at(0).parent, nullptr);
    // The combo must stay usable so that another port can be chosen. The worker has no calls
    // because the messages that start a run are sent only after the port is open.
    EXPECT_TRUE(Combo()->isEnabled());
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_TRUE(ctrl.WorkerCalls().isEmpty());
}

TEST_F(StationConnect, AStartedStationIsNotConnectedTwice)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(3);
    ASSERT_EQ(station.ConnectCom(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return station.IsStarted(); }));
    ctrl.ClearTimeline();
    // Here 0 means that the station is already connected, not that a new connect began. Not even
    // the port list refresh takes place.
    EXPECT_EQ(station.ConnectCom(), 0);
    EXPECT_TRUE(ctrl.Timeline().isEmpty()) << ctrl.Timeline().join(QLatin1Char('\n')).toStdString();
}

TEST_F(StationConnect, AComThenDfuStationNeedsAPortAndALocation)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(41);
    // Spaces count as no location. SetComNum 5 still appears, so the port is taken over before the
    // location is checked. SetAutoBurn could not show here in any case, since FillStation has
    // already set it to true.
    station.SetLineEditText(QStringLiteral("   "));
    EXPECT_EQ(station.ConnectUsb(), -1);
    EXPECT_EQ(ctrl.Timeline(), QStringList{QStringLiteral("SetComNum 5")});

    // The reverse case, a location without a port. This station does not go through RecordStation,
    // so a signal spy attached before the connect stands in for the timeline.
    MultipleBurnDlgForOne noPort;
    noPort.SetChipType(41);
    noPort.ApplyStationSettings();
    noPort.SetLineEditText(QStringLiteral("USB(3)"));
    QSignalSpy sent(&noPort, &MultipleBurnDlgForOne::SignalSendMsg);
    EXPECT_EQ(noPort.ConnectUsb(), -1);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(StationConnect, TheOtherDfuChipTypesAndTheSerialFamiliesRefuseTheUsbConnect)
{
    // Types 10, 14, 35 and 37 are refused although the combo holds a USB location, and so are 3
    // and 28, which connect through ConnectCom and ConnectMcu. A new station for each type keeps
    // one type's settings from reaching the next.
    for (int chip : {10, 14, 35, 37, 3, 28}) {
        MultipleBurnDlgForOne usb;
        usb.SetChipType(chip);
        usb.ApplyStationSettings();
        usb.SetComboItems({QStringLiteral("USB(1)")}, 0);
        QSignalSpy sent(&usb, &MultipleBurnDlgForOne::SignalSendMsg);
        EXPECT_EQ(usb.ConnectUsb(), -1) << chip;
        EXPECT_TRUE(sent.isEmpty()) << chip;
    }
}

TEST_F(StationConnect, SerialDisconnectActsOnlyOnAStartedControllerAndGivesThePortBack)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(6);
    // Nothing is connected yet. The answer is 0 and not an error, but no message goes out and the
    // text is not set to Stop.
    EXPECT_EQ(station.DisconnectCom(), 0);
    EXPECT_TRUE(ctrl.Timeline().isEmpty());
    EXPECT_TRUE(Text().isEmpty());

    ASSERT_EQ(station.ConnectCom(), 0);
    EXPECT_FALSE(Combo()->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] { return station.IsStarted(); }));
    ctrl.ClearTimeline();
    EXPECT_EQ(station.DisconnectCom(), 0);
    // SetAllowWaitingResult stands last because Note lists a changed field ahead of the next
    // recorded call: had it been set before CancelBurn, it would stand before it.
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("send 1301 0 0"), QStringLiteral("SetCancelFlag 1"),
                                            QStringLiteral("CancelBurn"), QStringLiteral("SetAllowWaitingResult 1")}));
    EXPECT_EQ(Text(), QStringLiteral("Stop"));
    EXPECT_TRUE(Combo()->isEnabled());
    // The disconnect returns before the run has ended. The flag falls when the worker reaches
    // ResetUIAndFSM, so this has to be a wait and not a plain check.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !station.IsStarted(); }));
}

// The serial library family is not "started" in the pause between two boards; the station still
// stops it, and does not connect it a second time meanwhile.
TEST_F(StationConnect, ADisconnectReachesAStationBetweenTwoBoards)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(6);
    ASSERT_EQ(station.ConnectCom(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return station.IsStarted(); }));
    // Creates the pause by hand: the controller no longer reports started, while the station still
    // counts itself as connected.
    ctrl.SetStarted(false);
    ctrl.ClearTimeline();
    // The connect gets as far as the list refresh, then answers 0 without opening the port again.
    // With a started controller even the refresh is left out.
    EXPECT_EQ(station.ConnectCom(), 0);
    EXPECT_EQ(ctrl.Timeline(), QStringList{QStringLiteral("update list")});
    EXPECT_EQ(station.DisconnectCom(), 0);
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("update list"), QStringLiteral("send 1301 0 0"),
                                            QStringLiteral("SetCancelFlag 1"), QStringLiteral("CancelBurn"),
                                            QStringLiteral("SetAllowWaitingResult 1")}));
    EXPECT_TRUE(Combo()->isEnabled());
    ctrl.ClearTimeline();
    EXPECT_EQ(station.DisconnectCom(), 0);
    EXPECT_TRUE(ctrl.Timeline().isEmpty()) << "once disconnected, a second disconnect changes nothing";
}

// The worker's "Waiting" of a run the user then stops arrives after the station shows "Stop": it is
// not shown. The next run's words are.
TEST_F(StationConnect, AWordOfTheStoppedRunNeverReplacesStop)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(3);
    ctrl.SetIndependentBurn(true);  // the Waiting word is shown
    // Atomic because the direct connection runs the lambda on the emitting worker thread while
    // this thread reads the count.
    std::atomic<int> waitingWords{0};
    const QMetaObject::Connection counter = QObject::connect(
        &ctrl, &BurnCtrl::SignalInsertPlainText, &ctrl,
        [&waitingWords](const QString& text) { waitingWords += text == QStringLiteral("Waiting") ? 1 : 0; },
        Qt::DirectConnection);
    ASSERT_EQ(station.ConnectCom(), 0);
    // The worker has sent its word; this thread has not taken it yet.
    QElapsedTimer clock;
    clock.start();
    // Sleeping keeps this thread's event loop still, so the word stays queued until after the
    // disconnect. Running the loop here would show Waiting first, and the case under test would be
    // lost. After 10000 ms the loop gives up and the check below finds 0.
    while (waitingWords == 0 && clock.elapsed() < 10000) {
        QThread::msleep(1);
    }
    ASSERT_EQ(waitingWords, 1);
    EXPECT_EQ(station.DisconnectCom(), 0);
    EXPECT_EQ(Text(), QStringLiteral("Stop"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl.WorkerCalls().contains(QStringLiteral("ResetUIAndFSM")); }));
    // By now the worker has ended the stopped run, so the word it queued is delivered here at the
    // latest, and Stop must survive that.
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(), QStringLiteral("Stop"));

    // Guards against a filter that drops too much: the same word from the next run has to appear.
    ASSERT_EQ(station.ConnectCom(), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Text() == QStringLiteral("Waiting"); })) << Text().toStdString();
    // The lambda refers to waitingWords, which dies with this function, while the controller lives
    // on with the station and may still emit.
    QObject::disconnect(counter);
}

// A station connected again while its worker still handles a result sent before: the port number of
// the new run is written on this thread while the worker writes the log line of that result.
TEST_F(StationConnect, AConnectWhileTheWorkerHandlesAnEarlierResultIsNoRace)
{
    app.AddComPort(5);
    app.AddComPort(6);
    RecordingStationCtrl& ctrl = Make(3, {QStringLiteral("COM5"), QStringLiteral("COM6")});
    // Each round gives the two threads another chance to overlap. The port alternates, COM5 in
    // round 0, COM6 in round 1 and so on, so each connect writes a number that differs from the
    // one before.
    for (int round = 0; round < 20; ++round) {
        station.SetResult(17);  // a batch result, queued to the worker
        Combo()->setCurrentIndex(round % 2);
        ASSERT_EQ(station.ConnectCom(), 0) << round;
        ASSERT_TRUE(testsupport::WaitFor([&] { return station.IsStarted(); })) << round;
        EXPECT_EQ(ctrl.GetComNum(), 5 + round % 2);
        EXPECT_EQ(station.DisconnectCom(), 0);
        // Without this wait the next connect could find the controller still started and return 0
        // without taking the new port.
        ASSERT_TRUE(testsupport::WaitFor([&] { return !station.IsStarted(); })) << round;
    }
}

TEST_F(StationConnect, UsbDisconnectStopsEvenAnIdleStationAndLeavesTheCombo)
{
    RecordingStationCtrl& ctrl = Make(20, {QStringLiteral("USB(1)")});
    // There was no connect before this. DisconnectCom would do nothing in that state, but the USB
    // path sends its stop all the same.
    EXPECT_EQ(station.DisconnectUsb(), 0);
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("send 1301 0 0"), QStringLiteral("SetCancelFlag 1"),
                                            QStringLiteral("CancelBurn"), QStringLiteral("SetAllowWaitingResult 1")}));
    EXPECT_EQ(Text(), QStringLiteral("Stop"));
    // DisableComComboForDfu in Make had already disabled the combo. A USB disconnect does not
    // enable it again, as a serial one does.
    EXPECT_FALSE(Combo()->isEnabled());
}

TEST_F(StationConnect, McuDisconnectNeedsAPortTextAndResetsLast)
{
    RecordingStationCtrl& ctrl = Make(28, {});
    // Without a port text the call is refused with -1 and leaves no trace in the timeline compared
    // below.
    EXPECT_EQ(station.DisconnectMcu(), -1);
    station.SetComboItems({QStringLiteral("COM5")}, 0);
    EXPECT_EQ(station.DisconnectMcu(), 0);
    // The reverse of the serial and USB order: the cancel comes first and message 1301 last.
    EXPECT_EQ(ctrl.Timeline(),
              QStringList({QStringLiteral("SetCancelFlag 1"), QStringLiteral("CancelBurn"), QStringLiteral("send 1301 0 0")}));
}

TEST_F(StationConnect, BatchCommandsGoOutAsMessagesAndTheIfStartedOnesOnlyWhenStarted)
{
    app.AddComPort(5);
    RecordingStationCtrl& ctrl = Make(3);
    // The controller is not started, so these three calls are dropped without an error.
    station.ShowResultIfStarted();
    station.SetResultIfStarted(-3);
    station.SetResultFromAToBIfStarted(-3, 1);
    EXPECT_TRUE(ctrl.Timeline().isEmpty());
    // The plain forms go out even to an idle station: KillAllTimer as 1297, ShowResult as 1298,
    // SetResult(75) as 1299 with 75 and 4, SetResultFromAToB(75, 74) as 1300 with both values.
    // RequestStop is no message but a direct call on the controller.
    station.KillAllTimer();
    station.ShowResult();
    station.SetResult(75);
    station.SetResultFromAToB(75, 74);
    station.RequestStop();
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("send 1297 0 0"), QStringLiteral("send 1298 0 0"),
                                            QStringLiteral("send 1299 75 4"), QStringLiteral("send 1300 75 74"),
                                            QStringLiteral("RequestStop")}));
    ASSERT_EQ(station.ConnectCom(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return station.IsStarted(); }));
    ctrl.ClearTimeline();
    station.ShowResultIfStarted();
    station.SetResultIfStarted(-3);
    station.SetResultFromAToBIfStarted(-3, 1);
    EXPECT_EQ(ctrl.Timeline(), QStringList({QStringLiteral("send 1298 0 0"), QStringLiteral("send 1299 -3 4"),
                                            QStringLiteral("send 1300 -3 1")}));
    // The results come back through the controller's notifications.
    QSignalSpy notified(&station, &MultipleBurnDlgForOne::SignalNotifyState);
    // The result was set to -3, and message 1300 with -3 and 1 then turns it into 1, so this value
    // is reached only after the messages have been handled.
    EXPECT_TRUE(testsupport::WaitFor([&] { return station.GetResult() == 1; }));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !notified.isEmpty(); }));
}

}  // namespace
