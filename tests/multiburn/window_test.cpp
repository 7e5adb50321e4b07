// The multi-station window with recording station controllers: its form and chip switches, the
// station grid, the settings every station gets, the ports and USB lists, "Connect all" and
// "Disconnect all" with the button's gating, the rows and image the opener hands on later, closing
// and deleting while stations run.
#include "station_fixtures.h"

#include "engine/messageids.h"
#include "mainwindow/diaglogserialsetting.h"
#include "foundation/dfuclaims.h"
#include "multiburn/multipleburndlg.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;
using stationtest::RecordingStationCtrl;
using stationtest::RecordStation;
using stationtest::StationCreators;
using wifitest::Prompts;
using wifitest::WifiAppDir;

// The cast is unchecked, so it holds only for stations whose controller is a RecordingStationCtrl.
// The tests that call this keep a StationCreators alive while the window lays out its stations. A
// null controller stays null, which a caller can assert on.
RecordingStationCtrl* Ctrl(const MultipleBurnDlgForOne* station)
{
    return static_cast<RecordingStationCtrl*>(station->Controller());
}

// Looks the button up by object name on each call instead of keeping a pointer, so it stays right
// after a test has replaced its window with a new one.
QPushButton* ConnectAll(const MultipleBurnDlg& window)
{
    return Child<QPushButton>(window, "btnConnectAll");
}

TEST(MultipleBurnDlg, StartsWithEmptyFiguresTheArmDialogAndNoStations)
{
    WifiAppDir app(3);
    MultipleBurnDlg window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Multiple Burn"));
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditSuccess")->text(), QStringLiteral("0"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditFail")->text(), QStringLiteral("0"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditRate")->text(), QStringLiteral("0%"));
    // The background colour is read from the palette, so a change that paints the fields another
    // way, for instance with a style sheet, would have to change these two checks as well.
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditSuccess")->palette().color(QPalette::Base), QColor(0, 176, 80));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditFail")->palette().color(QPalette::Base), QColor(255, 0, 0));
    // With the window as QObject parent, the dialog is deleted together with it; nothing else has
    // to free it.
    EXPECT_EQ(window.RoboticArmDialog()->parent(), &window);
    EXPECT_TRUE(window.Stations().isEmpty());
    EXPECT_EQ(window.GetStationCount(), 0);
}

// Global because a Qt message handler is a plain function pointer and can't capture a local list.
// It keeps its contents between tests, so a test clears it before use.
QStringList g_warnings;

// While this is installed, messages of other types are dropped and warnings are collected instead
// of printed. It should therefore be installed for as few calls as possible.
void NoteWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) {
        g_warnings << text;
    }
}

// Walks the limits in one window: 12 stays 12, 70000 and 65 both become 64, 0 and -4 both give
// none. The tiles exist as soon as SetStationCount returns; no layout is needed to count them.
TEST(MultipleBurnDlg, CountsAreCappedAtSixtyFourAndPerLineFallsBackToTen)
{
    WifiAppDir app(3);
    MultipleBurnDlg window;
    window.SetStationCount(12);
    EXPECT_EQ(window.Stations().size(), 12);
    g_warnings.clear();
    // The handler is process-wide. It wraps the single call under test and the previous one is put
    // back before the checks, so later messages go their usual way again.
    const QtMessageHandler previous = qInstallMessageHandler(NoteWarning);
    window.SetStationCount(70000);
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings, QStringList{QStringLiteral("70000 stations asked for; the window makes at most 64.")});
    EXPECT_EQ(window.Stations().size(), 64);
    EXPECT_EQ(window.GetStationCount(), 64);
    // One above the cap, from a window already at 64: the boundary itself, where 70000 only shows
    // a value far outside.
    window.SetStationCount(65);
    EXPECT_EQ(window.GetStationCount(), 64);
    window.SetStationCount(0);
    EXPECT_TRUE(window.Stations().isEmpty());
    window.SetStationCount(-4);
    EXPECT_EQ(window.GetStationCount(), 0);
    // Ten is already the value before any SetNumPerLine call; 0 and -3 return to it even after a
    // valid 4 was set, so a bad value doesn't keep the last good one.
    EXPECT_EQ(window.GetNumPerLine(), 10);
    window.SetNumPerLine(4);
    EXPECT_EQ(window.GetNumPerLine(), 4);
    window.SetNumPerLine(0);
    EXPECT_EQ(window.GetNumPerLine(), 10);
    window.SetNumPerLine(-3);
    EXPECT_EQ(window.GetNumPerLine(), 10);
}

