// Building the window: form and object names, menus, the two controllers, the chip-type rules and
// the switches of the chip's settings file; the burn interval, the menus' enabled state, the address
// validator, the window-state geometry and a locked table.
#include "wifi_fixtures.h"

#include "foundation/chiptype.h"
#include "mainwindow/comboboxcom.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

namespace {

using wifitest::Prompts;
using wifitest::RecordingCreators;
using wifitest::WifiAppDir;
using wifitest::Window;

// One text per entry, in menu order. An entry that opens a submenu is listed by that submenu's
// title. A separator has no text and would add an empty string, so comparing with an expected list
// also fixes the order, the number of entries and the absence of separators.
QStringList ActionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->menu() != nullptr ? action->menu()->title() : action->text());
    }
    return texts;
}

TEST(WifiWindowConstruction, FormCarriesTheNamesTextsAndMenus)
{
    // The tests here keep this order: app folder, creators, then the window. The window asks the
    // creators for its controllers while it is being built, and as the last one declared it is
    // destroyed first, while the others still exist.
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);

    EXPECT_EQ(window.objectName(), QStringLiteral("WifiBurnDlg"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("MainWindow"));
    // Texts are compared exactly, so the trailing blank in "Select file " is part of the
    // expectation.
    const QList<QPair<const char*, const char*>> buttons = {
        {"btnSelectFile", "Select file "}, {"btnSelectTarget", "Select target"}, {"btnCom", "COM:"},
        {"btnConnect", "Connect"},         {"btnExport", "Export"},              {"btnMultipleBurn", "Multiple burn"},
        {"btnEraseAll", "Erase all"},      {"btnReset", "Reset"},                {"btnCompareAll", "Compare all"},
        {"btnReadEfuse", "Read efuse"},    {"btnSendFile", "Send file"},         {"btnImportEfuse", "Import efuse"}};
    for (const auto& b : buttons) {
        QPushButton* button = window.Child<QPushButton>(b.first);
        // ASSERT rather than EXPECT: the next line dereferences the button, so a null pointer has
        // to end the test here.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(b.second)) << b.first;
    }
    for (const char* name : {"lineEditSeleteFile", "lineEditAddr", "lineEditSize", "lineEditSelectTarget"}) {
        window.Child<QLineEdit>(name);
    }
    EXPECT_EQ(window.Child<QLabel>("labelAddr")->text(), QStringLiteral("addr:"));
    EXPECT_EQ(window.Child<QLabel>("labelSize")->text(), QStringLiteral("size:"));
    EXPECT_TRUE(window.Child<QLabel>("verson")->text().isEmpty());
    EXPECT_EQ(window.Child<QCheckBox>("checkBoxAutoBurn")->text(), QStringLiteral("Auto burn"));
    EXPECT_EQ(window.Child<QCheckBox>("checkBoxAutoDisconnect")->text(), QStringLiteral("Auto disconnect"));
    EXPECT_FALSE(window.Child<QCheckBox>("checkBoxAutoDisconnect")->isChecked());
    window.Child<BurnDlg::ComboBoxCom>("comboBoxCom");
    window.Child<QComboBox>("comBoxEfuse");
    EXPECT_EQ(window.Child<QLineEdit>("lineEditSeleteFile")->focusPolicy(), Qt::NoFocus);

    auto* log = window.Child<QTextEdit>("textEditReceive");
    EXPECT_TRUE(log->isReadOnly());
    // With this limit Qt drops the oldest paragraphs from the top once the log grows past 1000.
    EXPECT_EQ(log->document()->maximumBlockCount(), 1000);
    auto* progress = window.Child<QProgressBar>("progressBarReceive");
    EXPECT_EQ(progress->minimum(), 0);
    // The bar runs to 0x7FFF, not to 100: half of a burn stands at about 16383.
    EXPECT_EQ(progress->maximum(), 32767);
    EXPECT_EQ(progress->value(), 0);

    QStringList bar;
    for (const QAction* a : window.menuBar()->actions()) {
        bar << a->text();
    }
    EXPECT_EQ(bar, (QStringList{"Setting", "Option", "Help"}));
    EXPECT_EQ(ActionTexts(window.Child<QMenu>("menuSetting")),
              (QStringList{"Settings", "Burn Interval(MS)", "Import Config", "Save Config", "Language"}));
    EXPECT_EQ(ActionTexts(window.Child<QMenu>("menuOption")), QStringList{"Change chip"});
    EXPECT_EQ(ActionTexts(window.Child<QMenu>("menuHelp")), QStringList{"About"});
    EXPECT_EQ(ActionTexts(window.tableMenu), (QStringList{"Sync address...", "Create new file", "Save spilt file"}));
    QStringList intervals;
    for (int i = 0; i < window.comboBurnInterval->count(); ++i) {
        intervals << window.comboBurnInterval->itemText(i);
    }
    EXPECT_EQ(intervals, (QStringList{"2", "10"}));
    EXPECT_EQ(window.comboBurnInterval->currentText(), QStringLiteral("10"));
    EXPECT_EQ(window.settingDlgMode, 0);

    auto* table = window.Child<QTableView>("tableView");
    // The view sits directly on the window's model, with no proxy between them. Tests below rely
    // on this when they pass indexes of Model() to the view.
    EXPECT_EQ(table->model(), window.Model());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->dragDropMode(), QAbstractItemView::InternalMove);
    // These widths and the minimum height are the normal geometry, which the maximising test
    // expects to get back.
    EXPECT_EQ(table->columnWidth(0), 20);
    EXPECT_EQ(table->columnWidth(1), 100);
    EXPECT_EQ(table->columnWidth(2), 200);
    // Sections count from 0, so this is the tenth column. Fixed means the user cannot drag its
    // width.
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(9), QHeaderView::Fixed);
    EXPECT_EQ(table->minimumHeight(), 192);
}

