// The main road end to end: a package of several images, made with the project's package writer,
// burnt into the board simulator in ROM boot (loader first) and in flash boot, at the start-up speed
// and with a switch to 921600 baud, over the pseudo-terminal and over TCP. The simulator's flash dump
// must hold every image at its address, and the progress must climb to 100.00% (the command line prints
// it as lines, a window shows it on its bar). The command line's end: the program lingers after the
// end job, asleep but serving its worker.
#include "boardsim_fixture.h"
#include "controllers/wifi/wifidelays.h"
#include "controllers/wifi/wififrames.h"
#include "engine/burnctrlworker.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using wifitest::Link;

const QList<wifitest::PackagePart> kParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 40000, 1},
    {"nv.bin", 0x80000, 4096, 1},
    {"odd.bin", 0xA1000, 1030, 1},
};

struct RoadCase {
    const char* name;
    bool romBoot;
    bool switchBaud;  // ROM: 0xA55A after the loader; flash: the port follows the settings frame
    Link link;
    int packageSize;
};

// Writes the configured line settings into the window's settings frame, as the serial dialog does.
void ConfigureBaud(uint32_t baud)
{
    uint8_t* frame = g_baudSwitchFrames[1];
    frame[8] = static_cast<uint8_t>(baud & 0xFF);
    frame[9] = static_cast<uint8_t>((baud >> 8) & 0xFF);
    frame[10] = static_cast<uint8_t>((baud >> 16) & 0xFF);
    frame[11] = static_cast<uint8_t>(baud >> 24);
    WifiFrames::SetSettingsCommand(frame, WifiFrames::kRomHandshake);
}

// The progress values as percent with two decimals, as the command line prints them.
double Percent(int value)
{
    return qRound(value / 32767.0 * 10000.0) / 100.0;
}

class Road : public wifitest::BoardFixture, public ::testing::WithParamInterface<RoadCase> {
protected:
    void SetUp() override
    {
        std::memcpy(savedFrame, g_baudSwitchFrames[1], sizeof savedFrame);
        BoardFixture::SetUp();
    }
    void TearDown() override
    {
        BoardFixture::TearDown();
        std::memcpy(g_baudSwitchFrames[1], savedFrame, sizeof savedFrame);
    }
    uint8_t savedFrame[WifiFrames::kSettingsFrameSize] = {};
};

TEST_P(Road, EveryImageLandsAtItsAddressAndProgressEndsAtOneHundred)
{
    const RoadCase c = GetParam();
    const wifitest::Package package = MakePackage(kParts);
    QStringList arguments;
    if (c.link == Link::Pty) {
        arguments << QStringLiteral("--strict-baud");  // the host's line must follow every switch
    }
    if (c.switchBaud) {
        ConfigureBaud(921600);
    }
    ctrl->SetAutoBurn(true);
    ctrl->SetSwitchBaudRateAfterLoader(c.romBoot && c.switchBaud);
    ctrl->SetYmodemPackageSize(c.packageSize);
    ctrl->BuildBurnCmdList(package.Map(c.romBoot));
    EXPECT_EQ(ctrl->GetBootMode(), c.romBoot ? 0 : 1);
    ASSERT_TRUE(Open(c.link, arguments)) << sim.Errors().constData();

    QList<double> progress;
    QObject::connect(ctrl.get(), &BurnCtrl::SignalSetProgressValue, reports.get(),
                     [&progress](int value) { progress << Percent(value); });
    Connect();
    ASSERT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();

    const QByteArray flash = Flash();
    for (int i = 1; i < kParts.size(); ++i) {
        EXPECT_EQ(flash.mid(static_cast<int>(kParts[i].address), kParts[i].size), package.contents.at(i))
            << kParts[i].name;
    }
    if (c.romBoot) {
        EXPECT_EQ(testsupport::ReadAll(Path(QStringLiteral("ram/loader.bin"))), package.contents.at(0));
    }
    EXPECT_TRUE(Events(QStringLiteral("error")).isEmpty()) << sim.Errors().constData();
    const QList<QJsonObject> settings = Events(QStringLiteral("settings"));
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_EQ(settings.last().value(QStringLiteral("baud")).toInt(), c.switchBaud ? 921600 : 115200);
    if (c.romBoot && c.switchBaud) {
        EXPECT_EQ(settings.last().value(QStringLiteral("from")).toString(), QStringLiteral("0xA55A"));
    }

    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100.0);
    for (int i = 1; i < progress.size(); ++i) {
        EXPECT_LE(progress.at(i - 1), progress.at(i)) << "line " << i;
    }
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("All images burnt successfully.")));
}