TEST(MultipleBurnDlg, StationsFillTheGridRowByRow)
{
    WifiAppDir app(3);
    StationCreators creators;
    MultipleBurnDlg window;
    window.SetStationCount(25);
    // Zero falls back to 10 a line, which the positions below rely on: index 24 lands in row 24 /
    // 10 = 2, column 24 % 10 = 4, and index 10 opens row 1 at column 0.
    window.SetNumPerLine(0);
    window.LayoutStations();
    auto* grid = window.findChild<QGridLayout*>(QStringLiteral("MultipleLayout"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->count(), 25);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(window.Stations().at(24)), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 4);
    grid->getItemPosition(grid->indexOf(window.Stations().at(10)), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(creators.made.size(), 25);
    // Laying out again must reuse the controllers already made. If it built new ones, the count
    // would go to 50 and the stations would lose the state of their first controllers.
    window.LayoutStations();
    EXPECT_EQ(creators.made.size(), 25) << "a second layout changes nothing";
}

// One row of the table below: the chip type to set, and the two parts of the window that depend on
// it. The two flags vary independently, so neither can be derived from the other.
struct ChipCase {
    int chipType;
    bool timeHidden;
    bool settingMenuShown;
};

class MultipleBurnDlgChips : public ::testing::TestWithParam<ChipCase> {};

TEST_P(MultipleBurnDlgChips, ElapsedTimeAndSettingMenuFollowTheChipType)
{
    WifiAppDir app(3);
    StationCreators creators;
    MultipleBurnDlg window;
    // The chip type goes in before the layout, the order the other tests keep too; the checks read
    // the form after both calls.
    window.SetChipType(GetParam().chipType);
    window.LayoutStations();
    EXPECT_EQ(window.GetChipType(), GetParam().chipType);
    // isHidden reads the widget's own flag, so it works on a window that was never shown, where
    // isVisible would be false for any widget. The menu is checked through its QAction, whose
    // visibility doesn't depend on the window being shown.
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditTime")->isHidden(), GetParam().timeHidden);
    EXPECT_EQ(Child<QMenu>(window, "menuSetting")->menuAction()->isVisible(), GetParam().settingMenuShown);
}

// Three combinations occur: 3 and 36 show both the time and the menu; 6, 9, 11 and 28 hide the
// time and keep the menu; 20, 41 and 42 show the time and hide the menu.
INSTANTIATE_TEST_SUITE_P(Openers, MultipleBurnDlgChips,
                         ::testing::Values(ChipCase{3, false, true}, ChipCase{6, true, true}, ChipCase{9, true, true},
                                           ChipCase{11, true, true}, ChipCase{28, true, true}, ChipCase{20, false, false},
                                           ChipCase{36, false, true}, ChipCase{41, false, false}, ChipCase{42, false, false}));

// The text is set and read-only in both turns; the setting decides only whether the field is
// hidden. Each turn has its own app directory, made before the window, so that the window finds
// the right settings.
TEST(MultipleBurnDlg, ThePathIsShownOnlyWhenTheChipSettingsAskForIt)
{
    for (const bool show : {false, true}) {
        WifiAppDir app(3, show ? "[multipleBurn_config]\nSHOW_BURN_FILE_PATH=true\n" : "");
        MultipleBurnDlg window;
        window.SetBurnFilePath(QStringLiteral("/tmp/image.fwpkg"));
        window.LayoutStations();
        auto* path = Child<QLineEdit>(window, "lineEditFilePath");
        EXPECT_EQ(path->text(), QStringLiteral("/tmp/image.fwpkg"));
        EXPECT_TRUE(path->isReadOnly());
        EXPECT_EQ(path->isHidden(), !show);
    }
}

TEST(MultipleBurnDlg, TheArmActionShowsTheDialogWithItsHeldValues)
{
    WifiAppDir app(3);
    app.AddComPort(6);
    MultipleBurnDlg window;
    window.LayoutStations();
    // The port is set while the dialog is still closed; the check after the trigger shows that
    // opening it fills the combo from the held number, 6 giving "COM6".
    window.RoboticArmDialog()->SetComNum(6);
    QAction* action = nullptr;
    // The action is found by its visible text, so renaming the menu entry makes the assertion
    // below fail rather than trigger something else.
    for (QAction* candidate : Child<QMenu>(window, "menuSetting")->actions()) {
        if (candidate->text() == QStringLiteral("Robotic Arm Com Setting")) {
            action = candidate;
        }
    }
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_TRUE(window.RoboticArmDialog()->isVisible());
    EXPECT_EQ(window.RoboticArmDialog()->findChild<QComboBox*>(QStringLiteral("comboBoxCom"))->currentText(),
              QStringLiteral("COM6"));
    window.RoboticArmDialog()->close();
}

// The window's setters under their opener names reach every station under the station's names, with
// the three values the window fixes for all stations.
TEST(MultipleBurnDlg, EveryStationGetsTheOpenersValues)
{
    WifiAppDir app(3);
    StationCreators creators;
    MultipleBurnDlg window;
    // Only the address of this buffer matters: the stations are expected to hold the same pointer,
    // not a copy. It has to outlive the window's use of it.
    uint8_t image[8] = {};
    window.SetChipType(28);
    window.SetFlashBoot(1);
    window.SetContinuousBurn();
    window.SetReopenCom(true);
    window.SetBurnInterval(7);
    window.SetBurnFilePath(QStringLiteral("/x/pkg.fwpkg"));
    window.SetBinFileMap({{0, wifitest::Image(QStringLiteral("/x/a.bin"), QStringLiteral("a.bin"), 8)}});
    window.SetConnectModeFlag(true);
    window.SetEraseMode(2);
    window.SetComParams(921600, 8, 2, 3, 1);
    window.SetImageInMemory(true);
    window.SetMemoryImage(MemoryImage{8, image});
    UsbDeviceInfo usb;
    usb.vid = 0x12d1;
    window.SetUsbDeviceInfo(usb);
    window.SetMcuChipCode(0x40001);
    // The values are matched to the members by position. 20 is the seventh and is checked below as
    // i2cParam, so inserting or moving a member would show there.
    window.SetMcuTransferSettings(McuConnectParam{QString(), 115200, 0x40001, 1, 2, 3, 20, 4, 5});
    window.SetMcuConnectType(0);
    window.SetChipIdAddrInfo(ChipIdAddrInfo{0x1000, 4});
    window.SetMcuInfoStartAddress(0x80000000u);
    window.SetMcuMainFlashArea(MainAreaInfo{0x08000000, 256});
    window.SetSramAddrInfo(SramAddrInfo{0x20000000, 0x20002000});
    window.SetReadBack(true);
    window.SetRunDirectly(true);
    window.SetMcuLoaderInfo(QStringLiteral("ldr.bin"), 0x20000000);
    window.SetParameterSaveInfo(QString(), 4096);
    // The stations are made after the setters have run, so the window has to hold the values and
    // hand them on. Setting the count first would test a different path.
    window.SetStationCount(3);
    window.LayoutStations();
    ASSERT_EQ(window.Stations().size(), 3);
    for (const MultipleBurnDlgForOne* station : window.Stations()) {
        const BurnDlg::StationSettings& s = station->Settings();
        EXPECT_EQ(s.chipType, 28);
        // Names change on the way: SetFlashBoot arrives as bootMode, SetBurnInterval as
        // connectInterval, SetConnectModeFlag as passiveConnect, SetReadBack as isCheck and
        // SetRunDirectly as isRun.
        EXPECT_EQ(s.bootMode, 1);
        EXPECT_TRUE(s.reopenCom);
        EXPECT_EQ(s.connectInterval, 7);
        EXPECT_TRUE(s.passiveConnect);
        EXPECT_EQ(s.eraseMode, 2);
        EXPECT_EQ(s.flowCtrl, 1);
        // This flag, the timeout of -1 and timerHandlerMode are the window's own fixed values;
        // none of the calls above passes them in.
        EXPECT_TRUE(s.hideWaitingResult);
        EXPECT_EQ(s.connectTimeout, -1);
        EXPECT_TRUE(s.timerHandlerMode);
        EXPECT_EQ(s.memoryImage.data, image);
        EXPECT_EQ(s.usbDeviceInfo.vid, 0x12d1);
        EXPECT_EQ(s.mcuConnectParam.i2cParam, 20);
        EXPECT_EQ(s.infoStartAddress, 0x80000000u);
        EXPECT_EQ(s.mainFlashInfo.sizeKiB, 256u);
        EXPECT_TRUE(s.isCheck);
        EXPECT_TRUE(s.isRun);
        EXPECT_EQ(s.loaderAddress, 0x20000000);
        EXPECT_EQ(s.parameterSaveValue, 4096);
        RecordingStationCtrl* ctrl = Ctrl(station);
        ASSERT_NE(ctrl, nullptr);
        // The settings record alone isn't enough: these checks show that the values also went on
        // to the controller that does the work.
        EXPECT_TRUE(ctrl->IsMultipleBurn());
        EXPECT_EQ(ctrl->ConnectTimeout(), -1);
        EXPECT_EQ(ctrl->LastFiles().value(0).fileName, QStringLiteral("a.bin"));
    }
}

// The ports are added as 7, then 3, so the expected order can't come from the order of adding. Two
// ports for four stations give COM3, COM7 and two empty choices; a port isn't handed out twice.
TEST(MultipleBurnDlg, SerialStationsTakeThePresentPortsInAscendingOrder)
{
    WifiAppDir app(3);
    app.AddComPort(7);
    app.AddComPort(3);
    StationCreators creators;
    MultipleBurnDlg window;
    window.SetStationCount(4);
    window.LayoutStations();
    QStringList chosen;
    for (const MultipleBurnDlgForOne* station : window.Stations()) {
        chosen << station->GetComboText();
    }
    EXPECT_EQ(chosen, QStringList({QStringLiteral("COM3"), QStringLiteral("COM7"), QString(), QString()}));
}

TEST(MultipleBurnDlg, UsbListsFillTheStationsThatExist)
{
    WifiAppDir app(3);
    app.AddComPort(3);
    StationCreators creators;
    MultipleBurnDlg dfu;
    dfu.SetChipType(20);
    dfu.SetStationCount(3);
    // Two locations for three stations: the list is matched by index and the third station stays
    // empty. The call comes before the layout, which must not wipe the choices.
    dfu.SetStationUsbLocations({QStringLiteral("USB(1)"), QStringLiteral("USB(2)")});
    dfu.LayoutStations();
    EXPECT_EQ(dfu.Stations().at(1)->GetComboText(), QStringLiteral("USB(2)"));
    EXPECT_TRUE(dfu.Stations().at(2)->GetComboText().isEmpty());
    EXPECT_FALSE(Child<QComboBox>(*dfu.Stations().at(0), "comCombo")->isEnabled());

    MultipleBurnDlg comDfu;
    comDfu.SetChipType(41);
    comDfu.SetStationCount(3);
    // Here the two lists go to different fields, ports to the combo and locations to the line
    // edit. They may differ in length: station index 2 has COM5 but no location, and its line edit
    // stays shown though empty.
    comDfu.SetStationUsbLocationsAndComs({QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5")},
                                         {QStringLiteral("USB(7)"), QStringLiteral("USB(8)")});
    comDfu.LayoutStations();
    EXPECT_EQ(comDfu.Stations().at(2)->GetComboText(), QStringLiteral("COM5"));
    EXPECT_EQ(Child<QLineEdit>(*comDfu.Stations().at(1), "lineEdit")->text(), QStringLiteral("USB(8)"));
    EXPECT_TRUE(Child<QLineEdit>(*comDfu.Stations().at(2), "lineEdit")->text().isEmpty());
    EXPECT_FALSE(Child<QLineEdit>(*comDfu.Stations().at(2), "lineEdit")->isHidden());
}

// Shared set-up for the tests that press the buttons. Open builds a window for a chip type and a
// number of stations; a test adds its ports before calling it, since the serial stations take the
// ports then present.
class ConnectAllTest : public ::testing::Test {
protected:
    // Can be called again in one test: the new window replaces and deletes the old one, so
    // station, controller and button pointers taken before the call dangle after it.
    void Open(int chipType, int count)
    {
        window = std::make_unique<MultipleBurnDlg>();
        window->SetChipType(chipType);
        window->SetBinFileMap({{0, wifitest::Image(file, QStringLiteral("a.bin"), 8)}});
        window->SetStationCount(count);
        window->LayoutStations();
    }

    // Two serial stations on COM3 and COM4, shown, connected, their controllers started.
    void RunTwoStations()
    {
        app.AddComPort(3);
        app.AddComPort(4);
        Open(3, 2);
        window->show();
        ConnectAll(*window)->click();
        // The click returns before the controllers are known to run, so this waits for both. A
        // failed ASSERT leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(testsupport::WaitFor([&] {
            return window->Stations().at(0)->IsStarted() && window->Stations().at(1)->IsStarted();
        }));
    }

    // The order of these members matters. file is made through app, so app must come first; window
    // is last and is therefore destroyed first, while the creators, the prompt recorder and the
    // app directory still exist.
    WifiAppDir app{3};
    Prompts prompts;
    StationCreators creators;
    QString file = app.File(QStringLiteral("a.bin"), QByteArray(8, 'a'));
    std::unique_ptr<MultipleBurnDlg> window;
};

