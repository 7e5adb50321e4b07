// The Wi-Fi window's board tools against a recording controller: what each tool asks of the controller,
// and the boxes it shows instead when the controller is busy or not connected.
#include "tools_fixtures.h"

#include "foundation/chiptype.h"
#include "platform/appdir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

using toolstest::ToolsCreators;
using toolstest::ToolsCtrl;
using toolstest::ToolsWindow;
using wifitest::Prompts;
using wifitest::WifiAppDir;

const QString kBusyBox = QStringLiteral("error|Embervox is busy. Please wait until it is idle.");
const QString kNotOpenBox = QStringLiteral("error|COM not open.");

// Built in declaration order: the creators must be in the factory before the window asks for its
// controller, and ctrl is bound to that controller last.
class WindowTools : public ::testing::Test {
protected:
    WifiAppDir app{3};
    Prompts prompts;
    ToolsCreators creators;
    ToolsWindow window{3};
    ToolsCtrl& ctrl = *window.Ctrl();

    QPushButton* Button(const char* name) { return window.Child<QPushButton>(name); }
    // Setters and port calls are logged in the same list, so the four tool requests are picked out
    // by prefix, arguments included.
    QStringList ToolCalls() const
    {
        QStringList tools;
        for (const QString& call : ctrl.calls) {
            if (call.startsWith(QLatin1String("ReadFlashToFile")) || call.startsWith(QLatin1String("ReadEfuse")) ||
                call.startsWith(QLatin1String("SendEraseAll")) || call.startsWith(QLatin1String("ResetDevice"))) {
                tools << call;
            }
        }
        return tools;
    }
};

TEST_F(WindowTools, ExportAndReadEfuseRefuseWhileBusyOrNotConnected)
{
    for (const char* button : {"btnExport", "btnReadEfuse"}) {
        prompts.messages.clear();
        // Busy and connected, so that the box can only come from the busy check; the second click,
        // idle and not connected, reaches the other one.
        ctrl.SetBusy(true);
        ctrl.SetStarted(true);
        Button(button)->click();
        ctrl.SetBusy(false);
        ctrl.SetStarted(false);
        Button(button)->click();
        EXPECT_EQ(prompts.Boxes(), QStringList({kBusyBox, kNotOpenBox})) << button;
        EXPECT_EQ(prompts.messages.at(1).buttons, QStringList{QStringLiteral("yes")});
    }
    EXPECT_TRUE(ToolCalls().isEmpty());
}

