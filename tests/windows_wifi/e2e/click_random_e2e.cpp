// End to end, seeded: the Wi-Fi window clicks one of its board buttons (Send file, Read efuse, Export)
// at a moment drawn among the controller's own steps on its worker (the n-th state or result it reports
// after Connect: the handshake, the connect's success, the settle, the loader, an image), with the
// worker held there until the click has been made. The board's pace is drawn too: its line rate, its
// 'C' repeat, its programming and erase times, a late handshake answer. Then the window finishes as a
// user would: once nothing runs, a burn that has not begun is started with Send file.
//
// Invariant oracle, whatever the click met: every burn begun ("Doing") ends in one record; a pass is
// printed and recorded only when the flash holds every image at its own address; the only boxes are the
// refusals of a busy or unconnected board. A failure prints the seed; EMBERVOX_CLICK_SEED=<n> replays
// one, EMBERVOX_CLICK_ALL_SEEDS=1 adds the soak seeds (100 to 159), EMBERVOX_CLICK_LOG=1 prints each
// run's log.
#include "../wifi_fixtures.h"

#include "common/burnrecords.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"
#include "mainwindow/comboboxcom.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

using wifitest::Prompts;
using wifitest::WifiAppDir;
using wifitest::Window;

constexpr int kCom = 7;
constexpr int kHookBoundMs = 20000;
constexpr int kReplyWaitMs = 5000;
constexpr uint kResultKind = 3;
constexpr uint kDoing = static_cast<uint>(-2);
constexpr uint kWaiting = static_cast<uint>(-3);
constexpr uint kNoValue = 0xFFFFFFFFu;
const QString kRule(54, QLatin1Char('='));
const QString kSuccessBanner = kRule + QStringLiteral("\nAll images burnt successfully.\n") + kRule + QStringLiteral("\n");
const QString kFailureBanner = kRule + QStringLiteral("\nImages burn failed.\n") + kRule + QStringLiteral("\n");
// The refusals a click may meet; any other box is a fault.
const QStringList kRefusals = {
    QStringLiteral("error|Embervox is busy. Please wait until it is idle."),
    QStringLiteral("error|COM not open."),
};

const QVector<wifitest::PackagePart> kParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"x.bin", 0x10000, 0xc68, 1},
    {"x.bin", 0x20000, 0x2478, 1},
};

enum class Button { SendFile, ReadEfuse, Export };

const char* Name(Button b)
{
    switch (b) {
    case Button::SendFile: return "Send file";
    case Button::ReadEfuse: return "Read efuse";
    case Button::Export: return "Export";
    }
    return "";
}

struct Plan {
    quint32 seed = 0;
    bool autoBurn = false;
    Button button = Button::SendFile;
    int clickAtEvent = 1;  // the n-th state or result the worker reports after Connect
    int holdAfterClickMs = 0;
    QStringList board;  // the simulator's pace

    std::string Describe() const
    {
        return QStringLiteral("seed %1: %2 at worker event %3 (+%4 ms), auto burn %5, board [%6]")
            .arg(seed)
            .arg(QLatin1String(Name(button)))
            .arg(clickAtEvent)
            .arg(holdAfterClickMs)
            .arg(autoBurn ? QStringLiteral("on") : QStringLiteral("off"), board.join(QLatin1Char(' ')))
            .toStdString();
    }
};

Plan MakePlan(quint32 seed)
{
    QRandomGenerator rng(seed);
    Plan plan;
    plan.seed = seed;
    plan.autoBurn = rng.bounded(2) == 1;
    plan.button = static_cast<Button>(rng.bounded(3));
    // The connect reports a few states and the burn a few dozen: most draws land around the connect's
    // success and the settle, some inside the burn, a few after it.
    plan.clickAtEvent = 1 + static_cast<int>(rng.bounded(rng.bounded(4) == 0 ? 40 : 8));
    plan.holdAfterClickMs = static_cast<int>(rng.bounded(25));
    const int rates[] = {0, 0, 92160, 46080};
    if (const int rate = rates[rng.bounded(4)]; rate > 0) {
        plan.board << QStringLiteral("--rate") << QString::number(rate);
    }
    plan.board << QStringLiteral("--c-interval") << QString::number(100 + rng.bounded(900));
    plan.board << QStringLiteral("--write-ms") << QString::number(rng.bounded(40));
    plan.board << QStringLiteral("--erase-ms-per-64k") << QString::number(rng.bounded(30));
    if (rng.bounded(3) == 0) {
        plan.board << QStringLiteral("--fault") << QStringLiteral("late@hs#1:%1").arg(20 + rng.bounded(150));
    }
    return plan;
}