// Four stations, three ports: index 0 and 2 connect, index 1 has a port that won't open, index 3
// has none. GetStationCount then tells how many accepted, 2, while Stations still lists four
// tiles.
TEST_F(ConnectAllTest, CountsTheStationsThatAcceptedAndSendsNothingToTheOthers)
{
    app.AddComPort(3);
    app.AddComPort(4);
    app.AddComPort(5);
    Open(3, 4);
    // Set between the layout, which makes the controller, and the click, which tries to open the
    // port.
    Ctrl(window->Stations().at(1))->openResult = false;  // its port does not open
    QSignalSpy updates(window.get(), &MultipleBurnDlg::SignalUpdateList);
    ConnectAll(*window)->click();
    EXPECT_EQ(window->GetStationCount(), 2);
    // The line asks for the rows once to check them, then each station asks as it connects.
    EXPECT_EQ(updates.count(), 1 + 4);
    EXPECT_TRUE(testsupport::WaitFor([&] {
        return window->Stations().at(0)->IsStarted() && window->Stations().at(2)->IsStarted();
    }));
    EXPECT_FALSE(window->Stations().at(1)->IsStarted());
    EXPECT_FALSE(window->Stations().at(3)->IsStarted());
    EXPECT_TRUE(Ctrl(window->Stations().at(1))->WorkerCalls().isEmpty());
    // The whole list is compared, so this also shows that the station without a port raises no
    // message box of its own.
    EXPECT_EQ(prompts.Boxes(),
              QStringList{QStringLiteral("|Failed to open COM4. Check whether COM is busy or does not exist.")});
    EXPECT_FALSE(ConnectAll(*window)->isEnabled());
}

