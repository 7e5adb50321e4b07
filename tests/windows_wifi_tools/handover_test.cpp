// "Multiple burn": the Wi-Fi window hands its setup to a recording multi-station window, in order, and
// gives up its own link while that window is open.
#include "tools_fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using toolstest::RecordingMultipleBurnDlg;
using toolstest::RecordingMultipleBurnRegistration;
using toolstest::ToolsCreators;
using toolstest::ToolsWindow;
using wifitest::Prompts;
using wifitest::WifiAppDir;

const QString kQuestion = QStringLiteral(
    "Information|COM will disconnect and button will disable if you click OK. Are you sure you want to continue?");

// Member order matters here: the app directory, the prompts, the creators and the registration
// exist before the window and outlive it. The window takes its controller from the factory while
// it is built, and ctrl is bound from it straight after, so a creator registered later would leave
// Ctrl() casting a controller of another class.
class MultipleBurn : public ::testing::Test {
protected:
    // Ticks a.bin and c.bin but not b.bin, so a hand-over that forgot the marks, or numbered the
    // files by table row, would show in the recorded map.
    void SetUp() override
    {
        file = app.File(QStringLiteral("pkg.bin"), QByteArray(32, 'x'));
        window.Child<QLineEdit>("lineEditSeleteFile")->setText(file);
        window.SetRows({wifitest::Image(file, QStringLiteral("a.bin"), 32), wifitest::Image(file, QStringLiteral("b.bin"), 32),
                        wifitest::Image(file, QStringLiteral("c.bin"), 32)},
                       {true, false, true});
    }

    QPushButton* Button(const char* name) { return window.Child<QPushButton>(name); }

    WifiAppDir app{3};
    Prompts prompts;
    ToolsCreators creators;
    RecordingMultipleBurnRegistration registration;
    ToolsWindow window{3};
    toolstest::ToolsCtrl& ctrl = *window.Ctrl();
    QString file;
};

// The numbers differ between neighbouring settings, so that a swapped pair shows up in the
// recorded list: sleep timeout 111 against wait timeout 222, 6 stations against 3 per line.
TEST_F(MultipleBurn, HandsTheSettingsOverInOrderAndShowsTheWindowLast)
{
    ctrl.SetReopenCom(true);
    ctrl.SetResetAfterSuccess(true);
    ctrl.SetBootMode(0);
    ctrl.SetPassiveConnect(true);
    ctrl.SetConnectInterval(7);
    // The qualified name calls the base class's function directly and passes by any override in
    // the recording controller, so the five values land where the window later reads them.
    ctrl.BurnCtrl::SetComParams(921600, 8, 2, 3, 1);
    ctrl.SetForceReadTime(13);
    ctrl.SetForceReadFlag(false);
    ctrl.SetConfirmConnectSleepTimeout(111);
    ctrl.SetConfirmConnectWaitTimeout(222);
    ctrl.SetIndependentBurn(true);
    ctrl.SetYmodemPackageSize(4096);
    ctrl.SetSwitchBaudRateAfterLoader(true);
    ctrl.SetBurnNum(6);
    ctrl.SetOneLineNum(3);
    ctrl.SetRoboticArmCom(9);
    ctrl.SetRoboticArmPassCmd(QStringLiteral("OK"));
    // An erase mode change is refused and put back while the controller is busy, so it has to be
    // idle before the index moves to 2.
    ctrl.SetBusy(false);
    window.Child<QComboBox>("comBoxEarseMode")->setCurrentIndex(2);
    // The new erase mode re-applied the default marks; the user unticks b.bin again.
    window.SetRows({wifitest::Image(file, QStringLiteral("a.bin"), 32), wifitest::Image(file, QStringLiteral("b.bin"), 32),
                    wifitest::Image(file, QStringLiteral("c.bin"), 32)},
                   {true, false, true});

    Button("btnMultipleBurn")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{kQuestion});
    EXPECT_EQ(prompts.messages.at(0).buttons, QStringList({QStringLiteral("yes"), QStringLiteral("no")}));
    RecordingMultipleBurnDlg* opened = registration.Last();
    ASSERT_NE(opened, nullptr);
    // Comparing the whole list pins the order and the absence of further calls. The map's keys
    // count ticked files, not rows: c.bin stands in row 2 but is handed over as key 1. With no
    // image loaded the memory image is noted as "0 null". LayoutStations comes after the settings
    // and already sees the arm's COM9 and OK; show is last, so nothing changes on a visible
    // window.
    EXPECT_EQ(opened->calls,
              QStringList({QStringLiteral("SetChipType 3"), QStringLiteral("SetContinuousBurn"),
                           QStringLiteral("SetReopenCom 1"), QStringLiteral("SetResetAfterSuccess 1"),
                           QStringLiteral("SetFlashBoot 0"), QStringLiteral("SetEraseMode 2"),
                           QStringLiteral("SetConnectModeFlag 1"), QStringLiteral("SetBurnInterval 7"),
                           QStringLiteral("SetComParams 921600 8 2 3 1"), QStringLiteral("SetForceReadTime 13"),
                           QStringLiteral("SetForceReadFlag 0"), QStringLiteral("SetConfirmConnectSleepTimeout 111"),
                           QStringLiteral("SetConfirmConnectWaitTimeout 222"), QStringLiteral("SetBinFileMap 0=a.bin,1=c.bin"),
                           QStringLiteral("SetIndependentBurn 1"), QStringLiteral("SetYmodemPackageSize 4096"),
                           QStringLiteral("SetSwitchBaudRateAfterLoader 1"), QStringLiteral("SetBurnFilePath [%1]").arg(file),
                           QStringLiteral("SetStationCount 6"), QStringLiteral("SetNumPerLine 3"),
                           QStringLiteral("SetImageInMemory 0"), QStringLiteral("SetMemoryImage 0 null"),
                           QStringLiteral("LayoutStations arm COM9 [OK]"), QStringLiteral("show")}))
        << opened->calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window.MultipleBurnWindow(), opened);
    EXPECT_EQ(opened->parentWidget(), nullptr);
    EXPECT_EQ(opened->Opener(), &window) << "it opens centred on the family window";
}

