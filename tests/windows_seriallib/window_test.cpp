// The serial library window offscreen with a recording controller: the images a start hands over and
// their order, Start and Stop, the busy refusals, the controller's answers, read-back input and erase
// all, the settings dialog and the multi-station opening.
#include "z9window_fixtures.h"

#include "engine/messageids.h"
#include "mainwindow/diaglogcomsetting.h"
#include "mainwindow/multiburnopener.h"
#include "multiburn/multiburnregistration.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace z9wintest {
namespace {

// Runs the window against a controller that records its calls and sends no answers of its own; the
// tests emit the controller's signals themselves to play its part. Most clicks lead to two things
// to check: calls made directly on the controller, kept in order in calls, and requests that reach
// its worker later, which have to be waited for. A run lasts from the start click until a finish,
// failure or open-failure signal, so a test must emit one before it can start again. Tests clear
// the recorded calls or boxes when they want to see only what the next step adds.
const QString kBusy = QStringLiteral("error|Embervox is busy. Please wait until it is idle.");

// Gives each test a window for chip 6 with COM7 present and selected, and no start-up question
// pending.
class Z9Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is added before the window is built, so COM7 is already in the list when it is
        // selected below.
        appDir.AddComPort(7);
        window = std::make_unique<Window>(6);
        ctrl = creator.ctrl;
        window->FireConfigTimer();  // nothing saved: retires the start-up question before any wait
        ASSERT_NE(ctrl, nullptr);
        combo()->setCurrentText(QStringLiteral("COM7"));
    }
    // Destroys the window while the controller creator, the prompts and the application folder are
    // all still alive.
    void TearDown() override { window.reset(); }

    QComboBox* combo() const { return window->Child<QComboBox>("comboBoxCom"); }
    QPushButton* button(const char* name) const { return window->Child<QPushButton>(name); }
    QLineEdit* edit(const char* name) const { return window->Child<QLineEdit>(name); }
    // Polls for up to five seconds, since the request is handled after the click has returned. The
    // whole recorded entry must match, arguments included. An entry left from an earlier request
    // also satisfies it, so a repeated request has to be counted instead.
    bool WaitWorker(const QString& call)
    {
        return testsupport::WaitFor([&] { return ctrl->WorkerCalls().contains(call); }, 5000);
    }
    // A package with a loader carrying two hidden images, shown-only images and burnable ones.
    QString RoadPackage()
    {
        const QString package = appDir.path() + QStringLiteral("/files/road.fwpkg");
        appDir.File(QStringLiteral("keep"), "");
        // Eight images, of which the two of type 28 are hidden, so the table has six rows: 0
        // loader, 1 notes, 2 app, 3 app2, 4 cfg, 5 extra. The check is an EXPECT because an ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(WritePackage(appDir.path() + QStringLiteral("/files"), package,
                                 {{QStringLiteral("loader.bin"), 0, 0, Bytes(300, 1)},
                                  {QStringLiteral("pre.bin"), 28, 0, Bytes(100, 2)},
                                  {QStringLiteral("notes.txt"), 1, 0x9000, Bytes(50, 3)},
                                  {QStringLiteral("pre2.bin"), 28, 0, Bytes(120, 4)},
                                  {QStringLiteral("app.bin"), 18, 0x1000, Bytes(500, 5)},
                                  {QStringLiteral("app2.bin"), 18, 0x2000, Bytes(500, 6)},
                                  {QStringLiteral("cfg.bin"), 100, 0x3000, Bytes(64, 7)},
                                  {QStringLiteral("extra.bin"), 20, 0x4000, Bytes(64, 8)}}));
        return package;
    }

    Z9AppDir appDir{6};
    Prompts prompts;
    RecordingCreator creator;
    std::unique_ptr<Window> window;
    // Not owned here; it is taken from the creator once the window has been built.
    RecordingZ9Ctrl* ctrl = nullptr;
};

// Uses isVisibleTo because the window is never shown, and isVisible would then be false for every
// child.
TEST_F(Z9Window, FormFollowsTheChipType)
{
    EXPECT_FALSE(window->Child<QLabel>("verson")->isVisibleTo(window.get()));
    EXPECT_TRUE(button("btnEraseAll")->isVisibleTo(window.get()));
    EXPECT_EQ(combo()->currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->maximum(), 32767);
    Window nine(9);
    EXPECT_FALSE(nine.Child<QPushButton>("btnEraseAll")->isVisibleTo(&nine));
}