// "Connect all" is offered only while no station runs: once stations run, "Disconnect all" is the
// button to press (a second "Connect all" would have nothing to connect); when no station could
// connect, "Connect all" stays for another try.
TEST_F(ConnectAllTest, ConnectAllIsOfferedOnlyWhileNoStationRuns)
{
    Open(3, 2);  // no port present: no station connects
    ConnectAll(*window)->click();
    EXPECT_EQ(window->GetStationCount(), 0);
    EXPECT_TRUE(ConnectAll(*window)->isEnabled());

    // The ports are added after the first window was laid out, so a second Open is used to have
    // stations that take them.
    app.AddComPort(3);
    app.AddComPort(4);
    Open(3, 2);
    const QPushButton* disconnectAll = Child<QPushButton>(*window, "btnDisconnectAll");
    ConnectAll(*window)->click();
    EXPECT_EQ(window->GetStationCount(), 2);
    EXPECT_FALSE(ConnectAll(*window)->isEnabled());
    EXPECT_TRUE(disconnectAll->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return window->Stations().at(0)->IsStarted() && window->Stations().at(1)->IsStarted();
    }));
    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ConnectAll(*window)->isEnabled(); }));
    // Connecting again after a full stop must give the same count as the first time; a count left
    // over from the earlier run would show here.
    ConnectAll(*window)->click();
    EXPECT_EQ(window->GetStationCount(), 2);
    EXPECT_FALSE(ConnectAll(*window)->isEnabled());
    EXPECT_TRUE(disconnectAll->isEnabled());

    for (int chip : {36, 10}) {  // USB stations alike; chip type 10 connects none
        Open(chip, 2);
        window->SetStationUsbLocations({QStringLiteral("USB(1)"), QStringLiteral("USB(2)")});
        ConnectAll(*window)->click();
        // States the rule itself instead of a number per chip type: the button is enabled exactly
        // when no station was accepted.
        EXPECT_EQ(ConnectAll(*window)->isEnabled(), window->GetStationCount() == 0) << chip;
    }
}