// Holds the worker at the plan's event until the click has been made; counts the burns begun.
class ClickHook {
public:
    ClickHook(BurnCtrl* ctrl, int atEvent) : atEvent(atEvent)
    {
        QObject::connect(
            ctrl, &BurnCtrl::SignalNotifyState, ctrl,
            [this](uint kind, uint value) {
                const bool onGui = QThread::currentThread() == guiThread;
                if (kind == kResultKind && value == kDoing) {
                    ++doing;
                    doingOnGui = doingOnGui || onGui;
                    // A burn begun while another is under way: two starts of one job list.
                    overlapping = overlapping || burnOpen.exchange(true);
                } else if (kind == kResultKind && value != kWaiting && !burnOpen.exchange(false) && value != 0) {
                    ++toolFailures;  // a tool's run (a read-back) that failed: it has a record of its own
                }
                const bool stateOrResult = value == kNoValue || kind == kResultKind;
                if (onGui || !stateOrResult || ++events != this->atEvent) {
                    return;
                }
                held = true;
                const QDeadlineTimer bound(kHookBoundMs);
                while (!released && !bound.hasExpired()) {
                    QThread::msleep(1);
                }
            },
            Qt::DirectConnection);
        // A burn without Auto burn passes with its report, which has no result of its own.
        QObject::connect(
            ctrl, &BurnCtrl::SignalInsertPlainText, ctrl,
            [this](const QString& text) {
                if (text.contains(QStringLiteral("All images burnt successfully."))) {
                    burnOpen = false;
                }
            },
            Qt::DirectConnection);
    }

    QThread* const guiThread = QThread::currentThread();
    const int atEvent;
    std::atomic<int> events{0};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::atomic<int> doing{0};
    std::atomic<int> toolFailures{0};
    std::atomic<bool> burnOpen{false};
    std::atomic<bool> overlapping{false};
    std::atomic<bool> doingOnGui{false};
};