// Follows one start from the check boxes to the controller: which rows are left out, where the
// hidden images go, and in which order the controller is called.
TEST_F(Z9Window, StartHandsOverTheBurnableImagesInBurnOrder)
{
    window->LoadBurnFileToTable(RoadPackage());
    // Hidden images are not listed; every row starts checked.
    ASSERT_EQ(window->Model()->rowCount(), 6);
    // Keyed by row number, so the edits below depend on the row order of RoadPackage.
    QMap<int, bool> checks = window->Model()->GetCheckMap();
    checks[3] = false;   // app2.bin
    checks.remove(5);    // extra.bin: no entry counts as unchecked
    window->Model()->SetCheckMap(checks);

    button("btnStartBurn")->click();
    ASSERT_TRUE(WaitWorker(QStringLiteral("StartConnect")));
    ASSERT_EQ(ctrl->fileMaps.size(), 1);
    QStringList names;
    for (const BinFileInfo& info : ctrl->fileMaps.first()) {
        names << info.fileName;
    }
    // Rows 0, 1, 2 and 4 are still checked. notes.txt, of type 1, is dropped, and the two hidden
    // images go ahead of the loader in package order, which makes 3 + 2 = 5 images.
    EXPECT_EQ(names, QStringList({"pre.bin", "pre2.bin", "loader.bin", "app.bin", "cfg.bin"}));
    // The port and the cancel flag are set before the images, the images before the start message.
    const int cancel = ctrl->calls.indexOf(QStringLiteral("SetCancelFlag 0"));
    // The 5 is the number of images handed over. indexOf gives -1 for a missing entry, so asking
    // for an index above cancel also proves that this call was made.
    const int build = ctrl->calls.indexOf(QStringLiteral("BuildBurnCmdList 5 com7"));
    EXPECT_GE(cancel, 0);
    EXPECT_GT(build, cancel);
    EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Stop burn"));
    EXPECT_TRUE(window->LogText().startsWith(QStringLiteral("Parse file..., Please wait..., not click ui")));
}

// Both cases end in the same box, and neither hands the controller a list.
TEST_F(Z9Window, NothingBurnableOrAMissingFileIsNoValidFlashFile)
{
    const QString plain = appDir.File(QStringLiteral("plain.bin"), Bytes(64, 1));
    window->LoadBurnFileToTable(plain);  // one plain image of type 1: shown, never burned
    ASSERT_EQ(window->Model()->rowCount(), 1);
    button("btnStartBurn")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral("Embervox|No valid flash file.")}));
    EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Start burn"));

    window->LoadBurnFileToTable(RoadPackage());
    // The rows stay in the table after the package is gone, so the start itself has to notice the
    // missing file.
    QFile::remove(edit("lineEditSeleteFile")->text());
    button("btnStartBurn")->click();
    EXPECT_EQ(prompts.Boxes().size(), 2);
    EXPECT_EQ(prompts.Boxes().last(), QStringLiteral("Embervox|No valid flash file."));
    EXPECT_TRUE(ctrl->fileMaps.isEmpty());
}

// Stop must not depend on what Start needs. With no port in the list and no row checked, a click
// that ran the start checks first would show a box and never cancel.
TEST_F(Z9Window, StopWorksAfterTheAdapterIsUnpluggedAndRowsUnchecked)
{
    window->LoadBurnFileToTable(RoadPackage());
    button("btnStartBurn")->click();
    ASSERT_TRUE(WaitWorker(QStringLiteral("StartConnect")));
    appDir.RemoveComPort(7);
    window->SlotCbnSetfocusComboCom();
    ASSERT_EQ(combo()->count(), 0);
    window->Model()->SetCheckMap({});
    ctrl->calls.clear();
    button("btnStartBurn")->click();
    // Compares the whole list: the flag is raised before CancelBurn, and nothing else is called.
    EXPECT_EQ(ctrl->calls, QStringList({"SetCancelFlag 1", "CancelBurn"}));
    EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join('\n').toStdString();
    // The button keeps its text until the controller answers.
    EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Stop burn"));
    emit ctrl->SignalBurnFileFailed();
    EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Start burn"));
}