// A station that can go on watching the board it has ended keeps it through "Disconnect all": it shows
// "Stop" but is neither reset nor stopped, "Connect all" comes back all the same, and the next "Connect
// all" has it hold that board again (its result shown, no new connect, no Waiting). Closing the window
// stops it as every other station.
TEST_F(ConnectAllTest, AStationWatchingItsEndedBoardKeepsItThroughDisconnectAll)
{
    ASSERT_NO_FATAL_FAILURE(RunTwoStations());
    RecordingStationCtrl* holding = Ctrl(window->Stations().at(0));
    RecordingStationCtrl* other = Ctrl(window->Stations().at(1));
    holding->holdsEndedBoard = true;
    RecordStation(*window->Stations().at(0), *holding);
    RecordStation(*window->Stations().at(1), *other);
    // Drops the entries of the connect, so the exact comparison below sees only what "Disconnect
    // all" caused.
    holding->ClearTimeline();
    other->ClearTimeline();
    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    // An exact list: parking is the only thing that happens to this station, with no message sent.
    // The other station is checked with contains, as its further entries don't matter here.
    EXPECT_EQ(holding->Timeline(), QStringList{QStringLiteral("ParkEndedBoard")});
    EXPECT_TRUE(other->Timeline().contains(QStringLiteral("send 1301 0 0")));
    EXPECT_EQ(Child<QTextEdit>(*window->Stations().at(0), "textEdit")->toPlainText(), QStringLiteral("Stop"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return ConnectAll(*window)->isEnabled(); }));
    // The controller still counts as started although "Connect all" is enabled again, so the
    // gating can't simply wait for IsStarted to turn false on every station; a parked one has to
    // be let through.
    EXPECT_TRUE(holding->IsStarted());
    EXPECT_FALSE(holding->WorkerCalls().contains(QStringLiteral("ResetUIAndFSM")));

    holding->ClearTimeline();
    other->ClearTimeline();
    ConnectAll(*window)->click();
    // The resumed station counts as connected like the one that connects anew: 1 + 1 = 2.
    EXPECT_EQ(window->GetStationCount(), 2);
    EXPECT_EQ(holding->Timeline(), QStringList({QStringLiteral("ResumeParkedBoard"), QStringLiteral("send 1298 0 0")}));
    EXPECT_TRUE(other->Timeline().contains(QStringLiteral("send 1303 0 0")));
    EXPECT_TRUE(other->Timeline().contains(QStringLiteral("send 1299 -3 4")));

    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    ASSERT_TRUE(holding->IsParked());
    holding->ClearTimeline();
    EXPECT_TRUE(window->close());
    // The message the other station got on "Disconnect all" now reaches the parked one, so closing
    // doesn't take the parking path. The wait then needs both states gone, started and parked.
    EXPECT_TRUE(holding->Timeline().contains(QStringLiteral("send 1301 0 0")));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !holding->IsStarted() && !holding->IsParked(); }));
}