// Builds a fresh window for each chip type and reads its state straight after construction, with
// no click or refresh in between.
TEST(WifiWindowConstruction, ChipTypesDecideTransportAndButtons)
{
    struct Case {
        int chip;
        bool transportButtonEnabled;
        QString transportCaption;
        int transportKind;
        bool multipleBurnEnabled;
    };
    // Of these four, only 4 leaves the transport button enabled. 31 is held on TCP, with kind 1
    // and no multiple burn; the other three start with "COM:" and kind 0.
    for (const Case& c : {Case{3, false, "COM:", 0, true}, Case{4, true, "COM:", 0, true},
                          Case{16, false, "COM:", 0, true}, Case{31, false, "TCP", 1, false}}) {
        SCOPED_TRACE(c.chip);
        WifiAppDir appDir{c.chip};
        // Added before the window is built, because COM3 is expected in the port box as soon as
        // the constructor returns.
        appDir.AddComPort(3);
        RecordingCreators creators;
        Window window(c.chip);

        // The whole list is compared, so an extra request or the reverse order fails as well.
        EXPECT_EQ(creators.requested, (QList<int>{c.chip, 100})) << "main, then the USB DFU controller";
        EXPECT_EQ(window.mainBurnCtrl, creators.main);
        // Both pointers start on the one main controller, which in turn points back to the window.
        EXPECT_EQ(window.burnCtrl, creators.main);
        EXPECT_EQ(window.secondBurnCtrl, nullptr) << "no USB DFU controller in this build";
        EXPECT_EQ(creators.main->GetBurnDlg(), &window);
        EXPECT_NE(creators.main->GetWorker(), nullptr);

        auto* transport = window.Child<QPushButton>("btnCom");
        EXPECT_EQ(transport->isEnabled(), c.transportButtonEnabled);
        EXPECT_EQ(transport->text(), c.transportCaption);
        EXPECT_EQ(window.transportKind, c.transportKind);
        EXPECT_EQ(window.Child<QPushButton>("btnMultipleBurn")->isEnabled(), c.multipleBurnEnabled);
        auto* ports = window.Child<QComboBox>("comboBoxCom");
        EXPECT_TRUE(ports->isEditable());
        // For chip 31 the box holds an address and port even though COM3 exists in the app folder.
        EXPECT_EQ(ports->currentText(), c.chip == 31 ? QStringLiteral("0.0.0.0:10001") : QStringLiteral("COM3"));
        EXPECT_EQ(window.Child<QComboBox>("comBoxEarseMode")->count(), 3);
        // The window is not shown in this test, so isVisible() would be false for every widget.
        // isHidden() tells whether this widget itself was hidden.
        EXPECT_TRUE(window.Child<QPushButton>("btnCompareAll")->isHidden());
        EXPECT_FALSE(window.Child<QComboBox>("comBoxEarseMode")->isHidden());
    }
}

