/*
 * Exercises the program's start-up in steps: loading the chip configuration, installing the
 * translation, opening the window for the stored chip type, and running the event loop to an exit
 * code. The tests write ini files into a temporary application folder, call the startup functions
 * in this process, and read the outcome from globals, the window, recorded prompts and captured
 * stderr. The configuration is loaded before the window is opened, because the stored chip type
 * decides which window comes up and whether the administrator question is asked. The last test
 * runs the built program as a process of its own instead.
 */
#include "app/logfile.h"
#include "app/registrations.h"
#include "app/startup.h"
#include "app/upgrade/upgradedlg.h"
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "foundation/stringclass.h"
#include "platform/admin.h"
#include "platform/processexit.h"
#include "platform/prompt.h"
#include "programrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTranslator>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

// The globals and the restart launcher belong to the whole process, so they are put back after
// each test. Elevation overrides, message handlers and prompts are not reset here: a test that
// sets one undoes it itself.
class StartupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The launcher set by the restart test captures that test's locals by reference, so it
        // must not stay installed once the test body has ended.
        platform::SetRestartLauncher(nullptr);
        g_chipTypeTable.clear();
        g_currentChipTypeId = 3;
    }
};

// QSettings caches a file it has read while its size and time stay the same, so every variant of the
// files gets its own application folder.
void WriteChipFiles(const testsupport::TempAppDir& app, const QByteArray& currentId, const QByteArray& translate)
{
    // The current id is written as given and need not be in the table: the table below lists 41
    // alone, while tests also store 3, 20, 36 and 99.
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=" + currentId + "\n");
    QByteArray table = "[ZOQCHIPTYPECONFIG]\nCONFIG_ID_NUM=1\nCONFIG_ID1=41\nCHIP_NAME1=comdfu41\n";
    // A null `translate` leaves the key out altogether, which is a different case from a written
    // "0".
    if (!translate.isNull()) {
        table += "TRANSLATE=" + translate + "\n";
    }
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"), table);
    // The folder is "config_" plus the chip name of id 41. Its 1234 ms differs from the 60000 ms
    // the first test expects, so that test can tell whether the override was applied.
    app.writeFile(QStringLiteral("configure/config_comdfu41/config_setting.ini"), "[erase_config]\neraseTimeout=1234\n");
}

TEST_F(StartupTest, ChipTypeIsLoadedBeforeItsTable)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "41", "0");
    startup::LoadChipConfiguration();
    EXPECT_EQ(g_currentChipTypeId, 41);
    EXPECT_EQ(g_frameMagic, 0xDEADBEEFu);
    EXPECT_EQ(ChipIdToName(41), QStringLiteral("comdfu41"));
    // The time-outs were computed while the table was still empty, so the chip's override is not seen.
    EXPECT_EQ(g_eraseTimeoutMs, 60000);
}

TEST_F(StartupTest, TranslationIsInstalledOnlyWhenSwitchedOn)
{
    struct Case {
        QByteArray translate;  // null: key absent
        bool installed;
    };
    // Just the value "1" switches the translation on; another number or a word counts as off, like
    // a missing key.
    for (const Case& c : {Case{QByteArray(), false}, Case{"0", false}, Case{"2", false}, Case{"yes", false},
                          Case{"1", true}}) {
        testsupport::TempAppDir app;
        WriteChipFiles(app, "3", c.translate);
        // The returned pointer owns the translator. QTranslator's destructor takes it out of the
        // application, so each round starts without the previous one's texts, and the lookup after
        // the loop yields the source text again.
        std::unique_ptr<QTranslator> translator = startup::InstallTranslation();
        EXPECT_EQ(translator != nullptr, c.installed) << c.translate.constData();
        EXPECT_EQ(startup::IsTranslationRequested(), c.installed);
        if (translator) {
            EXPECT_EQ(QCoreApplication::translate("MyStringClass::StringClass", "Connect"), QString::fromUtf8("连接"));
            // Built while the translator is installed, so its texts come out translated; the line
            // end stays part of the text.
            const MyStringClass::StringClass texts;
            EXPECT_EQ(texts.disconnectLine, QString::fromUtf8("断开连接\r\n"));
        }
    }
    EXPECT_EQ(QCoreApplication::translate("MyStringClass::StringClass", "Connect"), QStringLiteral("Connect"));
}