// The bar follows the board: a passed board's bar is full while the tile says Pass, a failed one
// stays where its burn stopped, and a station that says Waiting (its board has gone) shows an empty
// bar, not the bar of the board before.
TEST_F(ConnectAllTest, AWaitingStationsBarIsEmpty)
{
    app.AddComPort(3);
    Open(3, 1);
    ConnectAll(*window)->click();
    RecordingStationCtrl* ctrl = Ctrl(window->Stations().at(0));
    const QProgressBar* bar = Child<QProgressBar>(*window->Stations().at(0), "progressBar");
    // Takes the top of the range from the bar itself, so the test doesn't depend on what the
    // maximum is.
    ctrl->EmitSetProgressValue(bar->maximum());
    ctrl->EmitInsertPlainText(QStringLiteral("Pass"));
    EXPECT_EQ(bar->value(), bar->maximum());
    ctrl->EmitInsertPlainText(QStringLiteral("Waiting"));
    EXPECT_EQ(bar->value(), 0);
    ctrl->EmitInsertPlainText(QStringLiteral("Doing"));
    ctrl->EmitSetProgressValue(12000);
    ctrl->EmitInsertPlainText(QStringLiteral("Fail"));
    // The failure leaves the bar at 12000, so the text "Fail" must neither fill nor clear it. Only
    // the "Waiting" that follows brings it to 0.
    EXPECT_EQ(bar->value(), 12000);
    ctrl->EmitInsertPlainText(QStringLiteral("Waiting"));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ConnectAllTest, ConnectAllComesBackOnlyWhenEveryControllerHasStopped)
{
    app.AddComPort(3);
    app.AddComPort(4);
    Open(3, 2);
    ConnectAll(*window)->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->Stations().at(1)->IsStarted(); }));
    // The first station's worker is held, so its reset waits behind it.
    std::atomic<bool> released{false};
    // A guard: a shared_ptr runs its deleter even for a null pointer, so leaving the test by any
    // path sets the flag. Without it an early exit would leave the worker spinning. Declared after
    // the flag, it is destroyed before it.
    const std::shared_ptr<void> release(nullptr, [&released](void*) { released = true; });
    RecordingStationCtrl* first = Ctrl(window->Stations().at(0));
    // Queued to the worker object, so the loop runs on the worker's thread and this call returns
    // at once. Whatever is queued to that worker later has to wait until the flag is set.
    QMetaObject::invokeMethod(
        first->GetWorker(),
        [&released] {
            while (!released) {
                QThread::msleep(1);
            }
        },
        Qt::QueuedConnection);
    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    EXPECT_FALSE(ConnectAll(*window)->isEnabled());
    EXPECT_TRUE(testsupport::WaitFor([&] { return !window->Stations().at(1)->IsStarted(); }));
    // Gives the window time for several polls with one station stopped and one held. A check made
    // straight away would pass even if the first poll enabled the button too early.
    QTest::qWait(3 * MultipleBurnDlg::kStopPollMs);
    EXPECT_FALSE(ConnectAll(*window)->isEnabled()) << "the held station has not stopped yet";
    released = true;
    EXPECT_TRUE(testsupport::WaitFor([&] { return ConnectAll(*window)->isEnabled(); }));
    EXPECT_FALSE(first->IsStarted());
    for (const MultipleBurnDlgForOne* station : window->Stations()) {
        EXPECT_EQ(Child<QTextEdit>(*station, "textEdit")->toPlainText(), QStringLiteral("Stop"));
    }
    EXPECT_EQ(Child<QLineEdit>(*window, "lineEditRate")->text(), QStringLiteral("0%"));
}

