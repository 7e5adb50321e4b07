#include "app/startup.h"
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "foundation/stringclass.h"
#include "platform/processexit.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTranslator>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::SetRestartLauncher(nullptr);
        g_chipTypeTable.clear();
        g_currentChipTypeId = 3;
    }
};

// QSettings caches a file it has read while its size and time stay the same, so every variant of the
// files gets its own application folder.
void WriteChipFiles(const testsupport::TempAppDir& app, const QByteArray& currentId, const QByteArray& translate)
{
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=" + currentId + "\n");
    QByteArray table = "[ZOQCHIPTYPECONFIG]\nCONFIG_ID_NUM=1\nCONFIG_ID1=41\nCHIP_NAME1=comdfu41\n";
    if (!translate.isNull()) {
        table += "TRANSLATE=" + translate + "\n";
    }
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"), table);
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
    for (const Case& c : {Case{QByteArray(), false}, Case{"0", false}, Case{"2", false}, Case{"yes", false},
                          Case{"1", true}}) {
        testsupport::TempAppDir app;
        WriteChipFiles(app, "3", c.translate);
        std::unique_ptr<QTranslator> translator = startup::InstallTranslation();
        EXPECT_EQ(translator != nullptr, c.installed) << c.translate.constData();
        EXPECT_EQ(startup::IsTranslationRequested(), c.installed);
        if (translator) {
            EXPECT_EQ(QCoreApplication::translate("MyStringClass::StringClass", "Connect"), QString::fromUtf8("连接"));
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

TEST_F(StartupTest, NoWindowYetEndsWithAPlainMessage)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "41", "0");
    startup::LoadChipConfiguration();
    testing::internal::CaptureStderr();
    const std::optional<int> status = startup::StartWindowMode();
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, startup::kNothingToRunStatus);
    EXPECT_NE(printed.find("no window exists yet for chip type 41"), std::string::npos) << printed;
}

TEST_F(StartupTest, ExitCode773RestartsADetachedCopyWithoutArguments)
{
    int launches = 0;
    QString launchedProgram;
    QStringList launchedArgs{QStringLiteral("unset")};
    platform::SetRestartLauncher([&](const QString& program, const QStringList& args) {
        ++launches;
        launchedProgram = program;
        launchedArgs = args;
        return true;
    });

    std::thread worker([] { ExitApp(773); });  // any thread may ask
    worker.join();
    EXPECT_EQ(startup::RunEventLoop(), 773);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(launchedProgram, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(launchedArgs.isEmpty());

    ExitApp(17);
    EXPECT_EQ(startup::RunEventLoop(), 17);
    EXPECT_EQ(launches, 1);
}

// The real program, start to end.
TEST_F(StartupTest, ProgramSaysNoWindowExistsAndExitsWithStatusTwo)
{
    testsupport::TempAppDir app;
    WriteChipFiles(app, "41", "1");
    struct Case {
        QStringList args;
        const char* message;
    };
    for (const Case& c : {Case{{}, "no window exists yet for chip type 41"},
                          Case{{QStringLiteral("-bin:fw.fwpkg")}, "command-line burning does not exist yet"}}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("EMBERVOX_APP_DIR"), app.path());
        // Without a display the program picks the offscreen platform itself.
        for (const QString& name : {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                                    QStringLiteral("WAYLAND_DISPLAY")}) {
            env.remove(name);
        }
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(EMBERVOX_EXECUTABLE), c.args);
        ASSERT_TRUE(program.waitForFinished(20000));
        const QByteArray err = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), startup::kNothingToRunStatus) << err.constData();
        EXPECT_TRUE(err.contains(c.message)) << err.constData();
    }
}

}  // namespace