TEST_F(WindowTools, ExportReadsTheTypedRangeIntoTheTarget)
{
    ctrl.SetStarted(true);
    const QString target = app.path() + QStringLiteral("/out.bin");
    prompts.fileAnswers = QStringList{target};
    Button("btnSelectTarget")->click();
    EXPECT_EQ(window.Child<QLineEdit>("lineEditSelectTarget")->text(), target);
    // The address is typed in hex and the size in decimal, and both reach the controller as 4096;
    // the emptied fields of the second export read as 0.
    window.Child<QLineEdit>("lineEditAddr")->setText(QStringLiteral("0x1000"));
    window.Child<QLineEdit>("lineEditSize")->setText(QStringLiteral("4096"));
    Button("btnExport")->click();
    window.Child<QLineEdit>("lineEditAddr")->clear();
    window.Child<QLineEdit>("lineEditSize")->clear();
    Button("btnExport")->click();
    EXPECT_EQ(ToolCalls(), QStringList({QStringLiteral("ReadFlashToFile [%1] 4096 4096").arg(target),
                                        QStringLiteral("ReadFlashToFile [%1] 0 0").arg(target)}));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(WindowTools, SyncAddressCopiesTheSelectedRowsRange)
{
    window.SetRows({wifitest::Image(QStringLiteral("a.bin"), QStringLiteral("a.bin"), 100, 1, QStringLiteral("0x0")),
                    wifitest::Image(QStringLiteral("b.bin"), QStringLiteral("b.bin"), 4096, 1, QStringLiteral("0x20000"))});
    auto* table = window.Child<QTableView>("tableView");
    // Row 1 is b.bin. Its address text is copied as it stands, 0x20000, and its size as the
    // decimal 4096.
    table->setCurrentIndex(window.Model()->index(1, 1));
    window.SlotSyncAddress();
    EXPECT_EQ(window.Child<QLineEdit>("lineEditAddr")->text(), QStringLiteral("0x20000"));
    EXPECT_EQ(window.Child<QLineEdit>("lineEditSize")->text(), QStringLiteral("4096"));
}

TEST_F(WindowTools, EfuseListKeepsCompleteEntriesAndReadsTheChosenField)
{
    // Entry 3 has no width and is dropped, so the box holds chip_id, mac and flags, and flags
    // moves up to index 2 although its number is 4.
    const QString list = app.File(QStringLiteral("efuse.ini"),
                                  "[EFUSE_CONFIG]\n"
                                  "efuse_name1=chip_id\nefuse_start_bit1=0x10\nefuse_bit_width1=32\n"
                                  "efuse_name2=mac\nefuse_start_bit2=64\nefuse_bit_width2=48\n"
                                  "efuse_name3=broken\nefuse_start_bit3=7\n"
                                  "efuse_name4=flags\nefuse_start_bit4=0x200\nefuse_bit_width4=8\n");
    prompts.filesAnswers = {QStringList{list}};
    Button("btnImportEfuse")->click();
    auto* names = window.Child<QComboBox>("comBoxEfuse");
    ASSERT_EQ(names->count(), 3);
    EXPECT_EQ(names->itemText(2), QStringLiteral("flags"));
    EXPECT_EQ(names->currentIndex(), 0);
    EXPECT_EQ(prompts.fileCaptions, QStringList{QStringLiteral("Select File")});

    ctrl.SetStarted(true);
    // The index in the box chooses start and width: flags gives 0x200 and 8, noted as "512 8", and
    // chip_id gives 0x10 and 32, noted as "16 32".
    names->setCurrentIndex(2);
    Button("btnReadEfuse")->click();
    names->setCurrentIndex(0);
    Button("btnReadEfuse")->click();

    // A second list replaces the first entirely; a list without complete entries is refused and keeps
    // the list imported before.
    const QString none = app.File(QStringLiteral("none.ini"), "[EFUSE_CONFIG]\nefuse_name1=x\n");
    // Two answers for two imports: the complete list first, then the one holding a name alone. The
    // third import finds none left, which acts as a cancelled dialog.
    prompts.filesAnswers = {QStringList{app.File(QStringLiteral("one.ini"),
                                                 "[EFUSE_CONFIG]\nefuse_name5=only\nefuse_start_bit5=3\n"
                                                 "efuse_bit_width5=1\n")},
                            QStringList{none}};
    Button("btnImportEfuse")->click();
    EXPECT_EQ(names->count(), 1);
    // The map must shrink with the box; a leftover from the first list would be read under a wrong
    // index.
    EXPECT_EQ(window.efuseStartBits.size(), 1);
    Button("btnReadEfuse")->click();
    Button("btnImportEfuse")->click();
    EXPECT_EQ(names->count(), 1);
    EXPECT_EQ(names->currentText(), QStringLiteral("only"));
    EXPECT_EQ(window.efuseBitWidths.size(), 1);
    Button("btnReadEfuse")->click();
    // A cancelled dialog keeps the list as it is.
    Button("btnImportEfuse")->click();
    ctrl.Drain();  // the reads are asked of the worker

    EXPECT_EQ(ToolCalls(), QStringList({QStringLiteral("ReadEfuse 512 8"), QStringLiteral("ReadEfuse 16 32"),
                                        QStringLiteral("ReadEfuse 3 1"), QStringLiteral("ReadEfuse 3 1")}));
    // Only the list without complete entries was worth a word.
    ASSERT_EQ(prompts.messages.size(), 1) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(prompts.messages.first().text.startsWith(none + QStringLiteral(" is no eFuse list")));
}

// What a user may pick by mistake: an image, the window's saved settings, an empty file. Each is refused
// with a word naming the file and what an eFuse list holds, and the list imported before stays.
TEST_F(WindowTools, ImportingAFileThatIsNoEfuseListSaysSo)
{
    // In names.ini each of the three keys is present, but under the numbers 1, 2 and 3, so no
    // number has them all.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"app.bin", QByteArray::fromHex("7f454c4602010100000000000000000002003e00ffee0000")},
        {"Embervox_config.ini", "[setting_config]\nCOM=COM7\nBAUD=115200\n[file_config]\nFILE_NUM=1\n"},
        {"empty.txt", QByteArray()},
        {"names.ini", "[EFUSE_CONFIG]\nefuse_name1=chip_id\nefuse_start_bit2=0\nefuse_bit_width3=32\n"},
    };
    // A good list goes in first, so that the loop can show each refusal leaving it in place: one
    // entry, start 0, width 32.
    prompts.filesAnswers = {QStringList{app.File(QStringLiteral("good.ini"),
                                                 "[EFUSE_CONFIG]\nefuse_name1=chip_id\nefuse_start_bit1=0\n"
                                                 "efuse_bit_width1=32\n")}};
    Button("btnImportEfuse")->click();
    ASSERT_EQ(window.Child<QComboBox>("comBoxEfuse")->count(), 1);
    for (const auto& c : cases) {
        const QString path = app.File(QString::fromLatin1(c.name), c.content);
        prompts.messages.clear();
        prompts.filesAnswers = {QStringList{path}};
        Button("btnImportEfuse")->click();
        ASSERT_EQ(prompts.messages.size(), 1) << c.name;
        EXPECT_EQ(prompts.messages.first().title, QStringLiteral("Embervox")) << c.name;
        EXPECT_EQ(prompts.messages.first().text,
                  path + QStringLiteral(" is no eFuse list: it has no complete entry (efuse_name, efuse_start_bit and "
                                        "efuse_bit_width with the same number) in the group EFUSE_CONFIG."))
            << c.name;
        ASSERT_EQ(window.Child<QComboBox>("comBoxEfuse")->count(), 1) << c.name;
        EXPECT_EQ(window.Child<QComboBox>("comBoxEfuse")->currentText(), QStringLiteral("chip_id")) << c.name;
        EXPECT_EQ(window.efuseStartBits, (QMap<int, uint>{{0, 0}})) << c.name;
        EXPECT_EQ(window.efuseBitWidths, (QMap<int, uint>{{0, 32}})) << c.name;
    }
}

