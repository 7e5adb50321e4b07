// Connecting and burning through a recording controller: the COM and TCP paths with their message
// ids and boxes, disconnecting by hand and automatically, Send file and its refusals, the DFU
// transport, and the log pane.
#include "wifi_fixtures.h"

#include "engine/messageids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <cstdlib>

namespace {

using wifitest::MessageIds;
using wifitest::Prompts;
using wifitest::RecordingCreators;
using wifitest::WifiAppDir;
using wifitest::Window;

// A test first calls Build with its chip type and ports, then drives the window through its
// buttons. The controller records what reaches it, and the signal spy records the messages the
// window sends, so the two can be compared separately.
class WifiConnect : public ::testing::Test {
protected:
    void Click(const char* button) { window->Child<QPushButton>(button)->click(); }
    QComboBox* Ports() { return window->Child<QComboBox>("comboBoxCom"); }
    wifitest::RecordingWifiCtrl* Ctrl() { return creators.main; }

    std::unique_ptr<WifiAppDir> appDir;
    RecordingCreators creators;
    Prompts prompts;
    std::unique_ptr<Window> window;
    std::unique_ptr<QSignalSpy> messages;

    // The application folder and its ports are made before the window. This is a separate call and
    // not SetUp because the chip type and the ports differ between tests.
    void Build(int chip, QList<int> ports = {})
    {
        appDir = std::make_unique<WifiAppDir>(chip);
        for (int port : ports) {
            appDir->AddComPort(port);
        }
        window = std::make_unique<Window>(chip);
        messages = std::make_unique<QSignalSpy>(window.get(), &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
        // Drops what the window called while it was being built, so a test can compare the entire
        // list with what its own click caused.
        Ctrl()->calls.clear();
    }
    void TearDown() override
    {
        // The spy goes before the window it listens to, and both go while the recording
        // controllers and the fake prompts still exist.
        messages.reset();
        window.reset();
    }
};

TEST_F(WifiConnect, Com12OpensPortTwelveAndSendsStartConnectThenInitBurnCommands)
{
    Build(3, {3, 12});
    // Port 12 is the second entry and has two digits, so neither the entry's index nor its first
    // digit could pass for the right number.
    Ports()->setCurrentText(QStringLiteral("COM12"));
    window->Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(true);
    Click("btnConnect");

    // The order counts: the port type and the line settings must be in place before the port is
    // opened.
    EXPECT_EQ(Ctrl()->calls, (QStringList{"SetPortType 0", "SetComParams 115200 8 0 0 0", "OpenComPort 12"}));
    EXPECT_EQ(MessageIds(*messages), (QList<long>{MSG_START_CONNECT, MSG_INIT_BURN_CMD}));
    for (const QList<QVariant>& args : *messages) {
        EXPECT_EQ(args.at(1).value<WPARAM>(), 0u);
        EXPECT_EQ(args.at(2).value<LPARAM>(), 0);
    }
    // The spy sees the messages at once, but the worker handles them from its queue, so its list
    // has to be waited for.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Ctrl()->WorkerCalls().size() == 2; }, 3000));
    EXPECT_EQ(Ctrl()->WorkerCalls(), (QStringList{"StartConnect", "InitBurnCmd"})) << "queued to the worker";
    EXPECT_TRUE(Ctrl()->AutoDisconnect());
    EXPECT_FALSE(Ctrl()->AutoBurn());
    EXPECT_EQ(window->Child<QPushButton>("btnConnect")->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(window->LogText(), QStringLiteral("Connecting...\n"));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(WifiConnect, WithoutPortsNothingIsOpenedOrSent)
{
    Build(3);
    Click("btnConnect");
    EXPECT_EQ(prompts.Boxes(), QStringList{"|No valid COM."});
    EXPECT_EQ(prompts.messages.value(0).icon, platform::PromptIcon::Warning);
    EXPECT_EQ(messages->count(), 0);
    // A missing port must not turn into port number 0.
    EXPECT_FALSE(Ctrl()->calls.contains("OpenComPort 0"));
    EXPECT_EQ(window->Child<QPushButton>("btnConnect")->text(), QStringLiteral("Connect"));
}

TEST_F(WifiConnect, APortThatDoesNotOpenLeavesTheWindowDisconnected)
{
    Build(3, {5});
    // The controller is asked to open the port and reports failure. The messages must depend on
    // that answer, otherwise the worker would start on a closed port.
    Ctrl()->openResult = false;
    Click("btnConnect");
    EXPECT_EQ(Ctrl()->calls.last(), QStringLiteral("OpenComPort 5"));
    EXPECT_EQ(messages->count(), 0);
    EXPECT_EQ(window->Child<QPushButton>("btnConnect")->text(), QStringLiteral("Connect"));
}

TEST_F(WifiConnect, TcpAddressTextIsSplitAtTheFirstColon)
{
    // Chip type 31 takes an address in the port field instead of a COM port.
    Build(31);
    struct Case {
        const char* text;
        QStringList calls;  // empty: refused with the address box
    };
    // Spaces around both parts are dropped, and the port may be hexadecimal: 0x1F90 is 4096 + 3840
    // + 144 = 8080. In a:b:c the split leaves b:c as the port, which is no number and gives 0.
    // Text without a colon is refused.
    const Case cases[] = {
        {" 192.168.1.2 : 0x1F90 ", {"SetPortType 1", "SetIpPort [192.168.1.2] 8080", "SetComParams 115200 8 0 0 0",
                                    "OpenTcpPort 192.168.1.2:8080"}},
        {"10.0.0.7:10001", {"SetPortType 1", "SetIpPort [10.0.0.7] 10001", "SetComParams 115200 8 0 0 0",
                            "OpenTcpPort 10.0.0.7:10001"}},
        {"a:b:c", {"SetPortType 1", "SetIpPort [a] 0", "SetComParams 115200 8 0 0 0", "OpenTcpPort a:0"}},
        {"192.168.1.2", {}},
    };
    // The worker's list is not cleared between cases, so this holds its expected total: 2, 4 and 6
    // after the three accepted addresses.
    int connects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ctrl()->calls.clear();
        prompts.messages.clear();
        messages->clear();
        // On a started controller the same button would disconnect, so each case begins with the
        // mark cleared.
        Ctrl()->SetStarted(false);
        Ports()->setEditText(QString::fromLatin1(c.text));
        Click("btnConnect");
        if (c.calls.isEmpty()) {
            // The box repeats the text exactly as typed.
            EXPECT_EQ(prompts.Boxes(), QStringList{QString::fromLatin1(c.text) + "|Incorrect IP address and port"});
            EXPECT_TRUE(Ctrl()->calls.isEmpty()) << "nothing of a refused link reaches the controller";
            EXPECT_EQ(messages->count(), 0);
        } else {
            EXPECT_EQ(Ctrl()->calls, c.calls);
            EXPECT_EQ(MessageIds(*messages), (QList<long>{MSG_START_CONNECT, MSG_INIT_BURN_CMD}));
            // The worker marks the controller started; the next case starts from a closed link.
            connects += 2;
            EXPECT_TRUE(testsupport::WaitFor([&] { return Ctrl()->WorkerCalls().size() == connects; }, 3000));
        }
    }
}

TEST_F(WifiConnect, AnAddressWithoutColonAlsoBlocksTheDisconnect)
{
    Build(31);
    // Even with the link up, the address is checked before the click is treated as a disconnect,
    // so neither the reset nor the timer message is sent.
    Ctrl()->SetStarted(true);
    Ports()->setEditText(QStringLiteral("nowhere"));
    Click("btnConnect");
    EXPECT_EQ(prompts.Boxes(), QStringList{"nowhere|Incorrect IP address and port"});
    EXPECT_EQ(messages->count(), 0);
}

TEST_F(WifiConnect, DisconnectResetsTheControllerButtonAndProgress)
{
    Build(3, {1});
    Ctrl()->SetStarted(true);
    // The started mark was set directly on the controller, so the caption of a connected window
    // has to be set by hand too.
    window->Child<QPushButton>("btnConnect")->setText(QStringLiteral("Disconnect"));
    // A value other than zero, so the return to 0 below is a visible change.
    window->SlotSetProgressValue(1234);
    Click("btnConnect");
    EXPECT_EQ(MessageIds(*messages), (QList<long>{MSG_RESET_UI_AND_FSM, MSG_KILL_ALL_TIMER}));
    EXPECT_EQ(Ctrl()->calls.last(), QStringLiteral("RequestStop"));
    EXPECT_FALSE(Ctrl()->calls.contains("OpenComPort 1"));
    EXPECT_EQ(window->Child<QPushButton>("btnConnect")->text(), QStringLiteral("Connect"));
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 0);
    EXPECT_TRUE(window->LogText().endsWith(QStringLiteral("Disconnect\n"))) << window->LogText().toStdString();
}

// The missing file is checked ahead of the choice between connecting and disconnecting. Both
// states must therefore give the same box and send nothing, and a running controller is not asked
// to stop.
TEST_F(WifiConnect, AutoBurnWithTheFileGoneRefusesConnectAndDisconnect)
{
    Build(3, {1});
    window->Child<QCheckBox>("checkBoxAutoBurn")->setChecked(true);
    window->Child<QLineEdit>("lineEditSeleteFile")->setText(appDir->path() + "/gone.fwpkg");
    for (bool started : {false, true}) {
        SCOPED_TRACE(started);
        prompts.messages.clear();
        Ctrl()->SetStarted(started);
        Click("btnConnect");
        EXPECT_EQ(prompts.Boxes(), QStringList{"Embervox|No valid flash file."});
        EXPECT_EQ(prompts.messages.value(0).parent, nullptr);
        EXPECT_EQ(messages->count(), 0);
    }
    EXPECT_FALSE(Ctrl()->calls.contains("RequestStop"));
}

TEST_F(WifiConnect, AutoDisconnectActsOnlyOnTwoZeroArguments)
{
    Build(3);
    Ctrl()->SetStarted(true);
    // One argument differs from zero in each call, so a check of only the first or only the second
    // would let one of them through.
    window->SlotAutoDisconnect(1, 0);
    window->SlotAutoDisconnect(0, 1);
    EXPECT_EQ(messages->count(), 0);
    // Sent by the controller this time, so the connection between it and the window is tested as
    // well; the messages may come later and are waited for.
    emit Ctrl()->SignalAutoDisconnect(0, 0);  // queued from the controller's thread in real life
    EXPECT_TRUE(testsupport::WaitFor([&] { return messages->count() == 2; }, 2000));
    EXPECT_EQ(MessageIds(*messages), (QList<long>{MSG_RESET_UI_AND_FSM, MSG_KILL_ALL_TIMER}));
    // A single line in the log shows that the two refused calls wrote nothing either.
    EXPECT_EQ(window->LogText(), QStringLiteral("Disconnect\n"));
}

TEST_F(WifiConnect, SendFileMapsTheControllerAnswerToItsBox)
{
    Build(3);
    const QString file = appDir->File("app.bin", "0123456789");
    window->SetRows({wifitest::Image(file, QString(), 10)});

    // Nothing is connected yet, so the window answers by itself and the controller never gets the
    // request.
    Click("btnSendFile");
    EXPECT_EQ(prompts.Boxes(), QStringList{"error|COM not open."});
    EXPECT_EQ(prompts.messages.value(0).buttons, QStringList{"yes"});
    EXPECT_FALSE(Ctrl()->calls.contains("StartNextFile"));

    Ctrl()->SetStarted(true);
    // Answers 2 and 51 share one box, 8 and 3215 have their own, and 0 and 15 must stay silent. An
    // empty box text stands for no box.
    struct Case {
        int result;
        QString box;
    };
    for (const Case& c : {Case{2, "error|Please select burn file."}, Case{51, "error|Please select burn file."},
                          Case{8, QString::fromUtf8("error|Burning\u2026Please wait.")},
                          Case{3215, "error|Please connect first."}, Case{0, QString()}, Case{15, QString()}}) {
        SCOPED_TRACE(c.result);
        prompts.messages.clear();
        Ctrl()->calls.clear();
        Ctrl()->nextFileResult = c.result;
        Click("btnSendFile");
        Ctrl()->Drain();  // the worker decides; its answer brings the box
        EXPECT_EQ(Ctrl()->calls, QStringList{"StartNextFile"});
        EXPECT_EQ(prompts.Boxes(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
}

TEST_F(WifiConnect, SendFileAsksAboutMissingCheckedFiles)
{
    Build(3);
    const QString present = appDir->File("app.bin", "0123456789");
    const QString gone = appDir->path() + "/files/gone.bin";
    const QString uncheckedGone = appDir->path() + "/files/other.bin";
    // Two of the three files do not exist, but the last row is unchecked, so the box must name
    // only the second.
    window->SetRows({wifitest::Image(present, QString(), 10), wifitest::Image(gone, QString(), 4, 1, QStringLiteral("0x10000")),
                     wifitest::Image(uncheckedGone, QString(), 4, 1, QStringLiteral("0x20000"))},
                    {true, true, false});
    Ctrl()->SetStarted(true);
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        prompts.messages.clear();
        // The answer is an index into the box's buttons: 0 is OK and 1 is Cancel. The same
        // question is asked both times because the rows do not change.
        prompts.buttonAnswers = {answer};
        Ctrl()->calls.clear();
        Click("btnSendFile");
        Ctrl()->Drain();
        EXPECT_EQ(prompts.Boxes(), QStringList{"error|Invalid path exits.\n" + gone + "\n"});
        EXPECT_EQ(prompts.messages.value(0).buttons, (QStringList{"OK", "Cancel"}));
        EXPECT_EQ(Ctrl()->calls.contains("StartNextFile"), answer == 0) << "Cancel stops, OK goes on";
    }
}

TEST_F(WifiConnect, DfuWithoutItsControllerSaysSoAndStartsNothing)
{
    // The creators member is built without its argument, so there is only the main controller and
    // the toggle has nothing to switch to.
    Build(4, {1});
    Click("btnCom");
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages.first().text, QStringLiteral("Burning over USB DFU is not supported by this build."));
    EXPECT_EQ(window->transportKind, 0);
    EXPECT_EQ(window->Child<QPushButton>("btnCom")->text(), QStringLiteral("COM:"));
    EXPECT_TRUE(Ports()->isEnabled());
    EXPECT_EQ(window->burnCtrl, Ctrl());
    EXPECT_FALSE(Ctrl()->calls.contains("SwitchToDfu"));
    EXPECT_EQ(messages->count(), 0);

    // Connected: the board is not sent into DFU mode either.
    Ctrl()->SetStarted(true);
    // A board already switched to DFU would be out of reach without a controller for it, so the
    // refusal has to come before the switch command.
    Click("btnCom");
    EXPECT_FALSE(Ctrl()->calls.contains("SwitchToDfu"));
    EXPECT_EQ(messages->count(), 0);
}

TEST(WifiDfuTransport, TogglingWhileConnectedReconnectsThroughTheDfuController)
{
    WifiAppDir appDir{4};
    appDir.AddComPort(1);
    // The argument makes the creators supply a second controller for DFU.
    RecordingCreators creators(true);
    Prompts prompts;
    Window window(4);
    ASSERT_NE(creators.dfu, nullptr);
    EXPECT_EQ(window.secondBurnCtrl, creators.dfu);
    creators.main->SetStarted(true);

    window.Child<QPushButton>("btnCom")->click();
    // The serial controller's worker sends the switch, then the window disconnects it and connects the
    // DFU controller.
    creators.main->Drain();
    // The switch command needs the serial link, so it must be recorded before the stop that closes
    // it.
    EXPECT_EQ(creators.main->calls.mid(0, 2), (QStringList{"SwitchToDfu", "RequestStop"}));
    EXPECT_EQ(window.transportKind, 3);
    EXPECT_EQ(window.burnCtrl, creators.dfu);
    EXPECT_EQ(window.Child<QPushButton>("btnCom")->text(), QStringLiteral("DFU"));
    EXPECT_FALSE(window.Child<QComboBox>("comboBoxCom")->isEnabled());
    EXPECT_TRUE(creators.dfu->calls.contains("SetPortType 3"));
    EXPECT_EQ(window.Child<QPushButton>("btnConnect")->text(), QStringLiteral("Disconnect"));

    // The start messages reach the DFU controller only; the reset before them the main one only.
    EXPECT_TRUE(testsupport::WaitFor([&] { return creators.dfu->WorkerCalls().size() == 2; }, 3000));
    EXPECT_EQ(creators.dfu->WorkerCalls(), (QStringList{"StartConnect", "InitBurnCmd"}));
    // Delivers whatever is still queued, so an empty list really means that the main controller
    // was not sent the start messages.
    QCoreApplication::processEvents();
    EXPECT_TRUE(creators.main->WorkerCalls().isEmpty());
    EXPECT_TRUE(window.LogText().startsWith(QStringLiteral("Connecting...")));

    // Back to COM: the main controller is active again and receives the messages.
    creators.dfu->SetStarted(false);
    // The DFU controller is marked as stopped by now, so this click only changes the transport and
    // the connect below is a separate step.
    window.Child<QPushButton>("btnCom")->click();
    EXPECT_EQ(window.transportKind, 0);
    EXPECT_EQ(window.Child<QPushButton>("btnCom")->text(), QStringLiteral("COM"));
    EXPECT_EQ(window.burnCtrl, creators.main);
    creators.main->SetStarted(false);
    window.Child<QPushButton>("btnConnect")->click();
    EXPECT_TRUE(testsupport::WaitFor([&] { return creators.main->WorkerCalls().size() == 2; }, 3000));
    QCoreApplication::processEvents();
    // Still the two calls from before: messages of the new connection no longer reach the DFU
    // controller.
    EXPECT_EQ(creators.dfu->WorkerCalls().size(), 2);
}

TEST(WifiWindowLifetime, ControllersStopBeforeTheLentMemoryImageIsFreed)
{
    WifiAppDir appDir{3};
    appDir.AddComPort(2);
    RecordingCreators creators;
    Prompts prompts;
    auto window = std::make_unique<Window>(3);
    constexpr uint32_t kLength = 4096;
    // The test never frees this block. The window takes it over and must release it only after its
    // controllers have stopped.
    window->memoryImage.data = static_cast<uint8_t*>(std::calloc(kLength, 1));
    window->memoryImage.length = kLength;
    window->useMemoryImage = true;
    creators.main->readImageUntilStopped = true;
    window->Child<QPushButton>("btnConnect")->click();
    // The controller holds the same address and not a copy, which is why the order in which the
    // window is torn down matters.
    EXPECT_EQ(creators.main->HeldImage(), window->memoryImage.data);
    ASSERT_TRUE(testsupport::WaitFor([&] { return creators.main->readingImage.load(); }, 3000));
    // The worker is still reading the image; under the address sanitizer a free before the stop shows.
    window.reset();
}

TEST(WifiLogPane, FollowsNewTextUnlessTheReaderScrolledUp)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);
    // A fixed size keeps the 200 lines well beyond the visible part, so the scroll bar has room
    // for the positions used below.
    window.resize(602, 646);
    window.show();
    auto* pane = window.Child<QTextEdit>("textEditReceive");
    for (int i = 0; i < 200; ++i) {
        window.SlotInsertPlainText(QStringLiteral("line %1\n").arg(i));
    }
    // The layout and the scroll range are brought up to date before they are read.
    QCoreApplication::processEvents();
    QScrollBar* bar = pane->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    EXPECT_GE(bar->value(), bar->maximum() - 10) << "following the text";