TEST(WifiWindowConstruction, SettingsFileSwitches)
{
    struct Case {
        const char* settings;
        int chip;
        int eraseModes;
        bool eraseHidden;
        bool compareHidden;
        bool locked;
    };
    // Each case sets one switch; the other columns keep their defaults of three erase modes, erase
    // box shown, compare button hidden and table unlocked. The fourth erase mode needs both
    // MAINTENANCE_ENABLE=1 and chip 16: the same text with chip 3 leaves three. isErase=0 hides
    // the erase box but its three entries stay in it.
    const Case cases[] = {
        {"[maintenance]\nMAINTENANCE_ENABLE=1\n", 16, 4, false, true, false},
        {"[maintenance]\nMAINTENANCE_ENABLE=1\n", 3, 3, false, true, false},
        {"[maintenance]\nMAINTENANCE_ENABLE=0\n", 16, 3, false, true, false},
        {"[erase_config]\nisErase=0\n", 3, 3, true, true, false},
        {"[erase_config]\nisErase=1\n", 3, 3, false, true, false},
        {"[upload_config]\nSHOW_COMPARE_ALL=true\n", 3, 3, false, false, false},
        {"[upload_config]\nSHOW_COMPARE_ALL=false\n", 3, 3, false, true, false},
        {"[editable_checkbox]\nEDITABLE=false\n", 3, 3, false, true, true},
        {"[editable_checkbox]\nEDITABLE=true\n", 3, 3, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        WifiAppDir appDir{c.chip, c.settings};
        RecordingCreators creators;
        Window window(c.chip);
        EXPECT_EQ(window.Child<QComboBox>("comBoxEarseMode")->count(), c.eraseModes);
        EXPECT_EQ(window.Child<QComboBox>("comBoxEarseMode")->isHidden(), c.eraseHidden);
        EXPECT_EQ(window.Child<QPushButton>("btnCompareAll")->isHidden(), c.compareHidden);
        auto* table = window.Child<QTableView>("tableView");
        // The lock shows on the parts that take input: the cell area, the two headers and the file
        // name field.
        EXPECT_EQ(table->viewport()->isEnabled(), !c.locked);
        EXPECT_EQ(table->horizontalHeader()->sectionsClickable(), !c.locked);
        EXPECT_EQ(table->verticalHeader()->sectionsClickable(), !c.locked);
        EXPECT_EQ(window.Child<QLineEdit>("lineEditSeleteFile")->isEnabled(), !c.locked);
    }
}

TEST(WifiWindowConstruction, ALockedTableIgnoresMouseKeysAndTheEraseWheel)
{
    WifiAppDir appDir{3, "[editable_checkbox]\nEDITABLE=false\n"};
    RecordingCreators creators;
    Prompts prompts;
    Window window(3);
    // Row 1 starts unchecked, so toggling it would turn the checks from {true, false} into {true,
    // true}.
    window.SetRows({wifitest::Image("/a.bin", QString(), 10), wifitest::Image("/b.bin", QString(), 20)}, {true, false});
    window.show();
    auto* table = window.Child<QTableView>("tableView");
    auto* erase = window.Child<QComboBox>("comBoxEarseMode");
    // Lets the shown window finish its layout; the cell rectangle taken next depends on it.
    QCoreApplication::processEvents();

    // The events the filter must swallow, sent straight to the watched objects.
    const QRect cell = table->visualRect(window.Model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // Keys go to the table itself, not to its viewport. In a Qt item view Space can toggle the
    // check box of the current item.
    QTest::keyClick(table, Qt::Key_Space);
    // A delta of -120 is one notch down, which would move an unlocked combo box from index 0 to 1.
    // A notch up would prove nothing, since index 0 has no entry before it.
    QWheelEvent wheel(QPointF(5, 5), erase->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(erase, &wheel);

    EXPECT_EQ(window.Checks(), (QVector<bool>{true, false}));
    EXPECT_EQ(erase->currentIndex(), 0);
    EXPECT_TRUE(prompts.messages.isEmpty());
    // A right press still reaches the table, for the context menu.
    QMouseEvent right(QEvent::MouseButtonPress, cell.center(), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // The filter is called directly for its return value: false means the event is passed on to
    // the table, true would mean it was swallowed.
    EXPECT_FALSE(window.eventFilter(table->viewport(), &right));
}

TEST(WifiWindowConstruction, BurnIntervalIsCheckedAndAppliedWhenIdle)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Prompts prompts;
    Window window(3);
    const QString outOfRange =
        QStringLiteral("error|Burn Interval is out of range.The maximum value is 30 and the minimum value is 1.");
    struct Case {
        const char* text;
        bool busy;
        QString box;  // empty: applied
        int interval;
    };
    // Read from the controller instead of written as a number, so the test does not depend on the
    // controller's default.
    const int initial = creators.main->ConnectInterval();
    // 0 and 31 lie just outside the range 1 to 30 and "x" is no number; all three give the same
    // message. The busy case uses the valid 30, so only the busy state can refuse it. The last two
    // are the accepted ends of the range.
    for (const Case& c : {Case{"0", false, outOfRange, initial}, Case{"31", false, outOfRange, initial},
                          Case{"x", false, outOfRange, initial},
                          Case{"30", true, "error|Embervox is busy. Please wait until it is idle.", initial},
                          Case{"1", false, QString(), 1}, Case{"30", false, QString(), 30}}) {
        SCOPED_TRACE(c.text);
        // The messages add up over the rounds; without this a later case would also see the boxes
        // of earlier ones.
        prompts.messages.clear();
        creators.main->SetBusy(c.busy);
        window.comboBurnInterval->setEditText(QString::fromLatin1(c.text));
        // Called by hand because setEditText() does not count as finished editing and raises no
        // such signal.
        window.SlotBurnIntervalEditingFinished();
        EXPECT_EQ(prompts.Boxes(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_EQ(window.comboBurnInterval->currentText(), QString::fromLatin1(c.text)) << "the typed text stays";
        if (c.box.isEmpty()) {
            EXPECT_EQ(creators.main->ConnectInterval(), c.interval);
        }
    }
}

TEST(WifiWindowConstruction, MenusDisableTheSwitchesWhileTheControllerWorks)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);
    struct Case {
        int state;
        bool enabled;
    };
    // The two disabling states come first, so 0 and 8 also prove that the entries are enabled
    // again, not merely left as they were built.
    for (const Case& c : {Case{9, false}, Case{7, false}, Case{0, true}, Case{8, true}}) {
        SCOPED_TRACE(c.state);
        creators.main->SetState(c.state);
        // Stands in for opening the menu, without a popup on the screen. This one signal has to
        // bring the four actions and the interval box in line with the new state.
        emit window.Child<QMenu>("menuSetting")->aboutToShow();
        for (QAction* a : {window.actionSettings, window.actionEnglish, window.actionChinese, window.actionChangeChip}) {
            EXPECT_EQ(a->isEnabled(), c.enabled) << a->text().toStdString();
        }
        EXPECT_EQ(window.comboBurnInterval->isEnabled(), c.enabled);
        // Import, save and about stay available in each of the four states.
        for (QAction* a : {window.actionImportConfig, window.actionSaveConfig, window.actionAbout}) {
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        }
    }
}

TEST(WifiWindowConstruction, AddressFieldsTakeLowerCaseHexOrDecimal)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);
    for (const char* name : {"lineEditAddr", "lineEditSize"}) {
        const QValidator* validator = window.Child<QLineEdit>(name)->validator();
        ASSERT_NE(validator, nullptr);
        struct Case {
            const char* text;
            QValidator::State state;
        };
        // Invalid means the field refuses the keystroke, Intermediate that the text may stand
        // while typing goes on: "0x" can still become a number. An upper-case F is refused, and so
        // are nine digits in either notation.
        for (const Case& c : {Case{"0x1f00", QValidator::Acceptable}, Case{"4096", QValidator::Acceptable},
                              Case{"0x1F00", QValidator::Invalid}, Case{"123456789", QValidator::Invalid},
                              Case{"0x123456789", QValidator::Invalid}, Case{"0x", QValidator::Intermediate}}) {
            // validate() takes the text and the cursor position by non-const reference, so both
            // need variables of their own.
            QString text = QString::fromLatin1(c.text);
            int pos = 0;
            EXPECT_EQ(validator->validate(text, pos), c.state) << name << " " << c.text;
        }
    }
}

TEST(WifiWindowConstruction, MaximisingWidensNameAndPathColumns)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);
    window.show();
    auto* table = window.Child<QTableView>("tableView");
    window.setWindowState(Qt::WindowMaximized);
    // The column widths are read only after the pending events of the state change have been
    // handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(table->columnWidth(1), 300);
    EXPECT_EQ(table->columnWidth(2), 500);
    EXPECT_EQ(table->minimumHeight(), 400);
    window.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->columnWidth(1), 100);
    EXPECT_EQ(table->columnWidth(2), 200);
    EXPECT_EQ(table->minimumHeight(), 192);
}

