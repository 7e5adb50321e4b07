// The USB DFU window offscreen with a recording controller and a simulated HID bus: the window's shape
// per chip type, the device list, what Start hands over, Stop, the end of a run, refusals while a run
// is in progress, the saved configuration and the opening of the multi-station window.
#include "dfuwindow_fixture.h"

#include "engine/messageids.h"
#include "foundation/dfuclaims.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "tools_fixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QTranslator>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>

namespace dfuwindowtest {
namespace {

// The message id is the first argument of the signal; the ids come back in the order they were
// sent, so tests can compare order as well as content.
QList<long> MessageIds(const QSignalSpy& spy)
{
    QList<long> ids;
    for (const QList<QVariant>& args : spy) {
        ids << args.at(0).value<long>();
    }
    return ids;
}

// Takes the menu by object name, which must exist in the window, and returns the entries in menu
// order.
QStringList MenuTexts(QMainWindow* window, const char* menuName)
{
    QStringList texts;
    auto* menu = window->findChild<QMenu*>(QString::fromLatin1(menuName));
    for (QAction* action : menu->actions()) {
        texts << action->text();
    }
    return texts;
}

class DfuWindow : public DfuWindowTest {
protected:
    // Gives null when the table holds a model of another class, so callers rely on the window
    // having installed a BinFileModel.
    BurnDlg::BinFileModel* Model() const
    {
        return dynamic_cast<BurnDlg::BinFileModel*>(Child<QTableView>("tableView")->model());
    }
    QPushButton* StartButton() const { return Child<QPushButton>("btnStartBurn"); }
    void SetMode(const QString& text) { Child<QComboBox>("cbDfuMode")->setCurrentText(text); }
    void Start() { StartButton()->click(); }
};

TEST_F(DfuWindow, TheChipTypeShapesTheWindow)
{
    struct Case {
        int chip;
        const char* settings;
        QStringList modes;
        int mode;
        QStringList eraseModes;  // empty: hidden
        bool stations;
    };
    const QStringList all = {"Dfu", "Auto dfu", "Hid dfu"};
    const QStringList three = {"normal", "erase all", "no erase"};
    // Chip types 20 and 36 get the stations and the erase modes and start in mode 1. The
    // maintenance setting adds a fourth erase mode on 20, while the same setting on 36 leaves
    // three. Chip type 37 offers a single mode, yet its number is still 2, so the mode is not the
    // combo's index.
    const QList<Case> cases = {
        {10, "", all, 0, {}, false},
        {37, "", {"Hid dfu"}, 2, {}, false},
        {20, "[maintenance]\nMAINTENANCE_ENABLE=0\n", all, 1, three, true},
        {20, "[maintenance]\nMAINTENANCE_ENABLE=1\n", all, 1, three + QStringList{"maintenance"}, true},
        {36, "[maintenance]\nMAINTENANCE_ENABLE=1\n", all, 1, three, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        // Cleared so that the check in Open proves this case's window made a controller of its
        // own.
        ctrl = nullptr;
        Open(c.chip, QByteArray(c.settings));
        EXPECT_EQ(Items("cbDfuMode"), c.modes);
        EXPECT_EQ(window->DfuMode(), c.mode);
        EXPECT_EQ(ctrl->GetDfuMode(), c.mode);
        // isHidden reports an explicit hide, so it tells the widgets apart although Open does not
        // show the window; isVisible would be false for the children of an unshown window.
        EXPECT_EQ(Child<QComboBox>("cbDfuMode")->isHidden(), c.stations);
        EXPECT_EQ(Child<QComboBox>("cbEarseMode")->isHidden(), !c.stations);
        if (c.stations) {
            EXPECT_EQ(Items("cbEarseMode"), c.eraseModes);
        }
        EXPECT_EQ(Child<QPushButton>("btnMultipleBurn")->isHidden(), !c.stations);
        EXPECT_EQ(MenuTexts(window.get(), "menuSetting").contains(QStringLiteral("USB Settings")), c.stations);
        // "Dfu" picks from the device list; the other modes take typed ids.
        const bool byList = c.mode == BurnDlg::BurnDlgDfu::kModeDfu;
        EXPECT_EQ(Child<QComboBox>("comboBoxCom")->isHidden(), !byList);
        EXPECT_EQ(Child<QLineEdit>("leVid")->isHidden(), byList);
        EXPECT_EQ(Child<QLineEdit>("lePid")->isHidden(), byList);
        window.reset();
    }
}

TEST_F(DfuWindow, TheDeviceListShowsEveryHidInterfaceInPathOrder)
{
    // Added out of order on purpose for the check: hid/2 comes before hid/1 here, but the list
    // must show hid/1 first.
    AddHid("sim:hid/2", 0xFFF0, 0x0001, QStringLiteral("Board"));
    AddHid("sim:hid/1", 0x5, 0x3A, QStringLiteral("Dongle"));
    auto noName = AddHid("sim:hid/3", 0x12D1, 0x3A07, QStringLiteral("Hidden"));
    // With these flags the interface keeps its line, with an empty name and zero usage values. The
    // next device's flags drop it from the list altogether, which is why four devices give three
    // lines.
    noName->SetQueryable(true, false, true, true, false);
    auto unreadable = AddHid("sim:hid/4", 0x1, 0x2, QStringLiteral("No descriptor"));
    unreadable->SetQueryable(true, true, true, false, false);
    Open(10);
    // Ids are printed as lowercase hex without padding: 0x0001 becomes 0x1 and 0x3A becomes 0x3a.
    const QStringList lines = {
        "Dongle (vid: 0x5, pid: 0x3a, usage: 0x1, usage page: 0xff00)",
        "Board (vid: 0xfff0, pid: 0x1, usage: 0x1, usage page: 0xff00)",
        " (vid: 0x12d1, pid: 0x3a07, usage: 0x0, usage page: 0x0)",
    };
    EXPECT_EQ(Items("comboBoxCom"), lines);

    // A press on the list lists again: a new board appears, an unplugged one goes, the first is chosen.
    auto* combo = Child<BurnDlg::ComboBoxCom>("comboBoxCom");
    // Moves the choice off the first row, so that the index 0 expected after the press shows a
    // real reset.
    combo->setCurrentIndex(1);
    AddHid("sim:hid/0", 0xAB, 0xCD, QStringLiteral("New"));
    hid.Remove("sim:hid/1");
    emit combo->Clicked();
    EXPECT_EQ(Items("comboBoxCom"),
              QStringList({"New (vid: 0xab, pid: 0xcd, usage: 0x1, usage page: 0xff00)", lines.at(1), lines.at(2)}));
    EXPECT_EQ(combo->currentIndex(), 0);

    // A list that cannot be read empties the combo and says why.
    hid.QueueListErrors({platform::HidListError::SizeQuery});
    emit combo->Clicked();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("Failed to get size of HID device interface list."))) << Log().toStdString();
    hid.QueueListErrors({platform::HidListError::ListQuery});
    emit combo->Clicked();
    EXPECT_TRUE(Log().contains(QStringLiteral("Failed to get HID device interface list."))) << Log().toStdString();
}

TEST_F(DfuWindow, StartHandsOverTheChosenDeviceOrTheTypedIds)
{
    struct Case {
        const char* mode;
        bool withDevice;
        const char* vid;
        const char* pid;
        bool starts;
        int expectedVid;
        int expectedPid;
        bool connectingLine;
    };
    // Typed ids are read as hex in either case: "1A2b" gives 0x1A2B and "00ff" gives 0xFF. Text
    // that is no number, or none at all, gives 0 and the run still starts in "Auto dfu"; a missing
    // device stops the start in "Dfu" mode. The connecting line is expected in "Dfu" and "Hid dfu"
    // but not in "Auto dfu".
    const QList<Case> cases = {
        {"Dfu", true, "", "", true, 0xFFF0, 0x1, true},
        // No listed device: the controller would take any DFU device on the bus.
        {"Dfu", false, "", "", false, 0, 0, false},
        {"Auto dfu", false, "1A2b", "00ff", true, 0x1A2B, 0xFF, false},
        {"Auto dfu", false, "zz", "", true, 0, 0, false},
        {"Hid dfu", false, "fff0", "1", true, 0xFFF0, 0x1, true},
    };
    const QString file = app.writeFile(QStringLiteral("files/fw.bin"), QByteArray(64, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.withDevice ? " with device" : ""));
        // The simulated bus outlives the window, so the board of the previous case has to go
        // before a case without a device.
        hid.Remove("sim:board");
        if (c.withDevice) {
            AddHid("sim:board", 0xFFF0, 0x0001, QStringLiteral("Board"));
        }
        ctrl = nullptr;
        Open(10);
        window->LoadBurnFileToTable(file);
        SetMode(QString::fromLatin1(c.mode));
        Child<QLineEdit>("leVid")->setText(QString::fromLatin1(c.vid));
        Child<QLineEdit>("lePid")->setText(QString::fromLatin1(c.pid));
        // Opening the window, loading the file and setting the mode may leave boxes and calls
        // behind; clearing them here lets the checks after Start compare whole lists.
        prompts.messages.clear();
        ctrl->calls.clear();
        QSignalSpy messages(window.get(), &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
        Start();
        if (!c.starts) {
            EXPECT_EQ(Boxes(), QStringList({"Embervox|No USB device is chosen. Choose the board in the USB list."}));
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
            // A refused start leaves the cancel flag set, sends no message and keeps the button on
            // "Start burn".
            EXPECT_EQ(ctrl->CancelFlag(), 1);
            window.reset();
            continue;
        }
        EXPECT_TRUE(prompts.messages.isEmpty());
        // The order matters: the connect message goes out ahead of the one that sets up the burn
        // commands.
        EXPECT_EQ(MessageIds(messages), QList<long>({MSG_START_CONNECT, MSG_INIT_BURN_CMD}));
        EXPECT_EQ(ctrl->calls, QStringList({"SetPortType 0", "SetComParams 115200 8 0 0 0"}));
        EXPECT_EQ(ctrl->GetUsbDeviceInfo().vid, c.expectedVid);
        EXPECT_EQ(ctrl->GetUsbDeviceInfo().pid, c.expectedPid);
        if (c.withDevice) {
            EXPECT_EQ(ctrl->GetUsbDeviceInfo().productName, QStringLiteral("Board"));
            EXPECT_EQ(ctrl->GetUsbDeviceInfo().usagePage, 0xFF00);
        }
        EXPECT_EQ(Log().contains(QStringLiteral("Connecting...")), c.connectingLine);
        EXPECT_EQ(StartButton()->text(), QStringLiteral("Stop burn"));
        ctrl->Drain();  // the rows are built on the worker, ahead of the start messages
        ASSERT_FALSE(ctrl->fileMaps.isEmpty());
        EXPECT_EQ(ctrl->fileMaps.last().value(0).filePath, file);
        // Both messages are handled on the worker, so the test waits until two calls are noted and
        // then compares their order.
        ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->WorkerCalls().size() == 2; }));
        EXPECT_EQ(ctrl->WorkerCalls(), QStringList({"StartConnect", "InitBurnCmd"}));
        window.reset();
    }
}