    // The pane follows while the view is within 50 of the bottom. This place is 60 above it, just
    // outside; the later one at 40 is just inside.
    bar->setValue(bar->maximum() - 60);
    const int readerPlace = bar->value();
    window.SlotInsertPlainText(QStringLiteral("more\n"));
    EXPECT_EQ(bar->value(), readerPlace) << "scrolled up more than 50: the view stays";

    bar->setValue(bar->maximum() - 40);
    window.SlotInsertPlainText(QStringLiteral("more\n"));
    QCoreApplication::processEvents();
    EXPECT_GE(bar->value(), bar->maximum() - 10) << "within 50 of the bottom: the pane follows";

    // Both of the first two lines must change, so the replacement covers every match and not only
    // the first.
    window.SlotReplacePlainText(QStringLiteral("line"), QStringLiteral("row"));
    EXPECT_TRUE(pane->toPlainText().startsWith(QStringLiteral("row 0\nrow 1\n")));
    QTextCharFormat red;
    red.setForeground(Qt::red);
    window.SlotMergeCurrentCharFormat(red);
    window.SlotInsertPlainText(QStringLiteral("Fail"));
    // A fresh cursor at the end of the document reads the format of the text just inserted,
    // independent of the pane's own cursor.
    QTextCursor last(pane->document());
    last.movePosition(QTextCursor::End);
    EXPECT_EQ(last.charFormat().foreground().color(), QColor(Qt::red)) << "the merged format colours the next text";
    window.SlotClearPlainText();
    EXPECT_TRUE(pane->toPlainText().isEmpty());
}

}  // namespace