TEST_F(StartupTest, TranslatorIsInstalledEvenWhenItCannotLoad)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "3", "1");
    std::unique_ptr<QTranslator> translator = startup::InstallTranslation(app.path() + QStringLiteral("/missing.qm"));
    ASSERT_NE(translator, nullptr);
    EXPECT_TRUE(translator->isEmpty());
    EXPECT_TRUE(QCoreApplication::removeTranslator(translator.get()));  // true only when it was installed
}

TEST_F(StartupTest, WindowModeOpensTheUpgradeWindowForChipType99AndNotesTheStart)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "99", "0");
    startup::LoadChipConfiguration();
    std::unique_ptr<QWidget> window;
    // No value means a window is open and the event loop should run; a value is the status to exit
    // with at once.
    EXPECT_FALSE(startup::StartWindowMode(window).has_value());
    ASSERT_NE(qobject_cast<UpgradeDlgClass::UpgradeDlg*>(window.get()), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parent(), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Upgrade"));
    // The application folder is new, so the one record file in it must come from this start.
    const QStringList records = QDir(app.path() + QStringLiteral("/optLog")).entryList(QDir::Files);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(testsupport::ReadAll(app.path() + QStringLiteral("/optLog/") + records.first()))
                    .contains(QStringLiteral("软件启动。。。")));
}

TEST_F(StartupTest, WindowTitleAndAdministratorQuestionAreTranslatedWhenSwitchedOn)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "99", "1");
    startup::LoadChipConfiguration();
    const std::unique_ptr<QTranslator> translator = startup::InstallTranslation();
    ASSERT_NE(translator, nullptr);
    std::unique_ptr<QWidget> window;
    EXPECT_FALSE(startup::StartWindowMode(window).has_value());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("升级"));

    // 0 pretends the process is not elevated, 1 that it is; -1 ends the pretence.
    platform::SetElevatedOverride(0);
    platform::ScriptedPrompt prompt;
    // Answers are button indexes: 1 picks the second button, "No", so the confirmation returns
    // false.
    prompt.buttonAnswers = {1};
    platform::ScopedPrompt installed(&prompt);
    EXPECT_FALSE(startup::ConfirmRunWithoutAdministrator(36));
    // Put back before the ASSERT below, which would leave the test early on failure.
    platform::SetElevatedOverride(-1);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.first().title, QString::fromUtf8("重要提示"));
    EXPECT_EQ(prompt.messages.first().buttons, (QStringList{QString::fromUtf8("是"), QString::fromUtf8("否")}));
    QCoreApplication::removeTranslator(translator.get());
}

TEST_F(StartupTest, AdministratorQuestionForChipTypes20And36)
{
    struct Case {
        const char* chip;
        int elevated;
        // Indexes of the buttons to press, 0 for Yes and 1 for No; -1 closes the box without a
        // choice.
        QList<int> answers;
        bool asked;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"20", 0, {1}, true, 0},                              // No: end at once, no window
        {"36", 0, {0}, true, startup::kNothingToRunStatus},   // Yes: on to the (missing) window
        {"20", 0, {-1}, true, startup::kNothingToRunStatus},  // closed: as Yes
        {"20", 1, {}, false, startup::kNothingToRunStatus},
        {"41", 0, {}, false, startup::kNothingToRunStatus},
    };
    for (const Case& c : cases) {
        testsupport::TempAppDir app;
        WriteChipFiles(app, c.chip, "0");
        startup::LoadChipConfiguration();
        platform::SetElevatedOverride(c.elevated);
        platform::ScriptedPrompt prompt;
        prompt.buttonAnswers = c.answers;
        platform::ScopedPrompt installed(&prompt);
        std::unique_ptr<QWidget> window;
        // Google Test allows one stderr capture at a time, so it is ended right after the call and
        // before any ASSERT can leave the loop.
        testing::internal::CaptureStderr();
        EXPECT_EQ(startup::StartWindowMode(window), c.status) << c.chip;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr);
        ASSERT_EQ(prompt.messages.size(), c.asked ? 1 : 0) << c.chip;
        if (c.asked) {
            const platform::PromptRequest& box = prompt.messages.first();
            EXPECT_EQ(box.title, QStringLiteral("Important Notice"));
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("The current program is not running with administrator")));
            EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
            EXPECT_EQ(box.defaultButton, -1);
            EXPECT_EQ(box.parent, nullptr);
        }
        // The message about the missing window is expected where the start got past the question;
        // answering No ends with status 0 before that.
        if (c.status == startup::kNothingToRunStatus) {
            EXPECT_NE(said.find(std::string("no window exists yet for chip type ") + c.chip), std::string::npos)
                << said;
        }
    }
    platform::SetElevatedOverride(-1);
}

