// The base main window with a recording controller: controller creation, connect and disconnect
// through message ids, the settings dialog, chip and language changes, close and destruction.
#include "mainwindow_fixtures.h"

#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "mainwindow/aboutdlg.h"
#include "mainwindow/chiplistdlg.h"
#include "mainwindow/mycombobox.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <cstdlib>
#include <memory>

namespace {

using mwtest::RecordingCtrl;
using mwtest::TestWindow;

// The fixture swaps in a factory that builds a RecordingCtrl, so a window constructed in a test
// body fills both made and requestedChipTypes. The window deletes its controllers when it is
// destroyed, so made must not be used after the window of that test has gone.
class BurnDlgTest : public ::testing::Test {
protected:
    // The counter is static and would otherwise carry deletions over from the tests that ran
    // before.
    void SetUp() override { RecordingCtrl::destroyed = 0; }

    mwtest::ChipTableAppDir appDir{3};
    RecordingCtrl* made = nullptr;
    // Keeps the chip types in the order the factory was asked for them, so a test can check both
    // the argument and the number of creations.
    QList<int> requestedChipTypes;
    // The lambda writes to members of the fixture through this, so the guard is kept as a member
    // too and lives no longer than they do. A later creation overwrites made with the newest
    // controller.
    mwtest::WifiCreatorGuard creator{[this](int chipType) {
        requestedChipTypes << chipType;
        made = new RecordingCtrl(chipType);
        return made;
    }};
};

// Reduces the recorded signals to their ids in the order of emission, so comparing the list also
// catches extra, missing or swapped messages. On the way it checks that both parameters of a
// message are 0. EXPECT is used because ASSERT cannot return from a function with a result.
QList<long> MessageIds(const QSignalSpy& spy)
{
    QList<long> ids;
    for (const QList<QVariant>& args : spy) {
        ids << args.at(0).value<long>();
        EXPECT_EQ(args.at(1).value<WPARAM>(), 0u);
        EXPECT_EQ(args.at(2).value<LPARAM>(), 0);
    }
    return ids;
}

TEST_F(BurnDlgTest, ConstructionMakesTheControllerThroughTheFactory)
{
    // The window gets 4 while the application directory holds 3, so the checks below can tell the
    // constructor argument from the stored id: the factory sees 4 and the global ends as 3.
    TestWindow window(4);
    EXPECT_EQ(requestedChipTypes, QList<int>{4});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(window.mainBurnCtrl, made);
    EXPECT_EQ(window.burnCtrl, made);
    EXPECT_EQ(window.secondBurnCtrl, nullptr);
    EXPECT_EQ(made->GetBurnDlg(), &window);
    EXPECT_EQ(window.settingDlgMode, 1);
    EXPECT_FALSE(window.aboutWindow.isNull());
    EXPECT_EQ(g_currentChipTypeId, 3) << "the window re-reads the current chip type";

    // A second call keeps the controller it has.
    window.CreateBurnCtrl();
    EXPECT_EQ(requestedChipTypes.size(), 1);
    EXPECT_EQ(window.mainBurnCtrl, made);
}

TEST_F(BurnDlgTest, LanguageMenuMarksTheLanguageInUse)
{
    struct Case {
        int translate;  // negative: no value in the file
        bool english;
    };
    // Stored 0 and a missing value both give English, while 1 and 2 both give Chinese.
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{-1, true}}) {
        SCOPED_TRACE(c.translate);
        // This directory has to exist before the window, since the language marks are checked as
        // soon as the window is constructed.
        mwtest::ChipTableAppDir dir(3, c.translate);
        TestWindow window;
        EXPECT_EQ(window.actionEnglish->text(), QStringLiteral("English"));
        EXPECT_EQ(window.actionChinese->text(), QString::fromUtf8("中文"));
        // The language not in use is not even checkable, so it can show no tick, and the two
        // actions are opposites in both properties.
        EXPECT_EQ(window.actionEnglish->isCheckable(), c.english);
        EXPECT_EQ(window.actionEnglish->isChecked(), c.english);
        EXPECT_EQ(window.actionChinese->isCheckable(), !c.english);
        EXPECT_EQ(window.actionChinese->isChecked(), !c.english);
        EXPECT_EQ(window.languageMenu->title(), QStringLiteral("Language"));
        EXPECT_EQ(window.languageMenu->actions(), (QList<QAction*>{window.actionEnglish, window.actionChinese}));
    }
}