TEST_F(WindowTools, BusyEraseModeChangePromptsOnceAndRestoresTheIndex)
{
    auto* modes = window.Child<QComboBox>("comBoxEarseMode");
    ASSERT_EQ(modes->count(), 3);
    ctrl.SetBusy(true);
    // The window puts the index back itself, which is again a change of the index; a single box
    // shows that this does not prompt a second time.
    modes->setCurrentIndex(2);
    EXPECT_EQ(prompts.Boxes(), QStringList{kBusyBox});
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_EQ(window.eraseModeIndex, 0);
    EXPECT_FALSE(ctrl.calls.contains(QStringLiteral("SetEraseMode 2")));

    ctrl.SetBusy(false);
    modes->setCurrentIndex(2);
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(window.eraseModeIndex, 2);
    EXPECT_TRUE(ctrl.calls.contains(QStringLiteral("SetEraseMode 2")));
}

TEST_F(WindowTools, EraseAllIsSilentWhileBusy)
{
    ctrl.SetBusy(true);
    Button("btnEraseAll")->click();
    // Erase all goes through the worker, so an empty log means something only once the worker has
    // caught up.
    ctrl.Drain();
    EXPECT_TRUE(ToolCalls().isEmpty());
    EXPECT_FALSE(window.LogText().contains(QStringLiteral("Erase all begin!")));
    ctrl.SetBusy(false);
    Button("btnEraseAll")->click();
    ctrl.Drain();  // the worker sends the erase; the line comes with its answer
    EXPECT_EQ(ToolCalls(), QStringList{QStringLiteral("SendEraseAll")});
    EXPECT_TRUE(window.LogText().endsWith(QStringLiteral("Erase all begin!")));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(WindowTools, ResetIsSentOnlyWhenIdleButTheAtResetIsEnabledAlways)
{
    ctrl.SetBusy(true);
    Button("btnReset")->click();
    ctrl.Drain();  // the worker decides, and enables the AT reset there
    EXPECT_TRUE(ToolCalls().isEmpty());
    EXPECT_FALSE(ctrl.AtResetEnabled());  // chip type 3 of this table has no AT reset command

    // Gives chip type 3 a reset command, AT+RST at 9600 baud. Writing the file is not enough; the
    // table in use changes with LoadChipTypeTable().
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                  "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=1\n"
                  "CONFIG_ID1=3\nCHIP_NAME1=wifi3\nBAUND_RATE1=115200\nAT_RESET1=AT+RST\nAT_RESET_BAUD1=9600\n");
    LoadChipTypeTable();
    Button("btnReset")->click();
    ctrl.Drain();
    // Still busy at this point: the AT reset is enabled, yet no ResetDevice is sent until the
    // controller is idle.
    EXPECT_TRUE(ctrl.AtResetEnabled());
    EXPECT_TRUE(ToolCalls().isEmpty());
    ctrl.SetBusy(false);
    Button("btnReset")->click();
    ctrl.Drain();
    EXPECT_EQ(ToolCalls(), QStringList{QStringLiteral("ResetDevice")});
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// The window's own check passes while the worker is still at rest, and the worker takes on a run before
// it reaches the click. The worker decides: nothing goes to the board, and the click gets the busy box
// where the tool shows one (erase all and reset stay silent, as while busy).
TEST_F(WindowTools, AClickThatReachesTheWorkerOnceItIsBusyIsRefusedThere)
{
    // Pairs each button with the boxes it may show; btnSendFile is among them since a burn is
    // decided by the worker too.
    const struct {
        const char* button;
        QStringList boxes;
    } cases[] = {
        {"btnSendFile", {kBusyBox}},
        {"btnReadEfuse", {kBusyBox}},
        {"btnEraseAll", {}},
        {"btnReset", {}},
    };
    const QString file = app.File(QStringLiteral("app.bin"), QByteArray(64, 'a'));
    window.SetRows({wifitest::Image(file, QStringLiteral("app.bin"), 64)});
    // Reading an eFuse without a connection would end in the COM box, before the worker is asked.
    ctrl.SetStarted(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ctrl.SetBusy(false);
        // Lets the worker finish what the previous round left before the logs are cleared, so that
        // no late entry lands in this one.
        ctrl.Drain();
        prompts.messages.clear();
        ctrl.calls.clear();
        window.SlotClearPlainText();
        // Shared with the worker's function, so the flag outlives this round even if the worker is
        // still waiting on it.
        auto release = std::make_shared<std::atomic<bool>>(false);
        // Queued ahead of the click's request. While it holds the worker, SetBusy(false) still
        // applies and the window's check lets the click through; then the flag is raised, busy
        // turns true, and the waiting request meets a busy controller.
        ctrl.TellWorker([this, release] {
            // Held without taking events: the click's request must wait behind this one.
            const QDeadlineTimer bound(10000);
            while (!release->load() && !bound.hasExpired()) {
                QThread::msleep(1);
            }
            ctrl.SetBusy(true);  // a run the worker began before it took the click
        });
        Button(c.button)->click();
        *release = true;
        // By the time this returns, the held function and the click's request have both run, so
        // the checks see the worker's decision.
        ctrl.Drain();
        EXPECT_TRUE(ToolCalls().isEmpty()) << ToolCalls().join(QLatin1Char(',')).toStdString();
        // ToolCalls() does not list burns, so btnSendFile needs this check of its own.
        EXPECT_FALSE(ctrl.calls.contains(QStringLiteral("StartNextFile")));
        EXPECT_EQ(prompts.Boxes(), c.boxes) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(window.LogText().contains(QStringLiteral("Erase all begin!")));
    }
}

// Adds a complete setup for a comparison: a chosen port, an existing file and one row for it. The
// refusal and failure tests each spoil one part of it.
class CompareAll : public WindowTools {
protected:
    void SetUp() override
    {
        // The port has to exist before the list is refreshed, and be in the list before COM5 can
        // be chosen.
        app.AddComPort(5);
        window.RefreshComList();
        window.Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM5"));
        file = app.File(QStringLiteral("app.bin"), QByteArray(64, 'a'));
        window.Child<QLineEdit>("lineEditSeleteFile")->setText(file);
        window.SetRows({wifitest::Image(file, QStringLiteral("app.bin"), 64)});
    }
    QString file;
};

TEST_F(CompareAll, RefusesWhileConnectedAndWithoutTheFile)
{
    // The file is fine here, so the first box is due to the connection alone; the second click is
    // disconnected and points to a path that does not exist.
    ctrl.SetStarted(true);
    Button("btnCompareAll")->click();
    ctrl.SetStarted(false);
    window.Child<QLineEdit>("lineEditSeleteFile")->setText(app.path() + QStringLiteral("/files/gone.bin"));
    Button("btnCompareAll")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral("Embervox|Please disconnect first."),
                                            QStringLiteral("Embervox|No valid flash file.")}));
    EXPECT_EQ(prompts.messages.at(0).parent, nullptr);
    EXPECT_FALSE(ctrl.UploadMode());
    // Joined to one string because the logged call carries its port number: a search for the bare
    // name among the entries would find nothing.
    EXPECT_FALSE(ctrl.calls.join(QLatin1Char(',')).contains(QLatin1String("OpenComPort")));
    // The folder is made before the file is checked.
    const QFileInfo folder(ctrl.UploadDir());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.absolutePath(), QDir(app.path() + QStringLiteral("/temp")).absolutePath());
    // Four digits and five groups of two, joined by dashes; the pattern is anchored so that
    // nothing else may stand in the name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$"))
                    .match(folder.fileName())
                    .hasMatch());
}

