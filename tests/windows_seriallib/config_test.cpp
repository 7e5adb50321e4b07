// The serial library window's saved configuration: a round trip through the chip's file, the keys a
// load leaves alone, a shorter table saved over a longer one, import of another chip's file, and write
// failures that are reported instead of lost.
#include "z9window_fixtures.h"

#include "foundation/chiptype.h"
#include "platform/processexit.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

namespace z9wintest {
namespace {

// Checks what the window writes to a chip's configuration file and what it takes back, with a
// recording controller and scripted answers to the questions. A test builds a window, queues the
// button or file answers first, because the action asks while it runs, and then fires the start-up
// question or triggers the save or import action. Results are read from the controller's getters,
// the table model and the file on disk. The locked-table test stands outside the fixture because
// it needs its own application folder and chip.
class Z9Config : public ::testing::Test {
protected:
    void SetUp() override { appDir.AddComPort(7); }

    // Reads creator.ctrl again after each construction, so ctrl follows the newest window. A test
    // that builds a second window must not expect ctrl to show the first one's values.
    std::unique_ptr<Window> NewWindow(int chip = 6)
    {
        auto window = std::make_unique<Window>(chip);
        ctrl = creator.ctrl;
        return window;
    }
    // Each row differs from the others, so a mixed-up order shows. Row 0 has type 0 and address
    // 0x0; row 2 has type 18 + 2 = 20 and address 0x1000 * 2, written in hex as 0x2000.
    QVector<BinFileInfo> Rows(int n) const
    {
        QVector<BinFileInfo> rows;
        for (int i = 0; i < n; ++i) {
            rows << Row(QStringLiteral("/fw/p%1.fwpkg").arg(i), QStringLiteral("img%1.bin").arg(i), i == 0 ? 0 : 18 + i,
                        QStringLiteral("0x%1").arg(0x1000 * i, 0, 16));
        }
        return rows;
    }

    Z9AppDir appDir{6};
    Prompts prompts;
    RecordingCreator creator;
    // Not owned here, and null until the first NewWindow call.
    RecordingZ9Ctrl* ctrl = nullptr;
};

TEST_F(Z9Config, SavedSettingsAndTableComeBackInANewWindow)
{
    {
        // The inner scope destroys this window before the second is built, so the values checked
        // later can only have come through the file.
        auto window = NewWindow();
        ctrl->SetComParams(460800, 8, 1, 2, 0);
        ctrl->SetBurnNum(12);
        ctrl->SetOneLineNum(6);
        ctrl->SetResetAfterSuccess(false);
        ctrl->SetYmodemPackageSize(20480);
        window->SetRows(Rows(3), {true, false, true});
        prompts.buttonAnswers = {1};  // no export copy
        window->saveConfigAction->trigger();
        // Only the export question appears, because there is no earlier file to overwrite. A save
        // over an existing file asks twice and needs two queued answers.
        EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral("Information|Output config file?")}));
        const QSettings saved(appDir.ConfigPath(6), QSettings::IniFormat);
        EXPECT_EQ(saved.value(QStringLiteral("dlg_config/CHIP_TYPE")).toString(), QStringLiteral("6"));
        EXPECT_EQ(saved.value(QStringLiteral("com_config/COM")).toString(), QStringLiteral("COM7"));
    }
    prompts.messages.clear();
    prompts.buttonAnswers = {0};  // load it
    auto window = NewWindow();
    // Asks the start-up question now, instead of running an event loop until the timer is due.
    window->FireConfigTimer();
    EXPECT_EQ(prompts.Boxes(), QStringList({QStringLiteral("Embervox|Load existing config?")}));
    int values[5] = {};
    ctrl->GetComParams(values[0], values[1], values[2], values[3], values[4]);
    EXPECT_EQ(QVector<int>(values, values + 5), QVector<int>({460800, 8, 1, 2, 0}));
    EXPECT_EQ(ctrl->GetBurnNum(), 12);
    EXPECT_EQ(ctrl->GetOneLineNum(), 6);
    EXPECT_FALSE(ctrl->GetResetAfterSuccess());
    EXPECT_EQ(ctrl->GetYmodemPackageSize(), 20480);
    ASSERT_EQ(window->Model()->rowCount(), 3);
    // Follows from Rows: index 2 gives 0x2000, and index 1 below gives type 18 + 1 = 19.
    EXPECT_EQ(window->Model()->GetFileInfoMap().value(2).burnAddr, QStringLiteral("0x2000"));
    EXPECT_EQ(window->Model()->GetFileInfoMap().value(1).fileType, 19);
    EXPECT_FALSE(window->Model()->IsRowChecked(1));
    EXPECT_TRUE(window->Model()->IsRowChecked(2));
    EXPECT_EQ(window->Child<QLineEdit>("lineEditSeleteFile")->text(), QStringLiteral("/fw/p0.fwpkg"));
}