TEST_F(BurnDlgTest, ConnectWhileStartedDisconnectsThroughMessagesThenStops)
{
    TestWindow window;
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    // The controller calls this hook when it is asked to stop and keeps the result in
    // messagesAtStop. That puts the messages of the window and the calls on the controller into
    // one order.
    made->messagesSoFar = [&messages] { return messages.count(); };
    // A started controller turns the same button handler into a disconnect.
    made->SetStarted(true);

    window.SlotBnClickedButtonConn();
    EXPECT_EQ(MessageIds(messages), (QList<long>{MSG_RESET_UI_AND_FSM, MSG_KILL_ALL_TIMER}));
    EXPECT_EQ(made->calls, QStringList{"RequestStop"});
    // The value 2 was taken at the moment of RequestStop, so the reset and the timer message had
    // both been emitted by then.
    EXPECT_EQ(made->messagesAtStop, 2) << "the stop request came before both messages";
    EXPECT_TRUE(made->IsStopRequested());
    EXPECT_EQ(window.log, QStringList{"Disconnect\r\n"});
    // Disconnecting does not look at the port selection at all.
    EXPECT_EQ(window.applySelectedPortCalls, 0);
}

TEST_F(BurnDlgTest, ConnectNeedsAChosenPort)
{
    TestWindow window;
    // Set before the first click, so that a flag still false on the controller means the handler
    // stopped before passing it on, and not that there was nothing to pass.
    window.autoBurn = true;
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    window.SlotBnClickedButtonConn();
    // The port is asked for once and its failure ends the handler: no flag, no preparation and no
    // log line follow.
    EXPECT_EQ(window.applySelectedPortCalls, 1);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(made->GetAutoBurn()) << "the auto-burn flag was handed over without a port";
    EXPECT_EQ(window.prepareConnectCalls, 0);
    EXPECT_TRUE(window.log.isEmpty());

    // Now the port step succeeds, and the same window goes through the rest: the flag reaches the
    // controller, the connection is prepared and the log gets its first line.
    window.portSelected = true;
    window.SlotBnClickedButtonConn();
    EXPECT_TRUE(made->GetAutoBurn());
    EXPECT_EQ(window.prepareConnectCalls, 1);
    EXPECT_EQ(window.log, QStringList{"Connecting...\n"});
    EXPECT_EQ(messages.count(), 0) << "the base window sends no start messages";
}

TEST_F(BurnDlgTest, WithoutAControllerTheHandlersDoNothing)
{
    // Takes the place of the fixture's factory for this test and yields no controller, so made
    // stays null here.
    mwtest::WifiCreatorGuard none([](int) { return nullptr; });
    TestWindow window(3, true);
    // The remaining checks mean something only without a controller, hence the stop at this point.
    ASSERT_EQ(window.burnCtrl, nullptr);
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    window.SlotBnClickedButtonConn();
    window.Disconnect();
    window.SlotShowMenuSettings();
    window.SlotSettingSuccess();
    window.close();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(window.log.isEmpty());
    EXPECT_TRUE(window.comSettingDlg.isNull());
    // With a controller, closing writes a line to the burn record; without one the record stays
    // empty.
    EXPECT_TRUE(appDir.BurnRecordText().isEmpty());
}