TEST_F(CompareAll, SaysSoWhenTheFolderCannotBeMade)
{
    // A plain file named temp stands in the way, so the folder below it cannot be created whatever
    // the user's rights are.
    app.writeFile(QStringLiteral("temp"), "a file where the folder belongs");
    Button("btnCompareAll")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Embervox|Temp folder creation failed.")});
    EXPECT_FALSE(ctrl.UploadMode());
}

TEST_F(CompareAll, ConnectsForABurnWithReadBackAndLeavesTheCheckBoxes)
{
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    Button("btnCompareAll")->click();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
    // The comparison sets these flags on the controller alone. The check boxes stay unticked, so
    // the user's own choice is still there for the next connect.
    EXPECT_TRUE(ctrl.UploadMode());
    EXPECT_TRUE(ctrl.AutoBurn());
    EXPECT_TRUE(ctrl.AutoDisconnect());
    EXPECT_FALSE(window.Child<QCheckBox>("checkBoxAutoBurn")->isChecked());
    EXPECT_FALSE(window.Child<QCheckBox>("checkBoxAutoDisconnect")->isChecked());
    const QString calls = ctrl.calls.join(QLatin1Char(','));
    // A joined search with commas pins the neighbours as well: port type, then parameters, then
    // the opening, with no call between.
    EXPECT_TRUE(calls.contains(QLatin1String("SetPortType 0,SetComParams 115200 8 0 0 0,OpenComPort 5"))) << calls.toStdString();
    EXPECT_EQ(wifitest::MessageIds(messages), QList<long>({1303, 1302}));
    EXPECT_EQ(Button("btnConnect")->text(), QStringLiteral("Disconnect"));
}

TEST_F(CompareAll, APortThatDoesNotOpenLeavesNoComparisonBehind)
{
    // Makes the port refuse to open, so that whatever the comparison switched on must be undone
    // again.
    ctrl.openResult = false;
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);
    Button("btnCompareAll")->click();
    EXPECT_TRUE(messages.isEmpty());
    // A later plain connect burns as the check boxes say, without reading back.
    EXPECT_FALSE(ctrl.UploadMode());
    EXPECT_FALSE(ctrl.AutoBurn());
    EXPECT_FALSE(ctrl.AutoDisconnect());
    EXPECT_EQ(Button("btnConnect")->text(), QStringLiteral("Connect"));
}

}  // namespace