TEST_F(DfuWindow, StartWithoutAFileWarnsAndStopEndsARun)
{
    Open(10);
    // "Auto dfu" needs no listed device, so the missing file is the one reason left for a refusal.
    SetMode(QStringLiteral("Auto dfu"));
    QSignalSpy messages(window.get(), &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    Start();
    EXPECT_EQ(Boxes(), QStringList({"Embervox|No valid flash file."}));
    EXPECT_TRUE(messages.isEmpty());

    window->LoadBurnFileToTable(app.writeFile(QStringLiteral("files/fw.bin"), QByteArray(64, 'x')));
    // A board claimed by an earlier run may be taken again.
    QString claimed;
    // The claim is made between two starts: the next Start has to empty the set of claimed
    // serials, or this board would stay taken.
    ASSERT_EQ(ClaimDfuSerial(QStringLiteral("0123"), claimed), DfuClaim::Claimed);
    Start();
    EXPECT_TRUE(ClaimedDfuSerialsNow().isEmpty());
    ASSERT_EQ(StartButton()->text(), QStringLiteral("Stop burn"));
    // The recording StartConnect does not run the base class's code, so the test sets the started
    // state itself to stand for a run under way.
    ctrl->SetStarted(true);
    emit ctrl->SignalSetProgressValue(1000);
    window->SlotInsertPlainText(QStringLiteral("Downloading fw.bin 40%"));
    // Drops what the start sent, so that the lists below hold the messages and calls of the stop
    // alone.
    messages.clear();
    ctrl->calls.clear();
    // The same button stops a run: a click while it reads "Stop burn" resets the state first and
    // then kills the timers.
    Start();
    EXPECT_EQ(MessageIds(messages), QList<long>({MSG_RESET_UI_AND_FSM, MSG_KILL_ALL_TIMER}));
    EXPECT_EQ(ctrl->calls, QStringList({"RequestStop"})) << "a stop leaves the run's link settings alone";
    EXPECT_EQ(ctrl->CancelFlag(), 1);
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
    EXPECT_EQ(Child<QProgressBar>("progressBarReceive")->value(), 0);
    EXPECT_FALSE(window->IsRunning());
    // The log says the run was stopped, on a line of its own after the unfinished progress line.
    const QString rule(54, QLatin1Char('='));
    // The progress text was inserted without a line end, so the stop must add one before "Burn
    // stopped."; the failure banner follows between two rules of 54 equal signs.
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Downloading fw.bin 40%\nBurn stopped.\n") + rule +
                               QStringLiteral("\nImages burn failed.\n") + rule + QLatin1Char('\n')))
        << Log().toStdString();
    // What the stopped controller still reports changes nothing.
    const QString log = Log();
    emit ctrl->SignalSetProgressValue(2000);
    // State 3 with 74 ends a live run as failed in the next test. Here the run is already stopped,
    // so neither a second banner nor a new progress value may appear.
    emit ctrl->SignalNotifyState(3, 74);
    emit ctrl->SignalBurnFileFailed();
    EXPECT_EQ(Log(), log);
    EXPECT_EQ(Child<QProgressBar>("progressBarReceive")->value(), 0);
}