TEST_F(BurnDlgTest, SettingsDialogShowsTheControllerAndAppliesOnOk)
{
    TestWindow window;
    // The qualified call goes straight to the base class and past the recording override. It
    // therefore leaves no entry in calls, and the count after OK sees just the call made by the
    // window.
    made->BurnCtrl::SetComParams(921600, 8, 2, 3, 0);
    made->SetYmodemPackageSize(4096);
    made->SetForceReadFlag(false);
    made->SetForceReadTime(30);

    window.SlotShowMenuSettings();
    // The guarded pointer becomes null if the dialog is deleted on close, so the comparison after
    // the second opening proves that the same object was kept. The baud pointer below relies on
    // that too.
    QPointer<DiaglogComSetting> first = window.comSettingDlg;
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->parentWidget(), &window);
    EXPECT_TRUE(first->isVisible());
    auto* baud = first->findChild<QComboBox*>(QStringLiteral("comboBoxBaud"));
    EXPECT_EQ(baud->currentText(), QStringLiteral("921600"));
    first->close();

    // The second opening reuses the dialog and re-reads the controller.
    made->BurnCtrl::SetComParams(460800, 8, 1, 0, 0);
    window.SlotShowMenuSettings();
    EXPECT_EQ(window.comSettingDlg, first);
    EXPECT_EQ(baud->currentText(), QStringLiteral("460800"));

    // Just the baud rate and the package size are edited. The other values must come back from OK
    // as the controller held them, such as 1 stop bit and a read time of 30.
    baud->setCurrentText(QStringLiteral("115200"));
    first->findChild<QComboBox*>(QStringLiteral("comboBoxPackageSize"))->setCurrentText(QStringLiteral("8192"));
    first->findChild<QPushButton*>(QStringLiteral("buttonOK"))->click();

    // The dialog has been opened twice by now, so a signal connection added at each opening would
    // show up here as 2.
    EXPECT_EQ(made->calls.count(QStringLiteral("SetComParams")), 1) << "the settings were applied more than once";
    int values[5] = {};
    made->GetComParams(values[0], values[1], values[2], values[3], values[4]);
    EXPECT_EQ(QList<int>(std::begin(values), std::end(values)), QList<int>({115200, 8, 1, 0, 0}));
    EXPECT_EQ(made->GetYmodemPackageSize(), 8192);
    EXPECT_FALSE(made->GetForceReadFlag());
    EXPECT_EQ(made->GetForceReadTime(), 30);
}

TEST_F(BurnDlgTest, LanguageChangeStoresTheChoiceAndRestarts)
{
    struct Case {
        const char* what;
        void (BurnDlg::BurnDlg::*slot)();
        int stored;
    };
    // Both cases share one settings file and their order matters: the first leaves 1 behind, so
    // the 0 expected after the second cannot be a leftover of the start state.
    for (const Case& c : {Case{"Chinese", &BurnDlg::BurnDlg::SlotSetChinese, 1},
                          Case{"English again", &BurnDlg::BurnDlg::SlotSetEnglish, 0}}) {
        SCOPED_TRACE(c.what);
        TestWindow window;
        EXPECT_EQ(mwtest::ExitCodeOf([&] { (window.*c.slot)(); }), 773);
        const QSettings table(appDir.ChipTablePath(), QSettings::IniFormat);
        EXPECT_EQ(table.value(QStringLiteral("ZOQCHIPTYPECONFIG/TRANSLATE")).toInt(), c.stored);
        // The language is stored in the same section as the chip table, so writing it must leave
        // the other keys in place.
        EXPECT_EQ(table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID1")).toInt(), 3) << "the table was lost";
    }
    // The menu actions reach the same handlers.
    TestWindow window;
    EXPECT_EQ(mwtest::ExitCodeOf([&] { window.actionChinese->trigger(); }), 773);
}

TEST_F(BurnDlgTest, ChipChangeStoresTheIdAndRestarts)
{
    struct Case {
        const char* name;
        int stored;
    };
    // The file holds 16 after the first case, so the 3 of the second case is written by the slot:
    // an unknown name stores 3, neither the 16 left there nor the current id 4.
    for (const Case& c : {Case{"WIFI16", 16}, Case{"no such chip", 3}}) {
        SCOPED_TRACE(c.name);
        TestWindow window(4);
        // Assigned after the window is built, because construction reads the stored id into this
        // global. The value 4 differs from both expected results.
        g_currentChipTypeId = 4;
        EXPECT_EQ(mwtest::ExitCodeOf([&] { window.SlotChanceChipVersion(QLatin1String(c.name)); }), 773);
        const QSettings chip(appDir.ChipTypePath(), QSettings::IniFormat);
        EXPECT_EQ(chip.value(QStringLiteral("ChipType/CurrentChipTypeId")).toInt(), c.stored);
    }
}

TEST_F(BurnDlgTest, ChipListDialogIsMadeForEachRequestAndForgottenWhenClosed)
{
    TestWindow window;
    window.SlotShowChangeChip();
    QPointer<BurnDlg::ChangeChip> dialog = window.changeChipDlg;
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), &window);

    // Another chip chosen in the dialog reaches the chip change.
    dialog->ChipCombo()->setCurrentText(QStringLiteral("wifi16"));
    EXPECT_EQ(mwtest::ExitCodeOf([&] { dialog->SlotOKClick(); }), 773);
    // Deferred deletions wait for an event loop to handle them. Delivering them here lets the
    // closed dialog really go, which clears the pointer in the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.changeChipDlg.isNull()) << "the closed dialog is still referenced";
    const QSettings chip(appDir.ChipTypePath(), QSettings::IniFormat);
    EXPECT_EQ(chip.value(QStringLiteral("ChipType/CurrentChipTypeId")).toInt(), 16);

    window.SlotShowChangeChip();
    EXPECT_FALSE(window.changeChipDlg.isNull());
    EXPECT_NE(window.changeChipDlg, dialog);
}