TEST_F(MultipleBurn, AConnectedControllerGetsOnlyTheResetMessage)
{
    // Started state and button text are set by hand, as no port was opened; together they look to
    // the window like a live connection.
    ctrl.SetStarted(true);
    Button("btnConnect")->setText(QStringLiteral("Disconnect"));
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    const int callsBefore = ctrl.calls.size();
    Button("btnMultipleBurn")->click();
    // The link is given up by this message alone, without a direct RequestStop on the controller.
    EXPECT_EQ(wifitest::MessageIds(messages), QList<long>{1301});
    EXPECT_FALSE(ctrl.calls.mid(callsBefore).contains(QStringLiteral("RequestStop")));
    EXPECT_EQ(Button("btnConnect")->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(Button("btnConnect")->isEnabled());
    EXPECT_FALSE(Button("btnSendFile")->isEnabled());
    EXPECT_TRUE(window.multipleBurnActive);
}

TEST_F(MultipleBurn, AnIdleControllerGetsNoMessageAtAll)
{
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    Button("btnMultipleBurn")->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_NE(registration.Last(), nullptr);
}

TEST_F(MultipleBurn, NoAndNoCheckedRowAndASecondPressChangeNothing)
{
    // The answer is an index into the box's buttons, yes and no, so 1 means no. It serves one box;
    // later boxes get the default, which lets the last opening go through.
    prompts.buttonAnswers = {1};
    Button("btnMultipleBurn")->click();
    EXPECT_TRUE(registration.made.isEmpty());
    EXPECT_TRUE(Button("btnConnect")->isEnabled());
    EXPECT_FALSE(window.multipleBurnActive);

    window.SetRows({wifitest::Image(file, QStringLiteral("a.bin"), 32)}, {false});
    Button("btnMultipleBurn")->click();
    EXPECT_EQ(prompts.Boxes().last(), QStringLiteral("error|No file selected. Please confirm."));
    EXPECT_TRUE(registration.made.isEmpty());

    window.SetRows({wifitest::Image(file, QStringLiteral("a.bin"), 32)});
    Button("btnMultipleBurn")->click();
    ASSERT_EQ(registration.made.size(), 1);
    // Counted after the opening, so an equal count later shows that the second press did not even
    // ask the question.
    const int boxes = prompts.messages.size();
    window.SlotBnClickedMultipleBurn();  // the button is disabled for the user; the handler refuses too
    EXPECT_EQ(registration.made.size(), 1);
    EXPECT_EQ(prompts.messages.size(), boxes);
}

TEST_F(MultipleBurn, ClosingGivesTheButtonsBackAndTheNextOpeningReplacesTheWindow)
{
    Button("btnMultipleBurn")->click();
    // A QPointer turns null by itself when its window is destroyed, which makes the moment of
    // deletion visible: not at SignalClose, but during the next opening.
    QPointer<RecordingMultipleBurnDlg> first = registration.Last();
    ASSERT_NE(first, nullptr);
    emit first->SignalClose();
    EXPECT_TRUE(Button("btnConnect")->isEnabled());
    EXPECT_TRUE(Button("btnSendFile")->isEnabled());
    EXPECT_FALSE(window.multipleBurnActive);
    EXPECT_NE(first, nullptr) << "a closed window stays until the next opening";

    Button("btnMultipleBurn")->click();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(window.MultipleBurnWindow(), registration.Last());
}

TEST_F(MultipleBurn, TheArmDialogIsFilledFromTheControllerAndItsOkGoesBack)
{
    ctrl.SetRoboticArmComParams(57600, 8, 2, 2, 0);
    ctrl.SetRoboticArmCom(4);
    ctrl.SetRoboticArmPassCmd(QStringLiteral("PASS"));
    ctrl.SetRoboticArmFailCmd(QStringLiteral("FAIL"));
    ctrl.SetUseRoboticArm(true);
    // Both ports are there before the opening, so that COM4 can be shown and COM8 picked from the
    // box.
    app.AddComPort(4);
    app.AddComPort(8);
    Button("btnMultipleBurn")->click();
    ASSERT_NE(registration.Last(), nullptr);
    DiaglogSerialSettingClass::DiaglogSerialSetting* arm = registration.Last()->arm;
    int baud = 0, dataBits = 0, stopBits = 0, parity = 0, flow = 0;
    arm->GetComSetting(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({57600, 8, 2, 2, 0}));
    EXPECT_EQ(arm->GetComNum(), 4);
    EXPECT_EQ(arm->GetFailInfo(), QStringLiteral("FAIL"));
    EXPECT_TRUE(arm->IsUseRoboticArm());
    // UpdateUi ran: the widgets show the held values.
    EXPECT_EQ(arm->findChild<QComboBox*>(QStringLiteral("comboBoxCom"))->currentText(), QStringLiteral("COM4"));
    EXPECT_TRUE(arm->findChild<QCheckBox*>(QStringLiteral("cbUseRoboticArmSerial"))->isChecked());

    arm->findChild<QComboBox*>(QStringLiteral("comboBoxCom"))->setCurrentText(QStringLiteral("COM8"));
    arm->findChild<QComboBox*>(QStringLiteral("comboBoxBaud"))->setCurrentText(QStringLiteral("9600"));
    arm->findChild<QLineEdit*>(QStringLiteral("lineEditPassInfo"))->setText(QStringLiteral("0x5A"));
    arm->findChild<QCheckBox*>(QStringLiteral("cbUseRoboticArmSerial"))->setChecked(false);
    arm->findChild<QPushButton*>(QStringLiteral("buttonOK"))->click();
    EXPECT_EQ(ctrl.GetRoboticArmCom(), 8);
    ctrl.GetRoboticArmComParams(baud, dataBits, stopBits, parity, flow);
    // Only the baud rate was edited, so 57600 becomes 9600 while 8, 2, 2 and 0 come back as they
    // went in.
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({9600, 8, 2, 2, 0}));
    EXPECT_EQ(ctrl.GetRoboticArmPassCmd(), QStringLiteral("0x5A"));
    EXPECT_EQ(ctrl.GetRoboticArmFailCmd(), QStringLiteral("FAIL"));
    EXPECT_FALSE(ctrl.GetUseRoboticArm());
}