TEST_F(DfuWindow, EveryEndOfARunShowsItsBannerAndGivesStartBack)
{
    struct Case {
        const char* name;
        int chip;
        std::function<void(RecordingDfuCtrl*)> end;
        bool pass;
    };
    // On their own, codes 74 and 51 end the run as failed. On chip type 20 code 75 does not settle
    // the result: followed by the finish signal it is a pass, followed by the failed signal it is
    // a failure. The first case sends both a failing state and the failed signal, which must still
    // give a single banner.
    const QList<Case> cases = {
        {"job failed", 10, [](RecordingDfuCtrl* c) { emit c->SignalNotifyState(3, 74); emit c->SignalBurnFileFailed(); },
         false},
        {"board never found", 10, [](RecordingDfuCtrl* c) { emit c->SignalNotifyState(3, 74); }, false},
        {"chip 20 load failed", 20, [](RecordingDfuCtrl* c) { emit c->SignalNotifyState(3, 51); }, false},
        {"chip 20 board left during the last frame", 20,
         [](RecordingDfuCtrl* c) { emit c->SignalNotifyState(3, 75); emit c->SignalBurnFileFinish(); }, true},
        {"chip 20 failed job", 20,
         [](RecordingDfuCtrl* c) { emit c->SignalNotifyState(3, 75); emit c->SignalBurnFileFailed(); }, false},
        {"every image burnt", 36, [](RecordingDfuCtrl* c) { emit c->SignalNotifyState(3, 0); emit c->SignalBurnFileFinish(); },
         true},
    };
    const QString file = app.writeFile(QStringLiteral("files/fw.bin"), QByteArray(64, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctrl = nullptr;
        Open(c.chip);
        window->LoadBurnFileToTable(file);
        SetMode(QStringLiteral("Auto dfu"));
        Start();
        ctrl->SetStarted(true);
        // The parameter is unsigned, so -2 is cast and wraps to the top of the range. It arrives
        // in the middle of the run and must not end it: the button is still expected to read "Stop
        // burn".
        emit ctrl->SignalNotifyState(3, static_cast<uint>(-2));
        emit ctrl->SignalSetProgressValue(1000);
        ASSERT_EQ(StartButton()->text(), QStringLiteral("Stop burn"));
        // Made after the start, so it records just the messages that the end of the run causes.
        QSignalSpy messages(window.get(), &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
        // The emits come from the test's thread and the checks follow without a wait, so the
        // window has to deal with them before emit returns.
        c.end(ctrl);
        EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
        EXPECT_FALSE(window->IsRunning());
        const QString rule(54, QLatin1Char('='));
        const QString banner = c.pass ? QStringLiteral("All images burnt successfully.") : QStringLiteral("Images burn failed.");
        EXPECT_TRUE(Log().contains(rule + QLatin1Char('\n') + banner + QLatin1Char('\n') + rule)) << Log().toStdString();
        // A banner has one rule above and one below, which makes 2; a second banner would make 4.
        // Overlapping matches count too, so a rule longer than 54 characters would also raise the
        // number.
        EXPECT_EQ(Log().count(rule), 2) << "one banner only";
        // A pass puts the bar at 32767, while a failure takes it from the 1000 sent above back to
        // 0.
        EXPECT_EQ(Child<QProgressBar>("progressBarReceive")->value(), c.pass ? 32767 : 0);
        // A failed run leaves a started controller behind: the window stops it.
        EXPECT_EQ(MessageIds(messages).contains(MSG_RESET_UI_AND_FSM), !c.pass);
        if (c.pass && c.chip == 36) {
            EXPECT_TRUE(Log().contains(QStringLiteral("Burn mode is USB\nErase mode is normal\n")));
        }
        window.reset();
    }
}

// The window and the controller each hold a mode. Between runs a change in the combo sets both;
// during a run it sets the window's alone.
TEST_F(DfuWindow, ModeChangesReachTheControllerOnlyBetweenRuns)
{
    Open(10);
    window->LoadBurnFileToTable(app.writeFile(QStringLiteral("files/fw.bin"), QByteArray(64, 'x')));
    SetMode(QStringLiteral("Hid dfu"));
    EXPECT_EQ(ctrl->GetDfuMode(), 2);
    Start();
    ctrl->SetStarted(true);
    SetMode(QStringLiteral("Auto dfu"));
    EXPECT_EQ(window->DfuMode(), 1);
    EXPECT_EQ(ctrl->GetDfuMode(), 2) << "the search goes on in the mode it started with";
    // A name that is no mode changes nothing.
    SetMode(QStringLiteral("auto DFU"));
    // "auto DFU" differs from "Auto dfu" in case only, so the mode names are matched with their
    // case and the window stays in mode 1.
    EXPECT_EQ(window->DfuMode(), 1);
    Start();  // stop
    // The test set the started state, so it also takes it back; after that a change of mode
    // reaches the controller again.
    ctrl->SetStarted(false);
    SetMode(QStringLiteral("Dfu"));
    EXPECT_EQ(ctrl->GetDfuMode(), 0);
}

TEST_F(DfuWindow, WhileARunSearchesOrBurnsTheRowsAndTheEraseModeStay)
{
    Open(20);
    window->LoadBurnFileToTable(Package(QStringLiteral("pkg"), {1, 13}));
    SetMode(QStringLiteral("Auto dfu"));
    Start();
    ctrl->SetStarted(true);  // searching: the DFU controller is not busy yet
    auto* erase = Child<QComboBox>("cbEarseMode");
    ctrl->calls.clear();
    prompts.messages.clear();
    // Three refused actions follow: this change of the erase mode, a click on the table header and
    // a load of another package. Each shows one busy box, which accounts for the three boxes
    // expected at the end.
    erase->setCurrentIndex(1);
    EXPECT_EQ(erase->currentIndex(), 0) << "a refused change is put back";
    EXPECT_FALSE(ctrl->calls.contains(QStringLiteral("SetEraseMode 1")));
    // Takes in the rows handed over before and during the start, so that the count kept below can
    // grow only through a later handover.
    ctrl->Drain();
    const int handed = ctrl->fileMaps.size();
    window->SlotBnClickedTableHeader(0);
    // Package merely writes the files; it is the load that is refused, and the table keeps the 2
    // rows of the first package.
    window->LoadBurnFileToTable(Package(QStringLiteral("other"), {1}));
    EXPECT_EQ(Model()->rowCount(), 2);
    ctrl->Drain();
    EXPECT_EQ(ctrl->fileMaps.size(), handed);
    const QString busy = QStringLiteral("error|Embervox is busy. Please wait until it is idle.");
    EXPECT_EQ(Boxes(), QStringList({busy, busy, busy}));

    // Between runs: "erase all" on chip type 20 checks every row, the radio configuration too.
    Start();
    ctrl->SetStarted(false);
    erase->setCurrentIndex(1);
    EXPECT_TRUE(ctrl->calls.contains(QStringLiteral("SetEraseMode 1")));
    EXPECT_TRUE(Model()->IsRowChecked(0));
    EXPECT_TRUE(Model()->IsRowChecked(1));
    ctrl->Drain();
    EXPECT_EQ(ctrl->fileMaps.last().size(), 2);
}

TEST_F(DfuWindow, SavedConfigurationComesBackWithoutStaleRows)
{
    Open(20);
    window->LoadBurnFileToTable(Package(QStringLiteral("three"), {1, 1, 1}));
    // Leaves the middle row unchecked, so the first save holds three rows with mixed checks for
    // the second save to replace.
    Model()->SetCheckMap({{0, true}, {1, false}, {2, true}});
    Child<QLineEdit>("leVid")->setText(QStringLiteral("fff0"));
    Child<QLineEdit>("lePid")->setText(QStringLiteral("1"));
    Child<QComboBox>("cbEarseMode")->setCurrentIndex(2);
    window->SlotSaveConfig();
    // A foreign group in the file stays through later saves.
    {
        // The inner block ends the life of this QSettings, whose destructor writes the value out,
        // before the window saves to the same file again.
        QSettings other(ConfigPath(), QSettings::IniFormat);
        other.setValue(QStringLiteral("com_disposition/COM1"), 3);
    }
    const QString two = Package(QStringLiteral("two"), {1, 1});
    window->LoadBurnFileToTable(two);
    prompts.buttonAnswers = {0};  // overwrite: yes
    window->SlotSaveConfig();
    const QSettings saved(ConfigPath(), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/CHIP_TYPE")).toString(), QStringLiteral("20"));
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/DFU_MODE")).toString(), QStringLiteral("Auto dfu"));
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/ERASE_MODE")).toString(), QStringLiteral("no erase"));
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/VID")).toString(), QStringLiteral("fff0"));
    // Rows are numbered from 0, so FILE_PATH2 belongs to a third row. The package saved last has
    // two images, and a key left from the three-row save would bring back a stale row.
    EXPECT_FALSE(saved.contains(QStringLiteral("file_config/FILE_PATH2")));
    EXPECT_TRUE(saved.contains(QStringLiteral("com_disposition/COM1")));

    window.reset();
    ctrl = nullptr;
    Open(20);
    // The answer is set after Open and before the wait, because the load question is asked while
    // the event loop runs. WaitFor gives it up to 2000 ms to be answered and to fill the table.
    prompts.buttonAnswers = {0};  // load: yes
    ASSERT_TRUE(testsupport::WaitFor([&] { return Model()->rowCount() == 2; }, 2000));
    EXPECT_EQ(Boxes().last(), QStringLiteral("Embervox|Load existing config?"));
    EXPECT_EQ(Child<QLineEdit>("lineEditSeleteFile")->text(), Model()->GetFileInfoMap().value(0).filePath);
    // The path prefix shows that the rows come from the second save and not from the package named
    // "three".
    EXPECT_TRUE(Model()->GetFileInfoMap().value(0).filePath.startsWith(app.path() + QStringLiteral("/files/two")));
    EXPECT_EQ(Child<QComboBox>("cbEarseMode")->currentIndex(), 2);
    // Restoring the combo is not enough: the controller must be told the mode as well, or it would
    // erase in another mode than the window shows.
    EXPECT_TRUE(ctrl->calls.contains(QStringLiteral("SetEraseMode 2")));
    EXPECT_EQ(Child<QLineEdit>("leVid")->text(), QStringLiteral("fff0"));
    ctrl->Drain();
    ASSERT_FALSE(ctrl->fileMaps.isEmpty());
    EXPECT_EQ(ctrl->fileMaps.last().size(), 2);
}

TEST_F(DfuWindow, SaveAsWritesAWholeFileAndImportLoadsIt)
{
    Open(36);
    window->LoadBurnFileToTable(Package(QStringLiteral("pkg"), {1, 1}));
    Child<QLineEdit>("leVid")->setText(QStringLiteral("abcd"));
    // Holds a leftover row key and a foreign group. Unlike SlotSaveConfig, which keeps foreign
    // groups in the chip's own file, Save As has to drop both.
    const QString copy = app.writeFile(QStringLiteral("exports/dfu.ini"), "[file_config]\nFILE_PATH5=/stale\n[other]\nKEY=1\n");
    // "no" keeps the file as it was.
    prompts.fileAnswers = QStringList{copy};
    prompts.buttonAnswers = {1};
    window->SlotSaveAsConfig();
    // Answer 1 declined the overwrite, so the foreign key must still be there.
    EXPECT_TRUE(QSettings(copy, QSettings::IniFormat).contains(QStringLiteral("other/KEY")));
    // The window's question is the only one: the dialog asks none of its own, and lists every file.
    EXPECT_EQ(Boxes(), QStringList({"|Overwrite existing config?"}));
    ASSERT_EQ(prompts.saveOptions.size(), 1);
    EXPECT_FALSE(prompts.saveOptions.first().confirmOverwrite);
    EXPECT_EQ(prompts.saveOptions.first().selectedFilter, QStringLiteral("All Files (*)"));
    // "yes" replaces it whole with the window's configuration.
    prompts.fileAnswers = QStringList{copy};
    prompts.buttonAnswers = {0};
    window->SlotSaveAsConfig();
    {
        const QSettings saved(copy, QSettings::IniFormat);
        EXPECT_FALSE(saved.contains(QStringLiteral("other/KEY")));
        EXPECT_FALSE(saved.contains(QStringLiteral("file_config/FILE_PATH5")));
        EXPECT_TRUE(saved.contains(QStringLiteral("file_config/FILE_PATH1")));
        EXPECT_EQ(saved.value(QStringLiteral("dlg_config/CHIP_TYPE")).toString(), QStringLiteral("36"));
        EXPECT_EQ(saved.value(QStringLiteral("usb_config/TOTAL_NUM")).toInt(), 4);
    }
    EXPECT_FALSE(QFile::exists(ConfigPath())) << "Save As leaves the chip's own file alone";

    // Import of a file of this chip type: it becomes the chip's file and the window loads it.
    window.reset();
    // The old controller went with its window, so the pointer is cleared before the next Open
    // checks it.
    ctrl = nullptr;
    Open(36);
    prompts.messages.clear();
    prompts.fileAnswers = QStringList{copy};
    window->SlotImportConfig();
    EXPECT_TRUE(QFile::exists(ConfigPath()));
    EXPECT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Child<QLineEdit>("leVid")->text(), QStringLiteral("abcd"));
    // Not while a run is in progress.
    window->LoadBurnFileToTable(Package(QStringLiteral("one"), {1}));
    // SetStarted is not called here: the click alone puts the window into a run, and that is
    // enough for the import to be refused. Chip type 36 opens in "Auto dfu", so no listed device
    // is needed.
    Start();
    prompts.messages.clear();
    window->SlotImportConfig();
    EXPECT_EQ(Boxes(), QStringList({"error|Embervox is busy. Please wait until it is idle."}));
    EXPECT_EQ(Model()->rowCount(), 1);
}

TEST_F(DfuWindow, LoadedStationCountsAreKeptInRange)
{
    struct Case {
        int chip;
        int total;
        int perLine;
        int expectedTotal;
        int expectedPerLine;
        bool independent;
    };
    // On chip types 20 and 36 the total is held to 1 to 20 and the number per line to 4 to 8: 50
    // and 2 become 20 and 4, 1 and 9 become 1 and 8. Chip type 10 keeps 3 and 2 as they are.
    // Independent burning is expected on chip type 20 with a total of 1, but not on 36 with the
    // same total.
    const QList<Case> cases = {
        {20, 50, 2, 20, 4, false}, {20, 1, 9, 1, 8, true}, {36, 1000, 100, 20, 8, false}, {36, 0, 0, 1, 4, false},
        {10, 3, 2, 3, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        chip = c.chip;
        app.writeFile(QStringLiteral("configure/config_dfu%1/Embervox_config.ini").arg(c.chip),
                      QStringLiteral("[usb_config]\nTOTAL_NUM=%1\nNUM_PER_LINE=%2\n").arg(c.total).arg(c.perLine).toUtf8());
        ctrl = nullptr;
        Open(c.chip);
        // Loads the file directly, which spares the wait for the window's own question about an
        // existing configuration.
        window->LoadConfig();
        EXPECT_EQ(ctrl->GetBurnNum(), c.expectedTotal);
        EXPECT_EQ(ctrl->GetOneLineNum(), c.expectedPerLine);
        EXPECT_EQ(ctrl->GetIndependentBurn(), c.independent);
        window.reset();
    }
}

TEST_F(DfuWindow, MultipleBurnHandsTheStationsTheirUsbLocations)
{
    toolstest::RecordingMultipleBurnRegistration stations;
    // LOCATION1 is blank, so three usable locations stand against the four stations set below.
    // That gives the warning, but the stations still open and receive the three.
    app.writeFile(QStringLiteral("configure/config_dfu/config.ini"),
                  "[USB_LOCATION_CONFIG]\nLOCATION1=\nLOCATION2=USB(1)USB(2)\nLOCATION3=USB(1)USB(3)\n"
                  "LOCATION4=USB(1)USB(4)\n");
    Open(20);
    // Nothing checked: refused.
    Child<QPushButton>("btnMultipleBurn")->click();
    EXPECT_EQ(Boxes(), QStringList({"error|No file selected. Please confirm."}));
    EXPECT_EQ(stations.Last(), nullptr);

    const QString package = Package(QStringLiteral("pkg"), {1, 1});
    window->LoadBurnFileToTable(package);
    Child<QLineEdit>("leVid")->setText(QStringLiteral("fff0"));
    Child<QLineEdit>("lePid")->setText(QStringLiteral("1"));
    ctrl->SetBurnNum(4);
    ctrl->SetOneLineNum(4);
    prompts.messages.clear();
    Child<QPushButton>("btnMultipleBurn")->click();
    EXPECT_EQ(Boxes(), QStringList({"warning|The configuration file holds fewer USB locations than stations. Please check!"}));
    ASSERT_NE(stations.Last(), nullptr);
    // The order of the calls is part of the check. The ids typed as "fff0" and "1" are handed on
    // as fff0:1, and the blank location is left out of the last entry.
    const QStringList expected = {
        "SetChipType 20",
        "SetContinuousBurn",
        "SetBinFileMap 0=pkg_0.bin,1=pkg_1.bin",
        // The stations' burn records name the package.
        QStringLiteral("SetBurnFilePath [%1]").arg(package),
        "SetIndependentBurn 0",
        "SetEraseMode 0",
        "SetStationCount 4",
        "SetNumPerLine 4",
        "SetUsbDeviceInfo fff0:1 0 0 [] [] []",
        "SetStationUsbLocations USB(1)USB(2),USB(1)USB(3),USB(1)USB(4)",
    };
    // Compares the leading ten calls alone, so calls that come after them do not matter.
    EXPECT_EQ(stations.Last()->calls.mid(0, expected.size()), expected);
    EXPECT_FALSE(StartButton()->isEnabled());
    // A second click while the stations are open does nothing.
    // Counted, not compared by address: a new window may take the memory of one deleted before it.
    const int opened = stations.made.size();
    toolstest::RecordingMultipleBurnDlg* first = stations.Last();
    Child<QPushButton>("btnMultipleBurn")->click();
    EXPECT_EQ(stations.made.size(), opened);

    // Closing the stations enables Start again and lets the next click open a new window, hence
    // opened + 1 below.
    emit first->SignalClose();
    EXPECT_TRUE(StartButton()->isEnabled());
    // The stations' "Save config" saves this window's configuration and hears that it did.
    Child<QPushButton>("btnMultipleBurn")->click();
    ASSERT_EQ(stations.made.size(), opened + 1);
    ASSERT_NE(stations.Last(), nullptr);
    // Nothing in this test has saved a configuration before, so the file checked below comes from
    // this signal.
    emit stations.Last()->SignalSaveDlgConfig();
    EXPECT_TRUE(stations.Last()->calls.contains(QStringLiteral("SetDlgConfigSaved 1")));
    EXPECT_TRUE(QFile::exists(ConfigPath()));
}

}  // namespace
}  // namespace dfuwindowtest

namespace dfuwindowtest {
namespace {

TEST_F(DfuWindow, TheWindowSpeaksChineseAndStillSavesTheModeByItsName)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    // Installed before Open, so that the window is built with the translated texts.
    QCoreApplication::installTranslator(&translator);
    Open(10);
    EXPECT_EQ(Items("cbDfuMode"), QStringList({QString::fromUtf8("DFU"), QString::fromUtf8("自动 DFU"),
                                               QString::fromUtf8("HID DFU")}));
    EXPECT_EQ(Child<QPushButton>("btnSelectFile")->text(), QString::fromUtf8("选择文件"));
    EXPECT_EQ(Child<QLabel>("lbDfuMode")->text(), QString::fromUtf8("DFU 模式："));
    // Chosen by index, since the combo now shows translated texts and the English name would match
    // none of them. What gets saved is still "Auto dfu", so the file does not depend on the
    // language.
    Child<QComboBox>("cbDfuMode")->setCurrentIndex(1);
    window->SlotSaveConfig();
    EXPECT_EQ(QSettings(ConfigPath(), QSettings::IniFormat).value(QStringLiteral("dlg_config/DFU_MODE")).toString(),
              QStringLiteral("Auto dfu"));
    // Taken out again so that tests run later in the same process see the untranslated texts.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace dfuwindowtest
