// End to end: a click on "Send file" that comes while the controller's worker is still inside the
// connect's success step, through the real window and the real Wi-Fi controller on the board simulator.
// The interleaving is forced every time, not left to load: hooks on the controller's own state signal,
// connected directly, hold the worker in the success step (connected, state 7) until the click has been
// made, and hold a start made on the window's thread until the worker has started a burn of its own.
// Whatever the click does, the board's flash holds every image at its own address and the burn leaves
// one record.
#include "../wifi_fixtures.h"

#include "common/burnrecords.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"
#include "mainwindow/comboboxcom.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <atomic>

namespace {

using wifitest::Prompts;
using wifitest::WifiAppDir;
using wifitest::Window;

constexpr int kCom = 7;
constexpr int kHookBoundMs = 20000;  // a hook never waits longer; a pass never comes near it
constexpr uint kResultKind = 3;
constexpr uint kDoing = static_cast<uint>(-2);
constexpr uint kNoValue = 0xFFFFFFFFu;
constexpr uint kWaitingForCommand = 7;
const QString kRule(54, QLatin1Char('='));
const QString kSuccessBanner = kRule + QStringLiteral("\nAll images burnt successfully.\n") + kRule + QStringLiteral("\n");
const QString kFailureBanner = kRule + QStringLiteral("\nImages burn failed.\n") + kRule + QStringLiteral("\n");
const QString kBusyBox = QStringLiteral("error|Embervox is busy. Please wait until it is idle.");

// Two images of one name, each at its own address: a skipped image shows in the flash.
const QVector<wifitest::PackagePart> kParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"x.bin", 0x10000, 0xc68, 1},
    {"x.bin", 0x20000, 0x2478, 1},
};

void WaitBounded(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(kHookBoundMs);
    while (!done() && !deadline.hasExpired()) {
        QThread::msleep(1);
    }
}

// The hooks on one controller. The worker's success step (its first state 7) waits until the test has
// clicked or the window's thread has begun a start of its own; a start begun on the window's thread
// (its "Doing") waits until the worker has begun one too. A controller that runs every start on its
// worker never meets the second hook, and its worker goes on as soon as the click has been queued.
class ClickRaceHooks {
public:
    explicit ClickRaceHooks(BurnCtrl* ctrl)
    {
        QObject::connect(
            ctrl, &BurnCtrl::SignalNotifyState, ctrl,
            [this](uint kind, uint value) {
                const bool onGuiThread = QThread::currentThread() == guiThread;
                if (kind == kWaitingForCommand && value == kNoValue && !onGuiThread && !inSuccessStep.exchange(true)) {
                    WaitBounded([this] { return clicked || startedOnGuiThread; });
                    heldWorkerBounded = !(clicked || startedOnGuiThread);
                } else if (kind == kResultKind && value == kDoing) {
                    if (onGuiThread) {
                        startedOnGuiThread = true;
                        WaitBounded([this] { return startedOnWorker.load(); });
                    } else {
                        startedOnWorker = true;
                    }
                }
            },
            Qt::DirectConnection);
    }

    QThread* const guiThread = QThread::currentThread();
    std::atomic<bool> inSuccessStep{false};
    std::atomic<bool> clicked{false};
    std::atomic<bool> startedOnGuiThread{false};
    std::atomic<bool> startedOnWorker{false};
    std::atomic<bool> heldWorkerBounded{false};
};

class ClickDuringConnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = appDir.path() + QStringLiteral("/files/sample.fwpkg");
        built = wifitest::BuildPackage(appDir, kParts, 7, package);
        ASSERT_TRUE(built.built);
        flash = appDir.path() + QStringLiteral("/flash.bin");
        BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chip) { return new WifiBurnCtrl(chip); });
        testsupport::WriteUsedFlash(flash, 1 << 20, 7);  // a used board
        const QByteArray ready = testsupport::StartSimulator(
            board, QStringLiteral(BOARDSIM_EXECUTABLE),
            QStringList{QStringLiteral("--pty-link"), appDir.ComDir() + QStringLiteral("/COM%1").arg(kCom),
                        QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-size"), QStringLiteral("1M"),
                        QStringLiteral("--flash-file"), flash});
        ASSERT_TRUE(ready.startsWith("READY")) << board.readAllStandardError().constData();
    }

    void TearDown() override
    {
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            if (!board.waitForFinished(3000)) {
                board.kill();
                board.waitForFinished(2000);
            }
        }
    }

    // The package selected, Auto burn as asked, COM7 chosen; Connect clicked, and Send file clicked once
    // the worker is held in the connect's success step.
    void ConnectAndClickSendFileInTheSuccessStep(Window& window, ClickRaceHooks& hooks, bool autoBurn)
    {
        prompts.fileAnswers = QStringList{package};
        window.Child<QPushButton>("btnSelectFile")->click();
        ASSERT_EQ(window.Model()->rowCount(), kParts.size());
        window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(autoBurn);
        window.Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(false);
        window.Child<BurnDlg::ComboBoxCom>("comboBoxCom")->setCurrentText(QStringLiteral("COM%1").arg(kCom));
        window.Child<QPushButton>("btnConnect")->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return hooks.inSuccessStep.load(); }, 60000))
            << window.LogText().toStdString();
        ASSERT_TRUE(window.mainBurnCtrl->IsConnected());
        window.Child<QPushButton>("btnSendFile")->click();
        hooks.clicked = true;
    }

    // Every image in the flash at its own address.
    void ExpectEveryImageAtItsAddress()
    {
        const QByteArray flashBytes = testsupport::ReadAll(flash);
        EXPECT_TRUE(flashBytes.mid(0x10000, 0xc68) == built.images.at(1)) << "the first x.bin";
        EXPECT_TRUE(flashBytes.mid(0x20000, 0x2478) == built.images.at(2)) << "the second x.bin";
    }

    // The record follows the banner on the worker: it is awaited, then it must be the only one.
    void ExpectOneRecordOfAPass()
    {
        ASSERT_TRUE(testsupport::WaitFor([&] { return !recordstest::ReadBurnRecords(appDir.path()).isEmpty(); }, 10000));
        const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir.path());
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().result, QStringLiteral("成功"));
    }

    bool BurnEnded(Window& window) const
    {
        return window.LogText().contains(kSuccessBanner) || window.LogText().contains(kFailureBanner);
    }

    WifiAppDir appDir{3};
    Prompts prompts;
    QString package;
    QString flash;
    wifitest::TestPackage built;
    QProcess board;
};

// Without Auto burn the click starts the burn: it is taken once the connect has succeeded, and the
// burn sends the loader once and every image.
TEST_F(ClickDuringConnect, SendFileInTheConnectsSuccessStepBurnsEveryImageOnce)
{
    Window window(3);
    ClickRaceHooks hooks(window.mainBurnCtrl);
    ASSERT_NO_FATAL_FAILURE(ConnectAndClickSendFileInTheSuccessStep(window, hooks, false));
    ASSERT_TRUE(testsupport::WaitFor([&] { return BurnEnded(window) || !prompts.messages.isEmpty(); }, 60000))
        << window.LogText().toStdString();
    EXPECT_FALSE(hooks.startedOnGuiThread) << "a burn was started on the window's thread";
    EXPECT_FALSE(hooks.heldWorkerBounded);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(", ").toStdString();
    EXPECT_TRUE(window.LogText().contains(kSuccessBanner)) << window.LogText().toStdString();
    EXPECT_FALSE(window.LogText().contains(kFailureBanner)) << window.LogText().toStdString();
    ExpectEveryImageAtItsAddress();
    ExpectOneRecordOfAPass();
}

// With Auto burn the connect burns by itself once it has settled: a click meanwhile is refused with the
// busy box, and the connect's own burn sends every image once.
TEST_F(ClickDuringConnect, SendFileWhileAnAutoBurnConnectSettlesIsRefusedAndTheBurnPasses)
{
    Window window(3);
    ClickRaceHooks hooks(window.mainBurnCtrl);
    ASSERT_NO_FATAL_FAILURE(ConnectAndClickSendFileInTheSuccessStep(window, hooks, true));
    ASSERT_TRUE(testsupport::WaitFor([&] { return BurnEnded(window); }, 60000)) << window.LogText().toStdString();
    EXPECT_FALSE(hooks.startedOnGuiThread) << "a burn was started on the window's thread";
    EXPECT_FALSE(hooks.heldWorkerBounded);
    EXPECT_EQ(prompts.Boxes(), QStringList{kBusyBox}) << prompts.Boxes().join(", ").toStdString();
    EXPECT_TRUE(window.LogText().contains(kSuccessBanner)) << window.LogText().toStdString();
    EXPECT_FALSE(window.LogText().contains(kFailureBanner)) << window.LogText().toStdString();
    ExpectEveryImageAtItsAddress();
    ExpectOneRecordOfAPass();
}

}  // namespace