// The run is kept open by sending no answer, and each of the three actions must then be refused
// without changing the table or reaching the worker.
TEST_F(Z9Window, ARunRefusesLoadingImportAndEraseAll)
{
    window->LoadBurnFileToTable(RoadPackage());
    const int rows = window->Model()->rowCount();
    button("btnStartBurn")->click();
    ASSERT_TRUE(WaitWorker(QStringLiteral("StartConnect")));
    // Queued so that an import which was not refused would have a file to take.
    prompts.fileAnswers = QStringList{appDir.File(QStringLiteral("other.bin"), Bytes(8, 1))};
    window->LoadBurnFileToTable(appDir.File(QStringLiteral("other.bin"), Bytes(8, 1)));
    window->SlotImportConfig();
    button("btnEraseAll")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList({kBusy, kBusy, kBusy}));
    EXPECT_EQ(window->Model()->rowCount(), rows);
    EXPECT_FALSE(ctrl->WorkerCalls().contains(QStringLiteral("EraseAll")));

    // The controller's own busy report refuses too, with no run of the window's.
    emit ctrl->SignalBurnFileFinish();
    // The window's own run has just ended, so only the controller's flag can cause this refusal,
    // the fourth box after the three above.
    ctrl->busyFlag = true;
    button("btnEraseAll")->click();
    EXPECT_EQ(prompts.Boxes().size(), 4);
}

// Emits each answer by hand and checks the window right after it, with no waiting in between.
// Every answer ends the run, so the button is clicked again before the next one.
TEST_F(Z9Window, TheControllersAnswersShowInTheWindow)
{
    window->LoadBurnFileToTable(RoadPackage());
    button("btnStartBurn")->click();
    emit ctrl->SignalSetProgressValue(1000);
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 1000);
    emit ctrl->SignalBurnFileFinish();
    // The banner's frame is a line of exactly 54 equals signs above and below the text.
    const QString rule(54, QLatin1Char('='));
    EXPECT_TRUE(window->LogText().endsWith(rule + "\nAll images burnt successfully.\n" + rule + "\n"));
    // Success fills the bar to its maximum, although the last reported progress was 1000; a
    // failure sets it back to 0.
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 32767);
    EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Start burn"));

    button("btnStartBurn")->click();
    emit ctrl->SignalBurnFileFailed();
    EXPECT_TRUE(window->LogText().endsWith(rule + "\nImages burn failed.\n" + rule + "\n"));
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 0);

    button("btnStartBurn")->click();
    emit ctrl->SignalOpenComFail();
    EXPECT_EQ(prompts.Boxes().last(),
              QStringLiteral("|Failed to open COM7. Check whether COM is busy or does not exist."));
    EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Start burn"));
    // The window leaves the controller's work folder to the controller.
    const QString work = appDir.path() + QStringLiteral("/tempFile_7");
    QDir().mkpath(work);
    emit ctrl->SignalBurnFileFinish();
    EXPECT_TRUE(QFileInfo::exists(work));
}

// Tries read-back input first, then the busy controller, then the second click that stops a
// running export.
TEST_F(Z9Window, ExportInputIsCheckedAndTheRequestCarriesIt)
{
    struct Case {
        const char* address;
        const char* length;
        bool sent;
    };
    // Only the first case is sent: 0x100 is 256, so the request carries 256 and 256. A capital X
    // in the prefix, a zero address in either notation and an empty field are refused.
    const Case cases[] = {{"0x100", "256", true}, {"0X100", "16", false}, {"0", "16", false},
                          {"0x0", "16", false}, {"", "16", false},        {"256", "", false}};
    const QString target = appDir.path() + QStringLiteral("/read.bin");
    edit("lineEditSelectTarget")->setText(target);
    for (const Case& c : cases) {
        prompts.messages.clear();
        edit("lineEditAddr")->setText(QString::fromLatin1(c.address));
        edit("lineEditLenth")->setText(QString::fromLatin1(c.length));
        button("btnExport")->click();
        if (c.sent) {
            EXPECT_TRUE(prompts.Boxes().isEmpty()) << c.address;
            EXPECT_EQ(button("btnExport")->text(), QStringLiteral("Stop"));
            ASSERT_TRUE(WaitWorker(QStringLiteral("Export 256 256 ") + target));
            // Ends the export before the next case; otherwise the following click would mean Stop.
            emit ctrl->SignalExportSuccess();
            EXPECT_EQ(button("btnExport")->text(), QStringLiteral("Export"));
        } else {
            EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral(
                                           "error|The address or length is incorrect.Check the entered length and address.")}))
                << c.address << "/" << c.length;
        }
    }
    // Matches any entry containing the word, so it counts all exports: one for the six cases.
    EXPECT_EQ(ctrl->WorkerCalls().filter(QStringLiteral("Export")).size(), 1);

    // While the controller runs, nothing is sent; a click on "Stop" only cancels.
    ctrl->SetStarted(true);
    edit("lineEditAddr")->setText(QStringLiteral("256"));
    edit("lineEditLenth")->setText(QStringLiteral("16"));
    prompts.messages.clear();
    button("btnExport")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral("error|COM not open.")}));
    ctrl->SetStarted(false);
    // This click starts an export; the next one finds the button on Stop and only cancels.
    button("btnExport")->click();
    ctrl->calls.clear();
    button("btnExport")->click();
    EXPECT_EQ(ctrl->calls, QStringList({"SetCancelFlag 1", "CancelBurn"}));
    emit ctrl->SignalExportfail();
    EXPECT_EQ(button("btnExport")->text(), QStringLiteral("Export"));
}