TEST(WifiWindowConstruction, TheTableMenuOpensOnlyWithASelectedRow)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);
    window.SetRows({wifitest::Image("/a.bin", QString(), 10)});
    window.show();
    QContextMenuEvent noSelection(QContextMenuEvent::Mouse, QPoint(5, 5));
    // Sent to the window, not to the table. sendEvent() returns after the handler has run, so
    // visibility can be checked at once; for the second event this also means the menu has to open
    // without blocking until it is closed.
    QCoreApplication::sendEvent(&window, &noSelection);
    EXPECT_FALSE(window.tableMenu->isVisible());

    auto* table = window.Child<QTableView>("tableView");
    table->selectRow(0);
    // Puts the current cell in the selected row; as the table selects whole rows, row 0 stays
    // selected.
    table->setCurrentIndex(window.Model()->index(0, 1));
    QContextMenuEvent withSelection(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(&window, &withSelection);
    EXPECT_TRUE(window.tableMenu->isVisible());
    window.tableMenu->hide();
}

TEST(WifiWindowConstruction, TheStartTimerGoesAfterItsFirstTimeout)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Window window(3);
    // A QPointer turns null when its object is destroyed, so the wait below sees the timer's
    // deletion and not just its stop.
    QPointer<QTimer> timer = window.configTimer;
    // Without this check a window that never made a timer would pass the wait immediately.
    ASSERT_FALSE(timer.isNull());
    EXPECT_TRUE(testsupport::WaitFor([&] { return timer.isNull(); }, 3000));
    EXPECT_TRUE(window.configTimer.isNull());
}

}  // namespace
