// The driver's SLE run in-process: its thread and the controller's transport thread are stopped and the
// dongle closed when the driver deletes the run, even in the middle of an upgrade.
#include "app/cmdctrl.h"
#include "common/test_support.h"
#include "controllers/sle/burnctrlsle.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"
#include "sim/simservices.h"
#include "sim/simsledongle.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The first test runs the command-line driver against a simulated dongle and board, waits until
// the image transfer has begun, then deletes the run and checks that the dongle is closed at once.
// Its setup order matters: configuration files and chip table, then the simulated services and the
// exit hook, and the driver last. The second test loads the Chinese translation and looks up some
// of the controller's texts.
TEST(SleCommandLineDriver, DeletingTheRunClosesTheDongleAndStopsBothThreads)
{
    testsupport::TempAppDir app;
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                  testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini"))));
    g_currentChipTypeId = 21;
    LoadChipTypeTable();
    // Slow reports keep the upgrade running while the run is deleted.
    app.writeFile(QStringLiteral("configure/config_sle21/config.ini"), "[DFU_CONFIG]\nTIME_INTERVAL=20\n");
    // At 57 message bytes a report, 20000 bytes take at least 351 reports, so the slowed transfer
    // is still going when the run is deleted.
    const QString image = app.writeFile(QStringLiteral("fw.bin"), QByteArray(20000, '\x3c'));
    const QString bench = app.writeFile(
        QStringLiteral("bench.ini"),
        "[dongle]\ntype = sle_dongle\n\n[board]\ntype = sle_board\naddress = 01:02:03:04:05:06\n"
        "journal = board.jsonl\nrequest_size = 8192\n");
    platform::sim::Bench loaded;
    QString error;
    ASSERT_TRUE(platform::sim::LoadBench(bench, loaded, error));
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(loaded, error)) << error.toStdString();
    std::atomic<int> exits{0};
    // The hook counts exit requests in a local variable, so it has to be removed before the test
    // returns.
    platform::SetExitHook([&](int) {
        ++exits;
        return true;
    });

    {
        CmdCtrl driver;
        driver.Options().sleAddress = QStringLiteral("01:02:03:04:05:06");
        driver.Options().binPath = image;
        driver.Options().vid = platform::sim::SimSleDongle::kDefaultVid;
        driver.Options().pid = platform::sim::SimSleDongle::kDefaultPid;
        driver.Options().usage = platform::sim::SimSleDongle::kDefaultUsage;
        driver.Options().usagePage = platform::sim::SimSleDongle::kDefaultUsagePage;
        ASSERT_EQ(driver.RunSleCommandLine(), 0);
        const auto dongle = platform::sim::SimulatedSleDongles().first();
        // A started run has not necessarily reached the transfer. The board's journal shows when
        // it has, and the check after it rules out an upgrade that is already over.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return testsupport::ReadAll(app.path() + QStringLiteral("/board.jsonl")).contains("transfer_start"); },
            10000));
        ASSERT_TRUE(driver.GetSleCtrl()->IsUpgrading());
        EXPECT_EQ(dongle->OpenHandleCount(), 1);
        QElapsedTimer clock;
        clock.start();
        driver.DeleteCtrl();
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(driver.GetSleCtrl(), nullptr);
        // Nothing waits between DeleteCtrl and these checks, so the handle must be closed by the
        // time that call returns.
        EXPECT_EQ(dongle->OpenHandleCount(), 0);
        EXPECT_EQ(exits, 0);
    }
    platform::sim::RemoveSimulatedServices();
    platform::SetExitHook(nullptr);
}

}  // namespace

namespace {

TEST(SleChinese, TheControllersTextsAreTranslated)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    QCoreApplication::installTranslator(&translator);
    // Lookup needs this exact context and the exact source text, final newline included. Without a
    // match Qt returns the source text, and the comparison fails.
    const char* context = "BurnCtrlSleClass::BurnCtrlSle";
    EXPECT_EQ(QCoreApplication::translate(context, "Upgrade successfully!\n"), QString::fromUtf8("升级成功！\n"));
    EXPECT_EQ(QCoreApplication::translate(context, "Board response timeout!\n"), QString::fromUtf8("单板响应超时！\n"));
    EXPECT_EQ(QCoreApplication::translate(context, ": the image lies outside its file.\n"),
              QString::fromUtf8("：镜像超出其文件范围。\n"));
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