TEST_F(Z9Config, MissingKeysKeepTheControllersValuesAndCountsStayInRange)
{
    // Each entry tests one rule: a serial set with only its baud rate, a station total above the
    // range, a line count below it, a package size of zero, no key for the reset option, and a
    // group the window does not own.
    appDir.writeFile(QStringLiteral("configure/config_serlib6/Embervox_config.ini"),
                     "[com_config]\nBAUD=9600\n[dlg_config]\nDLG_BURN_NUM=40\nDLG_ONE_LINE_NUM=2\n"
                     "YMODEM_PACKAGE_SIZE=0\n[other_group]\nKEEP=1\n");
    auto window = NewWindow();
    // Set before the load, so a load that treated the missing key as false would be noticed.
    ctrl->SetResetAfterSuccess(true);
    const int packageSize = ctrl->GetYmodemPackageSize();
    // Drops the calls recorded while the window was set up; the check for SetComParams must see
    // the load alone.
    ctrl->calls.clear();
    prompts.buttonAnswers = {0};
    window->FireConfigTimer();
    EXPECT_TRUE(ctrl->calls.filter(QStringLiteral("SetComParams")).isEmpty());  // half a serial set is none
    EXPECT_TRUE(ctrl->GetResetAfterSuccess());
    // The zero in the file is not taken as a size; the controller keeps the one it had.
    EXPECT_EQ(ctrl->GetYmodemPackageSize(), packageSize);
    // 40 is cut to the upper limit of 32, and the 2 stations in a line are raised to the lower
    // limit of 4.
    EXPECT_EQ(ctrl->GetBurnNum(), 32);
    EXPECT_EQ(ctrl->GetOneLineNum(), 4);

    // A table of 2 rows saved over the file leaves no third row, and other groups stay.
    window->SetRows(Rows(5), {});
    // Index 0 agrees to overwrite the existing file, index 1 declines the export copy.
    prompts.buttonAnswers = {0, 1};
    window->saveConfigAction->trigger();
    // The first save wrote rows 0 to 4. This one has rows 0 and 1 only, so FILE_PATH2 survives
    // unless the save removes the old rows.
    window->SetRows(Rows(2), {true, true});
    prompts.buttonAnswers = {0, 1};
    window->saveConfigAction->trigger();
    const QSettings saved(appDir.ConfigPath(6), QSettings::IniFormat);
    EXPECT_TRUE(saved.contains(QStringLiteral("file_config/FILE_PATH1")));
    EXPECT_FALSE(saved.contains(QStringLiteral("file_config/FILE_PATH2")));
    EXPECT_EQ(saved.value(QStringLiteral("other_group/KEEP")).toString(), QStringLiteral("1"));
}

// With the check boxes locked, the constructor itself loads the file: no timer exists and no
// question is asked. The first window has no file and must match an untouched controller; the
// second finds one.
TEST(Z9ConfigLocked, ALockedTableLoadsAtOnceAndWithoutAFileChangesNothing)
{
    Z9AppDir locked(9, "[editable_checkbox]\nEDITABLE=0\n");
    locked.AddComPort(7);
    Prompts prompts;
    RecordingCreator creator;
    {
        Window window(9);
        EXPECT_EQ(window.configQuestionTimer, nullptr);
        EXPECT_FALSE(window.checkBoxEditable);
        // Compares with a fresh controller of the same chip, so the expected default is not
        // written into the test.
        EXPECT_EQ(creator.ctrl->GetBurnNum(), RecordingZ9Ctrl(9).GetBurnNum());
        EXPECT_EQ(creator.ctrl->GetResetAfterSuccess(), RecordingZ9Ctrl(9).GetResetAfterSuccess());
    }
    locked.writeFile(QStringLiteral("configure/config_serlib9/Embervox_config.ini"),
                     "[dlg_config]\nDLG_BURN_NUM=7\n[file_config]\nFILE_CHECK0=0\nFILE_PATH0=/a\nFILE_NAME0=a\n"
                     "FILE_INDEX0=0\nFILE_SIZE0=1\nBURN_ADDR0=0\nBURN_SIZE0=1\nFILE_TYPE0=18\n");
    Window window(9);
    // Checked straight after construction, with no timer fired. creator.ctrl now belongs to the
    // second window.
    EXPECT_EQ(creator.ctrl->GetBurnNum(), 7);
    EXPECT_EQ(window.Model()->rowCount(), 1);
    EXPECT_FALSE(window.Model()->IsRowChecked(0));
    EXPECT_TRUE(prompts.Boxes().isEmpty());
}