TEST_F(ConnectAllTest, DfuStationsOnOneLocationConnectNone)
{
    Open(20, 3);
    // Clears the locations first, so that the clash comes from index 0 and 2 alone. They aren't
    // neighbours, with an empty station between them, so comparing only adjacent stations would
    // miss it.
    window->SetStationUsbLocations({});
    window->Stations().at(0)->SetComboItems({QStringLiteral("USB(1)")}, 0);
    window->Stations().at(2)->SetComboItems({QStringLiteral("USB(1)")}, 0);
    ConnectAll(*window)->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|The current location has duplicate values")});
    EXPECT_EQ(prompts.messages.at(0).parent, window.get());
    EXPECT_EQ(window->GetStationCount(), 0);
    EXPECT_TRUE(ConnectAll(*window)->isEnabled());

    // Two empty locations do not clash.
    window->Stations().at(2)->SelectComboText(QStringLiteral("none"));
    // "none" isn't among the items given to these combos; selecting it is how the test leaves a
    // station without a location.
    window->Stations().at(0)->SelectComboText(QStringLiteral("none"));
    QString claimed;
    // Plants a claim by hand before the connect. The empty list at the end then means the connect
    // cleared it, not that there was nothing to clear.
    ASSERT_EQ(ClaimDfuSerial(QStringLiteral("SER1"), claimed), DfuClaim::Claimed);
    ConnectAll(*window)->click();
    // Still the one box from the first try: the second connect raised none, and all three stations
    // were accepted although they have no location.
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(window->GetStationCount(), 3);
    EXPECT_FALSE(ConnectAll(*window)->isEnabled());
    EXPECT_TRUE(ClaimedDfuSerialsNow().isEmpty()) << "a connect of DFU stations starts with no claims";
}

// A COM-then-DFU station has a COM port of its own beside its USB location: the arm, or another station,
// on that port is refused before anything opens, as on the serial lines.
TEST_F(ConnectAllTest, ComThenDfuStationsSharingTheirComPortWithTheArmOrEachOtherConnectNone)
{
    app.AddComPort(3);
    app.AddComPort(4);
    Open(41, 2);
    const QStringList ports{QStringLiteral("COM3"), QStringLiteral("COM4")};
    window->Stations().at(0)->SetComboItems(ports, 0);
    window->Stations().at(1)->SetComboItems(ports, 1);
    // The two locations differ on purpose, so the refusals below can come only from the COM ports.
    window->Stations().at(0)->SetLineEditText(QStringLiteral("1-1"));
    window->Stations().at(1)->SetLineEditText(QStringLiteral("1-2"));
    auto* arm = window->RoboticArmDialog();
    arm->SetUseRoboticArm(true);
    arm->SetComNum(3);
    ConnectAll(*window)->click();
    // The message counts stations from 1, so the list's index 0 is "Station 1".
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Station 1 and the robotic arm both have COM3. A port opens "
                                                          "for one of them only: give the robotic arm a port of its "
                                                          "own, then connect again.")});
    EXPECT_EQ(window->GetStationCount(), 0);
    // Shows the order: the ports are compared before the arm's own port is opened, so a refused
    // connect leaves nothing open.
    EXPECT_FALSE(window->IsRoboticArmPortOpen());
    EXPECT_TRUE(ConnectAll(*window)->isEnabled());

    // The arm keeps COM3 as its number but is switched off, so it no longer takes part in the
    // comparison; the message now names the two stations instead.
    arm->SetUseRoboticArm(false);
    window->Stations().at(1)->SelectComboText(QStringLiteral("COM3"));
    // Boxes is compared as a whole list, so the box of the first refusal has to go before the
    // second try.
    prompts.messages.clear();
    ConnectAll(*window)->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Station 1 and station 2 both have COM3. A port opens for one "
                                                          "station only: give each station a port of its own, then "
                                                          "connect again.")});
    EXPECT_EQ(window->GetStationCount(), 0);
    EXPECT_TRUE(ConnectAll(*window)->isEnabled());
}

TEST_F(ConnectAllTest, TheOtherDfuTypesConnectNoStation)
{
    for (int chip : {10, 14, 35, 37}) {
        Open(chip, 2);
        ConnectAll(*window)->click();
        EXPECT_EQ(window->GetStationCount(), 0) << chip;
    }
}