class ClickDuringConnectRandom : public ::testing::TestWithParam<quint32> {
protected:
    void SetUp() override
    {
        package = appDir.path() + QStringLiteral("/files/sample.fwpkg");
        built = wifitest::BuildPackage(appDir, kParts, 7, package);
        ASSERT_TRUE(built.built);
        flash = appDir.path() + QStringLiteral("/flash.bin");
        BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chip) { return new WifiBurnCtrl(chip); });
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

    void StartBoard(const QStringList& pace)
    {
        testsupport::WriteUsedFlash(flash, 1 << 20, 7);
        const QByteArray ready = testsupport::StartSimulator(
            board, QStringLiteral(BOARDSIM_EXECUTABLE),
            QStringList{QStringLiteral("--pty-link"), appDir.ComDir() + QStringLiteral("/COM%1").arg(kCom),
                        QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-size"), QStringLiteral("1M"),
                        QStringLiteral("--flash-file"), flash}
                + pace);
        ASSERT_TRUE(ready.startsWith("READY")) << board.readAllStandardError().constData();
    }

    void Click(Window& window, Button button)
    {
        switch (button) {
        case Button::SendFile: window.Child<QPushButton>("btnSendFile")->click(); break;
        case Button::ReadEfuse: window.Child<QPushButton>("btnReadEfuse")->click(); break;
        case Button::Export: window.Child<QPushButton>("btnExport")->click(); break;
        }
    }

    bool FlashHoldsEveryImage() const
    {
        const QByteArray bytes = testsupport::ReadAll(flash);
        return bytes.mid(0x10000, 0xc68) == built.images.at(1) && bytes.mid(0x20000, 0x2478) == built.images.at(2);
    }

    // Nothing runs: the worker has answered everything asked of it, and is neither busy nor settling.
    // False at once when the hook holds the worker meanwhile (it would not answer before the click).
    bool AtRest(BurnCtrl* ctrl, const ClickHook& hook)
    {
        auto rest = std::make_shared<std::atomic<int>>(-1);
        ctrl->AskWorker(ctrl, [ctrl] { return ctrl->IsAtRest() ? 1 : 0; }, [rest](int answer) { *rest = answer; });
        const bool holdMayCome = !hook.released;
        testsupport::WaitFor([&] { return rest->load() >= 0 || (holdMayCome && hook.held); }, 10000);
        return rest->load() == 1;
    }

    void Play(const Plan& plan)
    {
        ASSERT_NO_FATAL_FAILURE(StartBoard(plan.board));
        Window window(3);
        BurnCtrl* ctrl = window.mainBurnCtrl;
        // A read-back asked of the boot ROM (no loader runs yet) is never answered: it fails sooner.
        TimeoutTable waits = ctrl->GetTimeoutTable();
        waits.replyMs = kReplyWaitMs;
        ctrl->SetTimeoutTable(waits);
        ClickHook hook(ctrl, plan.clickAtEvent);
        prompts.fileAnswers = QStringList{package};
        window.Child<QPushButton>("btnSelectFile")->click();
        ASSERT_EQ(window.Model()->rowCount(), kParts.size());
        window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(plan.autoBurn);
        window.Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(false);
        window.Child<QLineEdit>("lineEditSelectTarget")->setText(appDir.path() + QStringLiteral("/export.bin"));
        window.Child<QLineEdit>("lineEditAddr")->setText(QStringLiteral("0x10000"));
        window.Child<QLineEdit>("lineEditSize")->setText(QStringLiteral("4096"));
        window.Child<BurnDlg::ComboBoxCom>("comboBoxCom")->setCurrentText(QStringLiteral("COM%1").arg(kCom));
        window.Child<QPushButton>("btnConnect")->click();

        // The click at the drawn step, or once the connect rests (without Auto burn it reports only a
        // few steps) or the run is over, when it never came that far.
        const auto burnEnded = [&] {
            return window.LogText().contains(kSuccessBanner) || window.LogText().contains(kFailureBanner);
        };
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return hook.held || burnEnded() || (ctrl->IsConnected() && AtRest(ctrl, hook)); }, 60000))
            << window.LogText().toStdString();
        if (!hook.held) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return AtRest(ctrl, hook); }, 60000));
        }
        Click(window, plan.button);
        QThread::msleep(static_cast<unsigned long>(plan.holdAfterClickMs));
        hook.released = true;

        // Finished as a user would: what runs ends; a burn that never began is begun with Send file.
        ASSERT_TRUE(testsupport::WaitFor([&] { return (hook.doing == 0 || burnEnded()) && AtRest(ctrl, hook); }, 90000))
            << window.LogText().toStdString();
        if (hook.doing == 0) {
            ASSERT_TRUE(ctrl->IsConnected()) << window.LogText().toStdString();
            window.Child<QPushButton>("btnSendFile")->click();
            ASSERT_TRUE(testsupport::WaitFor([&] { return burnEnded() && AtRest(ctrl, hook); }, 90000))
                << window.LogText().toStdString();
        }

        // The oracle.
        EXPECT_FALSE(hook.doingOnGui) << "a burn began on the window's thread";
        for (const QString& box : prompts.Boxes()) {
            EXPECT_TRUE(kRefusals.contains(box)) << box.toStdString();
        }
        EXPECT_GE(hook.doing.load(), 1);
        EXPECT_FALSE(hook.overlapping) << "a burn began while another was under way";
        EXPECT_FALSE(hook.burnOpen) << "a burn begun has no result";
        // Each burn, and each tool run that failed, ends in one record (it follows the banner on the worker).
        const int runs = hook.doing + hook.toolFailures;
        testsupport::WaitFor([&] { return recordstest::ReadBurnRecords(appDir.path()).size() >= runs; }, 10000);
        const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir.path());
        EXPECT_EQ(records.size(), runs) << window.LogText().toStdString();
        const int passes = window.LogText().count(kSuccessBanner);
        int recordedPasses = 0;
        for (const recordstest::BurnRecord& record : records) {
            recordedPasses += record.result == QStringLiteral("成功") ? 1 : 0;
        }
        EXPECT_EQ(recordedPasses, passes) << window.LogText().toStdString();
        if (passes > 0 || recordedPasses > 0) {
            EXPECT_TRUE(FlashHoldsEveryImage()) << "a pass with an image missing";
        }
        if (qEnvironmentVariableIsSet("EMBERVOX_CLICK_LOG")) {
            std::printf("%s\n", window.LogText().toStdString().c_str());
        }
        // The board is a good one: the burn passes, whatever the click met.
        EXPECT_GE(passes, 1) << window.LogText().toStdString();
    }

    WifiAppDir appDir{3};
    Prompts prompts;
    QString package;
    QString flash;
    wifitest::TestPackage built;
    QProcess board;
};

TEST_P(ClickDuringConnectRandom, EveryBurnEndsInOneRecordAndAPassHoldsEveryImage)
{
    const Plan plan = MakePlan(GetParam());
    SCOPED_TRACE("replay with EMBERVOX_CLICK_SEED=" + std::to_string(plan.seed) + " (" + plan.Describe() + ")");
    std::printf("%s\n", plan.Describe().c_str());
    Play(plan);
}

QList<quint32> Seeds()
{
    bool ok = false;
    const quint32 one = qEnvironmentVariable("EMBERVOX_CLICK_SEED").toUInt(&ok);
    if (ok) {
        return {one};
    }
    // 129 and 130 click Send file as an auto-burn connect reaches the board: where a click raced the
    // worker, both started the job list twice and passed with an image missing.
    QList<quint32> seeds{3, 8, 21, 42, 129, 130};
    if (qEnvironmentVariableIntValue("EMBERVOX_CLICK_ALL_SEEDS") == 1) {
        for (quint32 s = 100; s < 160; ++s) {
            seeds << s;
        }
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClickDuringConnectRandom, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