INSTANTIATE_TEST_SUITE_P(
    Boots, Road,
    ::testing::Values(RoadCase{"RomPty", true, false, Link::Pty, 1024}, RoadCase{"RomSwitchPty", true, true, Link::Pty, 2048},
                      RoadCase{"RomTcp", true, false, Link::Tcp, 4096}, RoadCase{"RomSwitchTcp", true, true, Link::Tcp, 8192},
                      RoadCase{"FlashPty", false, false, Link::Pty, 8192},
                      RoadCase{"FlashSwitchPty", false, true, Link::Pty, 4096},
                      RoadCase{"FlashTcp", false, false, Link::Tcp, 1024},
                      RoadCase{"FlashSwitchTcp", false, true, Link::Tcp, 2048}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// After the end job the command line lingers (the board's last messages still come in) before the
// program ends with the result. The worker keeps serving its queue then, and sleeps between events
// instead of polling a core for the whole time.
using CommandLineEnd = wifitest::BoardFixture;

TEST_F(CommandLineEnd, TheProgramLingersAsleepAfterTheEndJob)
{
    constexpr int kLingerMs = 400;
    std::atomic<int> exitCode{-100};  // set by the hook on the worker
    std::atomic<qint64> lingeredMs{-1};
    std::atomic<bool> lingering{false};
    std::atomic<int> sleeps{0};
    std::atomic<bool> served{false};
    QElapsedTimer sinceFinish;
    QMetaObject::Connection sleepCount;
    platform::SetExitHook([&](int code) {
        lingering = false;
        lingeredMs = sinceFinish.elapsed();
        exitCode = code;
        return true;
    });
    // The end job's pass comes on the worker thread, just before the linger.
    QObject::connect(ctrl.get(), &BurnCtrl::SignalBurnFileFinish, ctrl.get(), [&] {
        sinceFinish.start();
        sleepCount = QObject::connect(QAbstractEventDispatcher::instance(QThread::currentThread()),
                                      &QAbstractEventDispatcher::aboutToBlock, [&] { sleeps += lingering ? 1 : 0; });
        lingering = true;
        QMetaObject::invokeMethod(ctrl->GetWorker(), [&] { served = lingering.load(); }, Qt::QueuedConnection);
    }, Qt::DirectConnection);

    const wifitest::Package package = MakePackage({{"loader.bin", 0x0, 2000, 0}, {"app.bin", 0x10000, 3000, 1}});
    TimeoutTable delays = ctrl->GetTimeoutTable();
    delays.familyDelays.insert(QString::fromLatin1(WifiDelay::kEndJobLinger.name), kLingerMs);
    ctrl->SetTimeoutTable(delays);
    ctrl->SetCmdLineMode(1);
    ctrl->SetAutoBurn(true);
    ctrl->BuildBurnCmdList(package.Map());
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    ASSERT_TRUE(testsupport::WaitFor([&] { return exitCode != -100; }, 20000)) << reports->AllText().toStdString();
    platform::SetExitHook(nullptr);
    QObject::disconnect(sleepCount);
    EXPECT_EQ(exitCode.load(), 0);
    EXPECT_GE(lingeredMs.load(), kLingerMs - 5) << "the program ends only after its linger";
    EXPECT_TRUE(served.load()) << "what reaches the worker during the linger is served";
    EXPECT_GT(sleeps.load(), 0) << "the worker waits for events during the linger rather than polling";
}

}  // namespace

namespace {

// A connect that times out ends a command-line run once, however late the main thread gets round to
// the exit: here it never does, and the worker's connect timer would go on ticking.
TEST_F(CommandLineEnd, AConnectTimeOutEndsTheRunOnceHoweverLateTheExitComes)
{
    std::atomic<int> exits{0};
    platform::SetExitHook([&](int) {
        ++exits;
        return true;
    });
    const wifitest::Package package = MakePackage({{"loader.bin", 0x0, 2000, 0}, {"app.bin", 0x10000, 3000, 1}});
    ctrl->SetCmdLineMode(1);
    ctrl->SetAutoBurn(true);
    ctrl->SetConnectTimeout(300);
    ctrl->BuildBurnCmdList(package.Map());
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--fault"), QStringLiteral("refuse@hs")}));
    Connect();
    ASSERT_TRUE(testsupport::WaitFor([&] { return exits.load() > 0; }, 20000)) << reports->AllText().toStdString();
    // As many ticks of the connect pace again as the whole connect had: a timer left running has
    // handled some of them by the time a probe on the same worker has.
    std::atomic<int> probeTicks{0};
    QTimer* probe = nullptr;
    QMetaObject::invokeMethod(ctrl->GetWorker(), [&] {
        probe = new QTimer;
        QObject::connect(probe, &QTimer::timeout, [&] { ++probeTicks; });
        probe->start(10);
    }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(testsupport::WaitFor([&] { return probeTicks.load() >= 30; }, 20000));
    QMetaObject::invokeMethod(ctrl->GetWorker(), [&] { delete probe; }, Qt::BlockingQueuedConnection);
    platform::SetExitHook(nullptr);
    EXPECT_EQ(exits.load(), 1);
    EXPECT_EQ(reports->AllText().count(QStringLiteral("Wait connect success flag timeout.")), 1) << reports->AllText().toStdString();
    EXPECT_EQ(reports->results.count(1u), 1);
}

}  // namespace