TEST_F(MultipleBurn, TheWindowFollowsTheMemoryImageAndHearsTheSaveAnswer)
{
    Button("btnMultipleBurn")->click();
    RecordingMultipleBurnDlg* opened = registration.Last();
    ASSERT_NE(opened, nullptr);
    // Drops the notes from the opening, which already hold a "SetMemoryImage 0 null" that would
    // blur the comparison.
    opened->calls.clear();
    uint8_t bytes[16] = {};
    window.RepointMemoryImage(MemoryImage{16, bytes});
    // A default image stands for none and must reach the window too, so that it does not keep the
    // pointer to the 16 bytes.
    window.RepointMemoryImage(MemoryImage{});
    window.AnswerMultipleBurnDlgConfigSaved(true);
    EXPECT_EQ(opened->calls, QStringList({QStringLiteral("SetMemoryImage 16 data"), QStringLiteral("SetMemoryImage 0 null"),
                                          QStringLiteral("SetDlgConfigSaved 1")}));
}

// Built without the MultipleBurn fixture, because that would register a recording window; here no
// creator is registered, and the opener has to notice this by itself.
TEST(MultipleBurnUnavailable, SaysSoBeforeTheLinkIsGivenUp)
{
    WifiAppDir app(3);
    Prompts prompts;
    ToolsCreators creators;
    ToolsWindow window(3);
    const QString file = app.File(QStringLiteral("a.bin"), QByteArray(8, 'a'));
    window.SetRows({wifitest::Image(file, QStringLiteral("a.bin"), 8)});
    // Connected on purpose: had the link been given up before the availability check, the reset
    // message would be in the spy and Connect would be disabled.
    window.Ctrl()->SetStarted(true);
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    window.Child<QPushButton>("btnMultipleBurn")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("error|Multi-station burning is not available in this build.")});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(window.Child<QPushButton>("btnConnect")->isEnabled());
    EXPECT_FALSE(window.multipleBurnActive);
}

}  // namespace