// Erase all takes only the loader from the checked rows, and keeps three buttons disabled until
// the controller reports either result.
TEST_F(Z9Window, EraseAllSendsTheCheckedLoadersAndLocksTheButtonsUntilTheAnswer)
{
    window->LoadBurnFileToTable(RoadPackage());
    button("btnEraseAll")->click();
    ASSERT_TRUE(WaitWorker(QStringLiteral("EraseAll")));
    ASSERT_EQ(ctrl->fileMaps.size(), 1);
    ASSERT_EQ(ctrl->fileMaps.first().size(), 1);
    EXPECT_EQ(ctrl->fileMaps.first().first().fileName, QStringLiteral("loader.bin"));
    for (const char* name : {"btnEraseAll", "btnStartBurn", "btnExport"}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    }
    // A failed erase must unlock the buttons as well, or the window could not be used again.
    emit ctrl->SignalEraseFail();
    for (const char* name : {"btnEraseAll", "btnStartBurn", "btnExport"}) {
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    }
    // Without a checked loader the erase still goes, with an empty list.
    window->Model()->SetCheckMap({});
    button("btnEraseAll")->click();
    // Counts to two because the first request is still recorded; WaitWorker would return at once
    // on that old entry.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->WorkerCalls().count(QStringLiteral("EraseAll")) == 2; }));
    EXPECT_TRUE(ctrl->fileMaps.last().isEmpty());
    emit ctrl->SignalEraseSuccess();
    EXPECT_TRUE(button("btnEraseAll")->isEnabled());
}

// The dialog's fields are filled in directly and the success slot is called by hand, which leaves
// out the dialog's own checks.
TEST_F(Z9Window, SettingsShowTheFamilysVariantAndOkCopiesIntoTheController)
{
    ctrl->SetBurnNum(12);
    ctrl->SetOneLineNum(6);
    window->settingsAction->trigger();
    DiaglogComSetting* dialog = window->comSettingDlg.data();
    ASSERT_NE(dialog, nullptr);
    QComboBox* sizes = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPackageSize"));
    ASSERT_NE(sizes, nullptr);
    QStringList items;
    for (int i = 0; i < sizes->count(); ++i) {
        items << sizes->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"4096", "20480"}));
    dialog->SetComSetting(460800, 8, 1, 0, 0);
    dialog->SetMultipleBurnSetting(16, 5, false, true);
    dialog->SetResetAfterSuccess(true);
    ctrl->calls.clear();
    window->SlotSettingSuccess();
    // Only the serial parameters show up as a recorded call; the counts and the reset option are
    // checked through their getters.
    EXPECT_EQ(ctrl->calls, QStringList({"SetComParams 460800 8 1 0 0"}));
    EXPECT_EQ(ctrl->GetBurnNum(), 16);
    EXPECT_EQ(ctrl->GetOneLineNum(), 5);
    EXPECT_TRUE(ctrl->GetResetAfterSuccess());
}