// The second station gets no port of the one present: it is left out and says so.
TEST_F(ConnectAllTest, McuStationsConnectOverTheirPortText)
{
    app.AddComPort(3);
    Open(28, 2);
    ConnectAll(*window)->click();
    EXPECT_EQ(window->GetStationCount(), 1);
    // For these stations the port travels as text inside the MCU parameters, so the name is read
    // from there.
    EXPECT_EQ(Ctrl(window->Stations().at(0))->McuParam().comName, QStringLiteral("COM3"));
    EXPECT_EQ(window->Stations().at(1)->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText().toStdString(),
              "No port");
    EXPECT_FALSE(ConnectAll(*window)->isEnabled());
}

// The opener answers a station's SignalUpdateList with its current rows and image: stations that are
// not burning rebuild from them at once, and every controller follows the image.
TEST_F(ConnectAllTest, RowsAndImageHandedOverLaterReachTheStations)
{
    app.AddComPort(3);
    Open(3, 2);
    uint8_t oldImage[4] = {};
    uint8_t newImage[8] = {};
    // The older image is set first, with another address and size (4 against 8), so the checks
    // below can tell which one arrived.
    window->SetMemoryImage(MemoryImage{4, oldImage});
    const BinFileInfo rebuilt = wifitest::Image(file, QStringLiteral("a.bin"), 8, 1, QStringLiteral("0x2000"));
    // The lambda runs on the window's own thread, directly inside the emit, so the new rows and
    // image are in place before the station that asked goes on connecting. A queued connection
    // would deliver them too late.
    QObject::connect(window.get(), &MultipleBurnDlg::SignalUpdateList, window.get(), [&] {
        window->SetBinFileMap({{0, rebuilt}});
        window->SetMemoryImage(MemoryImage{8, newImage});
    });
    ConnectAll(*window)->click();
    EXPECT_EQ(window->GetStationCount(), 1);
    for (const MultipleBurnDlgForOne* station : window->Stations()) {
        RecordingStationCtrl* ctrl = Ctrl(station);
        wifitest::DrainWorker(ctrl);  // the rows are built on the worker
        EXPECT_EQ(ctrl->LastFiles().value(0).burnAddr, QStringLiteral("0x2000"));
        EXPECT_EQ(ctrl->ImageData(), newImage);
        EXPECT_EQ(ctrl->ImageSize(), 8);
    }
    // A burning station keeps its rows; the image record is re-pointed all the same.
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->Stations().at(0)->IsStarted(); }));
    // Empty rows now come in while index 0 burns and index 1 doesn't. The first keeps its one row,
    // the second loses its row, and the image pointer becomes null even for the burning station.
    window->SetBinFileMap({});
    window->SetMemoryImage(MemoryImage{});
    for (const MultipleBurnDlgForOne* station : window->Stations()) {
        wifitest::DrainWorker(Ctrl(station));
    }
    EXPECT_EQ(Ctrl(window->Stations().at(0))->LastFiles().size(), 1);
    EXPECT_TRUE(Ctrl(window->Stations().at(1))->LastFiles().isEmpty());
    EXPECT_EQ(Ctrl(window->Stations().at(0))->ImageData(), nullptr);
}

TEST_F(ConnectAllTest, ClosingDisconnectsEveryStationBeforeTheOpenerHears)
{
    ASSERT_NO_FATAL_FAILURE(RunTwoStations());
    QStringList seen;
    // The texts are read at the moment of the signal, not after close has returned. Both must
    // already say "Stop" then, so the disconnect has to come before the emit.
    QObject::connect(window.get(), &MultipleBurnDlg::SignalClose, window.get(), [&] {
        for (const MultipleBurnDlgForOne* station : window->Stations()) {
            seen << Child<QTextEdit>(*station, "textEdit")->toPlainText();
        }
    });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(seen, QStringList({QStringLiteral("Stop"), QStringLiteral("Stop")}));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ConnectAllTest, DeletingTheWindowWhileStationsWorkStopsTheirControllers)
{
    app.AddComPort(3);
    app.AddComPort(4);
    Open(3, 2);
    ConnectAll(*window)->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->Stations().at(1)->IsStarted(); }));
    // QPointer turns null when its object is deleted, so the list can be looked at after the
    // window has gone without touching freed memory.
    QList<QPointer<RecordingStationCtrl>> ctrls;
    for (const MultipleBurnDlgForOne* station : window->Stations()) {
        ctrls << Ctrl(station);
        // Keep the workers busy with queued results while the window goes.
        for (int i = 0; i < 50; ++i) {
            emit ctrls.last()->SignalSendMsg(MSG_SET_RESULT, 0, 4);
        }
    }
    // Destroys the window with results still queued. The checks follow directly, with no waiting,
    // so the controllers have to be deleted by the time the destructor returns.
    window.reset();
    for (const QPointer<RecordingStationCtrl>& ctrl : ctrls) {
        EXPECT_TRUE(ctrl.isNull());
    }
}

}  // namespace