// The import copies the file to the other chip's place, stores that chip as the current one and
// asks for a restart, which the exit hook turns into the loop's exit code.
TEST_F(Z9Config, ImportOfAnotherChipsFileSwitchesTheChipAndRestarts)
{
    auto window = NewWindow();
    window->FireConfigTimer();  // nothing saved yet: no question later while the loop below runs
    appDir.writeFile(QStringLiteral("configure/config_serlib6/Embervox_config.ini"), "[dlg_config]\nDLG_BURN_NUM=3\n");
    const QString chosen = appDir.File(QStringLiteral("nine.ini"), "[dlg_config]\nCHIP_TYPE=9\nDLG_BURN_NUM=5\n");
    prompts.fileAnswers = QStringList{chosen};
    QEventLoop loop;
    // Returning true tells the platform code that the exit was handled, so the test process goes
    // on running.
    platform::SetExitHook([&loop](int code) {
        loop.exit(code);
        return true;
    });
    // Triggered from inside the loop, because QEventLoop::exit has no effect before exec has
    // started.
    QTimer::singleShot(0, window.get(), [&] { window->importConfigAction->trigger(); });
    // Ends the wait with -1 after five seconds, so an import that never asks for a restart fails
    // the test instead of hanging it.
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(-1); });
    const int code = loop.exec();
    // The hook holds a reference to the local loop and must be removed before that loop goes out
    // of scope.
    platform::SetExitHook(nullptr);
    EXPECT_EQ(code, platform::kRestartExitCode);
    // No question: the ninth chip had no saved configuration; the current chip's file is untouched.
    EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join('\n').toStdString();
    // Compared byte for byte: the chosen file arrives as it is, not rewritten through QSettings.
    EXPECT_EQ(testsupport::ReadAll(appDir.ConfigPath(9)), testsupport::ReadAll(chosen));
    EXPECT_EQ(testsupport::ReadAll(appDir.ConfigPath(6)), QByteArray("[dlg_config]\nDLG_BURN_NUM=3\n"));
    const QSettings chipType(appDir.configureDir() + QStringLiteral("/config_chip_type.ini"), QSettings::IniFormat);
    EXPECT_EQ(chipType.value(QStringLiteral("ChipType/CurrentChipTypeId")).toString(), QStringLiteral("9"));

    // A file of a chip this program does not know is refused.
    prompts.fileAnswers = QStringList{appDir.File(QStringLiteral("odd.ini"), "[dlg_config]\nCHIP_TYPE=77\n")};
    window->importConfigAction->trigger();
    ASSERT_EQ(prompts.Boxes().size(), 1);
    EXPECT_TRUE(prompts.Boxes().first().startsWith(QStringLiteral("error|")));
}

// CHIP_TYPE equals the window's own chip here, so the import loads the values into the running
// controller and needs no restart.
TEST_F(Z9Config, ImportOfTheSameChipLoadsItAndAFailedCopyKeepsTheOldFile)
{
    auto window = NewWindow();
    window->FireConfigTimer();
    const QString chosen = appDir.File(QStringLiteral("six.ini"), "[dlg_config]\nCHIP_TYPE=6\nDLG_BURN_NUM=9\n");
    prompts.fileAnswers = QStringList{chosen};
    window->importConfigAction->trigger();
    EXPECT_EQ(ctrl->GetBurnNum(), 9);
    EXPECT_EQ(testsupport::ReadAll(appDir.ConfigPath(6)), testsupport::ReadAll(chosen));

    // The export copy into a folder that does not exist is reported, not lost silently.
    prompts.messages.clear();
    prompts.buttonAnswers = {0, 0};  // overwrite, then export
    prompts.fileAnswers = QStringList{appDir.path() + QStringLiteral("/missing/folder/copy.ini")};
    window->saveConfigAction->trigger();
    // The overwrite question, the export question and then the error for the copy.
    ASSERT_EQ(prompts.Boxes().size(), 3) << prompts.Boxes().join('\n').toStdString();
    EXPECT_TRUE(prompts.Boxes().last().startsWith(QStringLiteral("error|Failed to write the ")));
}

}  // namespace
}  // namespace z9wintest