// A log file that cannot be written is said once, in the window's log pane, naming the file and why.
TEST_F(StartupTest, ALogThatCannotBeWrittenIsSaidOnceInTheWindowsLog)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "41", "0");
    const QString log = app.path() + QStringLiteral("/log.txt");
    // A folder in the log file's place makes opening it for writing fail, with "Is a directory" as
    // the reason.
    ASSERT_TRUE(QDir().mkpath(log));
    // With the upper layers registered, chip type 41 gets a window; the administrator table above
    // does not register them and expects none for 41.
    startup::RegisterUpperLayers();
    startup::LoadChipConfiguration();
    InstallLogMessageHandler();
    std::unique_ptr<QWidget> window;
    EXPECT_FALSE(startup::StartWindowMode(window).has_value());
    ASSERT_NE(window, nullptr);
    // The first lost message comes from another thread and is finished before the second is logged
    // here, so the notice has to reach the pane from outside the window's thread and must not be
    // repeated.
    std::thread([] { qWarning("lost on another thread"); }).join();
    qWarning("lost");
    const QString said = QStringLiteral("Cannot write the log to %1: Is a directory.").arg(log);
    auto* pane = window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(testsupport::WaitFor([&] { return pane->toPlainText().contains(said); }, 10000))
        << pane->toPlainText().toStdString();
    // Lets a second notice that is still queued arrive before the count, which would otherwise
    // miss it.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->toPlainText().count(said), 1);
    // Both hooks are process-wide and are removed while the window still exists, so later log
    // output cannot reach a destroyed pane.
    SetLogProblemReporter(nullptr);
    qInstallMessageHandler(nullptr);
}

// A window still opens for the stored chip type, but the user is told why it knows no chip types.
TEST_F(StartupTest, AChipTableThatCannotBeReadIsSaidWhenTheWindowOpens)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "99", "0");
    const QString table = app.configureDir() + QStringLiteral("/config_all_chip_type.ini");
    ASSERT_TRUE(QFile::remove(table));
    startup::LoadChipConfiguration();
    // Installed after the configuration is loaded, so the recorded message is one shown by the
    // window's start.
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt installed(&prompt);
    std::unique_ptr<QWidget> window;
    EXPECT_FALSE(startup::StartWindowMode(window).has_value());
    EXPECT_NE(window, nullptr);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().text.startsWith(
        QStringLiteral("The chip-type table %1 cannot be read: the file does not exist.").arg(table)))
        << prompt.messages.first().text.toStdString();
    EXPECT_EQ(g_currentChipTypeId, 99) << "the stored chip type stays";
}

TEST_F(StartupTest, ExitCode773RestartsADetachedCopyWithoutArguments)
{
    int launches = 0;
    QString launchedProgram;
    // Filled beforehand, so an empty list at the end proves that the launcher was handed no
    // arguments.
    QStringList launchedArgs{QStringLiteral("unset")};
    platform::SetRestartLauncher([&](const QString& program, const QStringList& args) {
        ++launches;
        launchedProgram = program;
        launchedArgs = args;
        return true;
    });

    // The exit is requested before the event loop runs, so the code has to be kept until
    // RunEventLoop picks it up.
    std::thread worker([] { ExitApp(773); });  // any thread may ask
    worker.join();
    EXPECT_EQ(startup::RunEventLoop(), 773);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(launchedProgram, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(launchedArgs.isEmpty());

    // Any other code just ends the loop: the launch count stays at 1.
    ExitApp(17);
    EXPECT_EQ(startup::RunEventLoop(), 17);
    EXPECT_EQ(launches, 1);
}

// The real program without a display and without arguments has nothing to show.
TEST_F(StartupTest, ProgramWithoutDisplayOrArgumentsSaysSoAndEndsWithStatusTwo)
{
    testsupport::TempAppDir app;
    // Chip type 99 has a window, so status two here comes from the missing display and not from
    // the chip type. The text is expected in English although the translation is switched on.
    WriteChipFiles(app, "99", "1");
    QTemporaryDir comDir;
    const programrun::Outcome o =
        programrun::Run(QStringList(), programrun::Environment(app.path(), comDir.path()));
    const QByteArray& err = o.err;
    EXPECT_EQ(o.status, startup::kNothingToRunStatus) << err.constData();
    EXPECT_TRUE(err.contains("no display is available")) << err.constData();
}

}  // namespace