TEST_F(BurnDlgTest, AboutIsShownFromTheWindowsOwnWindow)
{
    TestWindow window;
    QPointer<BurnDlg::AboutWindow> about = window.aboutWindow;
    window.SlotShowAbout();
    EXPECT_TRUE(about->isVisible());
    // Without a parent the About window is not deleted by Qt along with the main window's
    // children.
    EXPECT_EQ(about->parentWidget(), nullptr);
    about->close();
    window.SlotShowAbout();
    EXPECT_EQ(window.aboutWindow, about);

    // A window that gave its About window away gets a new one on request.
    delete window.aboutWindow.data();
    // Deleting the object clears the guarded pointer in the window, and the slot then builds a new
    // one instead of showing the old.
    window.SlotShowAbout();
    EXPECT_FALSE(window.aboutWindow.isNull());
    EXPECT_TRUE(window.aboutWindow->isVisible());
    window.aboutWindow->close();
}

TEST_F(BurnDlgTest, CloseWritesToolExitedToTheBurnRecord)
{
    TestWindow window;
    window.show();
    // The result is true when the close event was accepted, so this also shows that the window
    // does not hold the close back.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(appDir.BurnRecordText().contains(QStringLiteral("Tool exited.")));
}

TEST_F(BurnDlgTest, DestructionDeletesEveryControllerOnce)
{
    struct Case {
        const char* what;
        int second;  // 0 none, 1 the main one, 2 another one
        bool activeIsSecond;
        int expectedDeleted;
    };
    // When the second pointer aliases the main one there is a single object, so the count must be
    // 1 and not 2. With two objects both must go, whichever of them burnCtrl points to.
    for (const Case& c : {Case{"main only", 0, false, 1}, Case{"second aliases main", 1, false, 1},
                          Case{"two controllers, main active", 2, false, 2},
                          Case{"two controllers, second active", 2, true, 2}}) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so the counter is cleared again for each case.
        RecordingCtrl::destroyed = 0;
        auto window = std::make_unique<TestWindow>();
        if (c.second == 1) {
            window->secondBurnCtrl = window->mainBurnCtrl;
        } else if (c.second == 2) {
            // Built directly and not through the factory; from here on the window owns it.
            window->secondBurnCtrl = new RecordingCtrl(100);
        }
        if (c.activeIsSecond) {
            window->burnCtrl = window->secondBurnCtrl;
        }
        // Opens the settings dialog first, so the window is destroyed while it still has one.
        window->SlotShowMenuSettings();
        window.reset();
        EXPECT_EQ(RecordingCtrl::destroyed, c.expectedDeleted);
    }
}

TEST_F(BurnDlgTest, HeldMemoryImageIsReleased)
{
    auto window = std::make_unique<TestWindow>();
    window->memoryImage.length = 64;
    // The block comes from calloc, whose counterpart is free, and has 80 bytes, 16 more than the
    // length says. The window takes it over and releases it on destruction.
    window->memoryImage.data = static_cast<uint8_t*>(std::calloc(64 + 16, 1));
    window.reset();  // ASan reports the bytes when they are not freed
    SUCCEED();
}

}  // namespace