// The controller never gets a station count outside the variant's ranges (1 to 32, 4 to 8 in a line):
// emptied counts are refused with a line, and the click that pulls the line back to the total stops at
// the least a line takes.
TEST_F(Z9Window, SettingsNeverHandTheControllerAStationCountOutOfRange)
{
    ctrl->SetBurnNum(12);
    ctrl->SetOneLineNum(6);
    window->settingsAction->trigger();
    DiaglogComSetting* dialog = window->comSettingDlg.data();
    ASSERT_NE(dialog, nullptr);
    QLineEdit* total = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditTotleNum"));
    QLineEdit* perLine = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditNumPerLine"));
    QLabel* line = dialog->findChild<QLabel*>(QStringLiteral("labelStationRange"));
    ASSERT_TRUE(total != nullptr && perLine != nullptr && line != nullptr);
    QPushButton* ok = dialog->findChild<QPushButton*>(QStringLiteral("buttonOK"));

    total->clear();
    perLine->clear();
    // A press on the dialog's own background starts the adjustment of the line count to the total.
    QTest::mousePress(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(perLine->text(), QString()) << "an emptied total is copied nowhere";
    ok->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Total num must be a number from 1 to 32.\n"
                                           "Num per line must be a number from 4 to 8."));
    // The refused OK leaves the controller with the values set before the dialog was opened.
    EXPECT_EQ(ctrl->GetBurnNum(), 12);
    EXPECT_EQ(ctrl->GetOneLineNum(), 6);

    total->setText(QStringLiteral("2"));
    perLine->setText(QStringLiteral("5"));
    QTest::mousePress(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The total of 2 would pull the 5 down to 2, but a line takes at least 4, so 4 is kept even
    // though it exceeds the total.
    EXPECT_EQ(perLine->text(), QStringLiteral("4"));
    ok->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ctrl->GetBurnNum(), 2);
    EXPECT_EQ(ctrl->GetOneLineNum(), 4);
}

// Goes through a refusal, a "no", a "yes", a save from the station window and its closing. While
// the stations are open this window must not start a burn of its own.
TEST_F(Z9Window, MultipleBurnOpensTheStationsAndClosingGivesStartBack)
{
    // The registration outlives the test, so it is taken back on the last line.
    BurnDlg::RegisterMultipleBurnDlg();
    // Nothing burnable: refused.
    window->SetRows({Row(QStringLiteral("/x"), QStringLiteral("n.txt"), 1)}, {true});
    button("btnMultipleBurn")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral("error|No file selected. Please confirm.")}));
    EXPECT_EQ(window->multipleBurnDlg, nullptr);

    window->LoadBurnFileToTable(RoadPackage());
    prompts.messages.clear();
    prompts.buttonAnswers = {1};  // "no"
    button("btnMultipleBurn")->click();
    EXPECT_EQ(window->multipleBurnDlg, nullptr);
    EXPECT_TRUE(button("btnStartBurn")->isEnabled());

    ctrl->SetBurnNum(2);
    ctrl->calls.clear();
    // The one queued answer was used up by the click before, so this question is answered with
    // yes.
    button("btnMultipleBurn")->click();  // "yes"
    ASSERT_NE(window->multipleBurnDlg, nullptr);
    EXPECT_EQ(ctrl->calls, QStringList({"SetCancelFlag 1", "CancelBurn"}));
    EXPECT_FALSE(button("btnStartBurn")->isEnabled());
    EXPECT_TRUE(window->multipleBurnOpen);
    // An idle controller gets no reset message.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ctrl->WorkerCalls().contains(QStringLiteral("ResetUIAndFSM")));
    // Start does nothing while the stations have the boards.
    window->SlotBnClickedButtonStartburn();
    EXPECT_TRUE(ctrl->fileMaps.isEmpty());

    // The stations' "Save config" writes this window's configuration and hears that it did.
    auto* stations = qobject_cast<BurnDlg::MultipleBurnDlgInterface*>(window->multipleBurnDlg.data());
    ASSERT_NE(stations, nullptr);
    emit stations->SignalSaveDlgConfig();
    // Nothing has been saved earlier in this test, so the file can only come from the stations'
    // signal.
    EXPECT_TRUE(QFileInfo::exists(appDir.ConfigPath(6)));

    emit stations->SignalClose();
    EXPECT_FALSE(window->multipleBurnOpen);
    EXPECT_TRUE(button("btnStartBurn")->isEnabled());
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
}

}  // namespace
}  // namespace z9wintest
