// The multi-station window's robotic arm and configuration with recording station controllers: the
// command bytes, one command per batch read at a pseudo-terminal peer with the line settings, the
// refusals of "Connect all", a report on a closed port, the arm's link lost and back, the figures and
// clock; "Save config" with its export, the start-up load, and what the load keeps.
#include "arm_settings.h"
#include "pty_peer.h"
#include "station_fixtures.h"

#include "foundation/dataconvert.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/roboticarmcommand.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMutex>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <utility>
#include <sys/resource.h>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;
using stationtest::PtyPeer;
using stationtest::StationCreators;
using wifitest::Prompts;
using wifitest::WifiAppDir;

constexpr uint kResult = 3;

// Results of the stations: {station, code} in order.
void Notify(MultipleBurnDlg& window, std::initializer_list<std::pair<int, int>> results)
{
    for (const auto& [station, code] : results) {
        window.OnStationNotify(station, kResult, static_cast<uint>(code));
    }
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// "Connect all" makes every station's controller report Waiting: the batch starts.
void ConnectAll(MultipleBurnDlg& window)
{
    Child<QPushButton>(window, "btnConnectAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.Batch().GetState() == BurnDlg::BatchCounter::Start; }));
}

QAction* MenuAction(const MultipleBurnDlg& window, const QString& text)
{
    for (QAction* action : Child<QMenu>(window, "menuSetting")->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

TEST(RoboticArmCommand, TurnsTheSettingsTextsIntoBytes)
{
    const struct {
        const char* pass;
        const char* fail;
        QByteArray passBytes;
        QByteArray failBytes;
    } table[] = {
        {"OK", "NG", "OK", "NG"},
        {"  OK \t", " NG ", "OK", "NG"},
        {"0x5A 0xA5 0x01", "NG", QByteArray("\x5A\xA5\x01"), QByteArray()},
        {"0xAA 0x00 0x55", "55 66", QByteArray("\xAA"), QByteArray("\x55\x66")},
        {"0x01", "ERR", QByteArray("\x01"), QByteArray("\x0E")},
        {"0x123", "0x0", QByteArray("\x01\x23"), QByteArray()},
        {"0X01", "0x01", "0X01", "0x01"},
        {"", "", QByteArray(), QByteArray()},
    };
    for (const auto& row : table) {
        const BurnDlg::RoboticArmCommands commands =
            BurnDlg::MakeRoboticArmCommands(QString::fromLatin1(row.pass), QString::fromLatin1(row.fail));
        EXPECT_EQ(commands.pass.toHex(' '), row.passBytes.toHex(' ')) << row.pass;
        EXPECT_EQ(commands.fail.toHex(' '), row.failBytes.toHex(' ')) << row.fail;
    }
}

class ArmWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.AddComPort(11);
        app.AddComPort(12);
        window.SetChipType(3);
        // A line burns an image: "Connect all" refuses a list that writes nothing.
        window.SetBinFileMap({{0, wifitest::Image(QStringLiteral("/x/a.bin"), QStringLiteral("a.bin"), 8)}});
        window.SetStationCount(2);
        window.LayoutStations();
        arm()->SetUseRoboticArm(true);
        arm()->SetComNum(5);
        arm()->SetComSetting(57600, 7, 2, 0, 1);
        arm()->SetPassInfo(QStringLiteral(" OK "));
        arm()->SetFailInfo(QStringLiteral("NG"));
    }

    DiaglogSerialSettingClass::DiaglogSerialSetting* arm() const { return window.RoboticArmDialog(); }

    WifiAppDir app{3};
    Prompts prompts;
    StationCreators creators;
    MultipleBurnDlg window;
};

TEST_F(ArmWindow, SendsOneCommandPerBatchWithTheDialogsLineSettings)
{
    PtyPeer peer(app.ComDir() + QStringLiteral("/COM5"));
    ASSERT_TRUE(peer.IsValid());
    ConnectAll(window);
    ASSERT_TRUE(window.IsRoboticArmPortOpen());
    EXPECT_EQ(window.GetStationCount(), 2);
    const stationtest::PtyLineSettings line = peer.LineSettings();
    EXPECT_EQ(line.baud, 57600U);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_TRUE(line.hardwareFlow);

    Notify(window, {{0, -2}, {1, -2}, {0, 0}});
    EXPECT_EQ(peer.WaitForBytes(1, 300), QByteArray());
    Notify(window, {{1, 0}});
    EXPECT_EQ(peer.WaitForBytes(2, 3000), QByteArray("OK"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditSuccess")->text(), QStringLiteral("2"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditRate")->text(), QStringLiteral("100%"));
    // The boards are swapped: the stations come back Waiting, which is no batch of its own.
    Notify(window, {{0, -3}, {1, -3}});
    // The next batch: one pass, one failure.
    Notify(window, {{0, -2}, {1, -2}, {0, 0}});
    EXPECT_EQ(peer.WaitForBytes(3, 300), QByteArray("OK"));
    Notify(window, {{1, 9}});
    EXPECT_EQ(peer.WaitForBytes(4, 3000), QByteArray("OKNG"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditFail")->text(), QStringLiteral("1"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditRate")->text(), QStringLiteral("75%"));

    Child<QPushButton>(window, "btnDisconnectAll")->click();
    EXPECT_FALSE(window.IsRoboticArmPortOpen());
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditSuccess")->text(), QStringLiteral("0"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditRate")->text(), QStringLiteral("0%"));
    EXPECT_EQ(window.Batch().GetState(), BurnDlg::BatchCounter::WaitReady);
    EXPECT_EQ(peer.WaitForBytes(5, 200), QByteArray("OKNG"));
}

TEST_F(ArmWindow, SendsTheHexadecimalFormAndNothingWhileTheArmIsNotUsed)
{
    PtyPeer peer(app.ComDir() + QStringLiteral("/COM5"));
    arm()->SetPassInfo(QStringLiteral("0x5A 0xA5 0x00 0x01"));
    arm()->SetFailInfo(QStringLiteral("NG"));
    ConnectAll(window);
    Notify(window, {{0, -2}, {1, -2}, {0, 0}, {1, 0}});
    EXPECT_EQ(peer.WaitForBytes(2, 3000).toHex(' '), QByteArray("5a a5"));
    Child<QPushButton>(window, "btnDisconnectAll")->click();

    arm()->SetUseRoboticArm(false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(window, "btnConnectAll")->isEnabled(); }));
    ConnectAll(window);
    EXPECT_FALSE(window.IsRoboticArmPortOpen());
    Notify(window, {{0, -2}, {1, -2}, {0, 0}, {1, 0}});
    EXPECT_EQ(peer.WaitForBytes(3, 200).toHex(' '), QByteArray("5a a5"));
}

TEST_F(ArmWindow, ConnectAllStopsBeforeAnyStationWhenTheArmPortIsMissingOrDoesNotOpen)
{
    const struct {
        int com;
        QString box;
    } table[] = {
        {0, QStringLiteral("|Please configure the serial port for the robotic arm first.")},
        {9, QStringLiteral("|Failed to open COM9. Check whether COM is busy or does not exist.")},
        {11, QStringLiteral("|Station 1 and the robotic arm both have COM11. A port opens for one of them only: give "
                            "the robotic arm a port of its own, then connect again.")},
    };
    for (const auto& row : table) {
        arm()->SetComNum(row.com);
        prompts.messages.clear();
        Child<QPushButton>(window, "btnConnectAll")->click();
        EXPECT_EQ(prompts.Boxes(), QStringList{row.box});
        EXPECT_EQ(window.GetStationCount(), 0);
        for (const MultipleBurnDlgForOne* station : window.Stations()) {
            EXPECT_FALSE(station->IsStarted());
        }
    }
}

// The window's lines about the arm that go to the application log (its warnings), while it lives.
class ArmLog {
public:
    ArmLog()
    {
        {
            QMutexLocker lock(&mutex);
            lines.clear();
        }
        previous = qInstallMessageHandler(Note);
    }
    ~ArmLog() { qInstallMessageHandler(previous); }
    QStringList Lines() const
    {
        QMutexLocker lock(&mutex);
        return lines;
    }

private:
    static void Note(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg && text.startsWith(QStringLiteral("Robotic arm"))) {
            QMutexLocker lock(&mutex);
            lines << text;
        }
    }

    QtMessageHandler previous = nullptr;
    static QMutex mutex;
    static QStringList lines;
};
QMutex ArmLog::mutex;
QStringList ArmLog::lines;

std::string Reports(const MultipleBurnDlg& window)
{
    QStringList reports;
    for (const MultipleBurnDlg::RoboticArmReport& report : window.RoboticArmReports()) {
        reports << QStringLiteral("%1 %2 %3").arg(report.batch).arg(report.pass ? "PASS" : "FAIL",
                                                                   report.sent ? "sent" : "not sent");
    }
    return reports.join(QStringLiteral(", ")).toStdString();
}

// The command waits for every board of its batch, however late a station's word reaches the window:
// station 2's board has begun (its controller says so on its worker) while that word is still on its
// way as station 1's board passes. The mark the window then asks of station 2 is turned down by its
// controller, the word comes, and the batch ends with station 2's board's result.
TEST_F(ArmWindow, TheCommandWaitsForABoardWhoseStartIsStillOnItsWay)
{
    PtyPeer peer(app.ComDir() + QStringLiteral("/COM5"));
    ASSERT_TRUE(peer.IsValid());
    ConnectAll(window);
    BurnCtrl* second = window.Stations().at(1)->Controller();
    ASSERT_NE(second, nullptr);
    // Its worker sets "Doing"; the notification waits in the window's queue (no event is handled here).
    testsupport::RunOnThreadOf(second->GetWorker(), [second] { second->SetResult(-2); });
    Notify(window, {{0, -2}, {0, 0}});
    EXPECT_EQ(peer.WaitForBytes(1, 500), QByteArray()) << "a command while station 2's board burns";
    EXPECT_EQ(second->GetResult(), -2) << "the mark was taken by a station whose board burns";
    EXPECT_EQ(window.Batch().FailCount(), 0U);
    Notify(window, {{1, 9}});
    EXPECT_EQ(peer.WaitForBytes(2, 3000), QByteArray("NG"));
    EXPECT_EQ(Reports(window), "1 FAIL sent");
}

// The arm is ticked only after "Connect all": its port was never opened, and COM5 is not there.
TEST_F(ArmWindow, AReportOnAPortThatDoesNotOpenIsNamedAsNotSentAndStillEndsTheBatch)
{
    arm()->SetUseRoboticArm(false);
    ConnectAll(window);
    arm()->SetUseRoboticArm(true);
    {
        const ArmLog log;
        Notify(window, {{0, -2}, {1, -2}, {0, 0}, {1, 7}});
        EXPECT_EQ(log.Lines().join('\n').toStdString(), "Robotic arm COM5: the FAIL command of batch 1 was not sent.");
    }
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
              "Robotic arm COM5: the port does not open. Commands not sent: batch 1 (FAIL).");
    EXPECT_EQ(Reports(window), "1 FAIL not sent");
    EXPECT_EQ(window.Batch().BatchPassCount(), 0U);
    EXPECT_EQ(window.Batch().BatchFailCount(), 0U);
}

// The arm's adapter goes away after a batch and comes back; the next batch (a FAIL) ends while it is
// away or once it is back, noticed by the window or not yet. A command that could not be written is
// named and never reaches the arm; the batches after it do.
TEST_F(ArmWindow, ALostLinkIsSaidAndOpenedAgainAndABatchWhileAwayIsNamedAsNotSent)
{
    const struct {
        const char* name;
        bool noticed;  // the window has shown the loss before the batch ends
        bool back;     // the adapter is back when the batch ends (before the window's next try)
    } table[] = {
        {"away, noticed", true, false},
        {"away, not noticed yet", false, false},
        {"back, noticed", true, true},
        {"back at once", false, true},
    };
    const QString lost = QStringLiteral("Robotic arm COM5: the link is lost; connecting again.");
    const QString back = QStringLiteral("Robotic arm COM5: the link is back.");
    const QString notSent = QStringLiteral("Robotic arm COM5: the FAIL command of batch 2 was not sent.");
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        PtyPeer peer(app.ComDir() + QStringLiteral("/COM5"));
        ASSERT_TRUE(peer.IsValid());
        ASSERT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(window, "btnConnectAll")->isEnabled(); }));
        ConnectAll(window);
        Notify(window, {{0, -2}, {1, -2}, {0, 0}, {1, 0}, {0, -3}, {1, -3}});
        ASSERT_EQ(peer.WaitForBytes(2, 3000), QByteArray("OK"));

        const ArmLog log;
        peer.HangUp();
        if (row.noticed) {
            EXPECT_TRUE(testsupport::WaitFor([&] { return window.statusBar()->currentMessage() == lost; }, 5000))
                << window.statusBar()->currentMessage().toStdString();
        }
        if (row.back) {
            ASSERT_TRUE(peer.Restart());
        }
        Notify(window, {{0, -2}, {1, -2}, {0, 0}, {1, 9}});
        if (!row.back) {
            EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
                      (lost + QStringLiteral(" Commands not sent: batch 2 (FAIL).")).toStdString());
            ASSERT_TRUE(peer.Restart());
        }
        const QString shown = back + (row.back ? QString() : QStringLiteral(" Commands not sent: batch 2 (FAIL)."));
        EXPECT_TRUE(testsupport::WaitFor([&] { return window.statusBar()->currentMessage() == shown; }, 5000))
            << window.statusBar()->currentMessage().toStdString();
        Notify(window, {{0, -3}, {1, -3}, {0, -2}, {1, -2}, {0, 0}, {1, 0}});
        const QByteArray arm = row.back ? QByteArray("OKNGOK") : QByteArray("OKOK");
        EXPECT_EQ(peer.WaitForBytes(arm.size(), 3000), arm);
        EXPECT_EQ(Reports(window), row.back ? "1 PASS sent, 2 FAIL sent, 3 PASS sent" : "1 PASS sent, 2 FAIL not sent, 3 PASS sent");
        const QStringList lines = row.back ? QStringList{lost, back} : QStringList{lost, notSent, back};
        EXPECT_EQ(log.Lines().join('\n').toStdString(), lines.join('\n').toStdString());
        Child<QPushButton>(window, "btnDisconnectAll")->click();
        EXPECT_FALSE(window.IsRoboticArmPortOpen());
    }
}

// ---- Settings changed while the line runs --------------------------------------------------------

// The arm's window counting in batches, or (the serial library and MCU windows) every station on its own.
class ArmSettingsWhileConnected : public ArmWindow, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        window.SetIndependentBurn(GetParam());
        ArmWindow::SetUp();
    }

    void Connect()
    {
        Child<QPushButton>(window, "btnConnectAll")->click();
        ASSERT_EQ(window.GetStationCount(), 2);
        // The stations' controllers say they wait for their boards (a batch starts when counted in batches).
        ASSERT_TRUE(testsupport::WaitFor([&] { return window.Batch().ReadyCount() == 2 || GetParam(); }));
    }

    // A batch's results, one by one: no arm hears anything before the last; after it, each peer holds
    // what `after` says (in the order of `peers`).
    void BatchEnds(std::initializer_list<std::pair<int, int>> results, const std::vector<PtyPeer*>& peers,
                   const std::vector<QByteArray>& after, const char* batch)
    {
        SCOPED_TRACE(batch);
        std::vector<QByteArray> before;
        for (PtyPeer* peer : peers) {
            before.push_back(peer->Received());
        }
        int left = static_cast<int>(results.size());
        for (const auto& [station, code] : results) {
            Notify(window, {{station, code}});
            if (--left == 0) {
                break;
            }
            for (size_t p = 0; p < peers.size(); ++p) {
                EXPECT_EQ(peers[p]->Received(), before[p]) << "after station " << station << " reported " << code;
            }
        }
        for (size_t p = 0; p < peers.size(); ++p) {
            EXPECT_EQ(peers[p]->WaitForBytes(after[p].size(), 3000), after[p]) << "peer " << p;
        }
        EXPECT_EQ(prompts.Boxes(), QStringList());
    }

    // Each station's board leaves and a new one comes: nothing of its own for the arm.
    void BoardsSwapped(const std::vector<PtyPeer*>& peers)
    {
        std::vector<QByteArray> before;
        for (PtyPeer* peer : peers) {
            before.push_back(peer->Received());
        }
        Notify(window, {{0, -3}, {1, -3}});
        for (size_t p = 0; p < peers.size(); ++p) {
            EXPECT_EQ(peers[p]->WaitForBytes(before[p].size() + 1, 200), before[p]) << "peer " << p;
        }
    }
};

// The line: the arm configured but not ticked, two batches end (one passes, one fails), the
// operator ticks "use" while the line runs. No command comes at the tick or as the boards are swapped;
// the batch that ends next is the arm's only command, sent as it ends.
TEST_P(ArmSettingsWhileConnected, ABatchThatEndedBeforeTheArmWasTickedIsNeverSent)
{
    PtyPeer peer(app.ComDir() + QStringLiteral("/COM5"));
    ASSERT_TRUE(peer.IsValid());
    arm()->SetUseRoboticArm(false);
    Connect();
    BatchEnds({{0, -2}, {1, -2}, {0, 0}, {1, 0}}, {&peer}, {""}, "batch 1, arm not in use");
    BoardsSwapped({&peer});
    BatchEnds({{0, -2}, {1, -2}, {0, 9}, {1, 0}}, {&peer}, {""}, "batch 2, arm not in use");

    ASSERT_TRUE(stationtest::ChangeArmSettings(window, stationtest::ArmUse(true)));
    EXPECT_EQ(peer.WaitForBytes(1, 200), QByteArray()) << "a command at the tick";
    BoardsSwapped({&peer});
    BatchEnds({{0, -2}, {1, -2}, {0, 0}, {1, 0}}, {&peer}, {"OK"}, "batch 3, arm in use");
    BoardsSwapped({&peer});
    EXPECT_EQ(Reports(window), "3 PASS sent");
}

// Unticked and ticked again, another port, other texts, a station's port refused: every batch that
// ends with the arm in use is sent once, as it ends, with the texts and on the port of that moment.
TEST_P(ArmSettingsWhileConnected, EachBatchThatEndsWithTheArmInUseIsSentOnceWithItsSettingsThen)
{
    PtyPeer com5(app.ComDir() + QStringLiteral("/COM5"));
    PtyPeer com6(app.ComDir() + QStringLiteral("/COM6"));
    ASSERT_TRUE(com5.IsValid() && com6.IsValid());
    const std::vector<PtyPeer*> peers{&com5, &com6};
    Connect();
    BatchEnds({{0, -2}, {1, -2}, {0, 0}, {1, 0}}, peers, {"OK", ""}, "batch 1");

    ASSERT_TRUE(stationtest::ChangeArmSettings(window, stationtest::ArmUse(false)));
    BoardsSwapped(peers);
    BatchEnds({{0, -2}, {1, -2}, {0, 0}, {1, 0}}, peers, {"OK", ""}, "batch 2, unticked");
    ASSERT_TRUE(stationtest::ChangeArmSettings(window, stationtest::ArmUse(true)));
    BoardsSwapped(peers);

    ASSERT_TRUE(stationtest::ChangeArmSettings(window, stationtest::ArmPort(6, " GOOD ", "BAD")));
    BatchEnds({{0, -2}, {1, -2}, {0, 0}, {1, 7}}, peers, {"OK", "BAD"}, "batch 3, on COM6");
    EXPECT_EQ(com6.LineSettings().baud, 57600U);

    EXPECT_FALSE(stationtest::ChangeArmSettings(window, stationtest::ArmPort(11)));
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Station 1 has COM11 while the line is connected. A port opens "
                                                          "for one of them only: choose another port for the robotic arm.")});
    EXPECT_EQ(arm()->GetComNum(), 6);
    stationtest::CancelArmSettings(window);
    prompts.messages.clear();
    BoardsSwapped(peers);
    BatchEnds({{0, -2}, {1, -2}, {0, 0}, {1, 0}}, peers, {"OK", "BADGOOD"}, "batch 4, a station's port refused");
    EXPECT_EQ(Reports(window), "1 PASS sent, 3 FAIL sent, 4 PASS sent");
}

INSTANTIATE_TEST_SUITE_P(Counting, ArmSettingsWhileConnected, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "EveryStationOnItsOwn" : "InBatches");
                         });

// A station's port is the arm's only while the line is not connected ("Connect all" then refuses the
// pair); a port taken while the arm is not in use is refused once the arm is ticked again.
TEST_F(ArmWindow, TheArmDialogRefusesAStationsPortWhileTheLineIsConnected)
{
    PtyPeer peer(app.ComDir() + QStringLiteral("/COM5"));
    ASSERT_TRUE(peer.IsValid());
    ConnectAll(window);
    const QString refusal = QStringLiteral("|Station %1 has COM%2 while the line is connected. A port opens for one of "
                                           "them only: choose another port for the robotic arm.");
    EXPECT_FALSE(stationtest::ChangeArmSettings(window, stationtest::ArmPort(11)));
    EXPECT_EQ(prompts.Boxes(), QStringList{refusal.arg(1).arg(11)});
    EXPECT_EQ(arm()->GetComNum(), 5);
    EXPECT_TRUE(arm()->IsUseRoboticArm());
    stationtest::CancelArmSettings(window);
    EXPECT_FALSE(arm()->isVisible());
    EXPECT_TRUE(window.IsRoboticArmPortOpen());

    // Not in use, the arm may hold any port; ticked again, the station's port is refused.
    stationtest::ArmChange untickedOnStation = stationtest::ArmPort(12);
    untickedOnStation.use = false;
    prompts.messages.clear();
    EXPECT_TRUE(stationtest::ChangeArmSettings(window, untickedOnStation));
    EXPECT_EQ(arm()->GetComNum(), 12);
    EXPECT_FALSE(stationtest::ChangeArmSettings(window, stationtest::ArmUse(true)));
    EXPECT_EQ(prompts.Boxes(), QStringList{refusal.arg(2).arg(12)});
    EXPECT_FALSE(arm()->IsUseRoboticArm());
    stationtest::CancelArmSettings(window);
    Notify(window, {{0, -2}, {1, -2}, {0, 0}, {1, 0}});
    EXPECT_EQ(peer.WaitForBytes(1, 200), QByteArray());

    Child<QPushButton>(window, "btnDisconnectAll")->click();
    prompts.messages.clear();
    EXPECT_TRUE(stationtest::ChangeArmSettings(window, stationtest::ArmUse(true)));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(window, "btnConnectAll")->isEnabled(); }));
    Child<QPushButton>(window, "btnConnectAll")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Station 2 and the robotic arm both have COM12. A port opens "
                                                          "for one of them only: give the robotic arm a port of its "
                                                          "own, then connect again.")});
    EXPECT_EQ(window.GetStationCount(), 0);
}

TEST_F(ArmWindow, CountsOnlyBetweenConnectAllAndDisconnectAllAndTheClockRunsWhileBoardsBurn)
{
    arm()->SetUseRoboticArm(false);
    Notify(window, {{0, -3}, {1, -3}, {0, -2}});
    EXPECT_EQ(window.Batch().GetState(), BurnDlg::BatchCounter::WaitReady);
    ConnectAll(window);
    Notify(window, {{0, -2}});
    auto* time = Child<QLineEdit>(window, "lineEditTime");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !time->text().isEmpty(); }, 2000));
    EXPECT_EQ(time->text(), QStringLiteral("00:00:00"));
    Notify(window, {{1, -2}, {0, 0}, {1, 0}});
    const QString last = time->text();
    QTest::qWait(250);
    EXPECT_EQ(time->text(), last);
    Child<QPushButton>(window, "btnDisconnectAll")->click();
    EXPECT_TRUE(time->text().isEmpty());
    Notify(window, {{0, -3}, {1, -3}});
    EXPECT_EQ(window.Batch().GetState(), BurnDlg::BatchCounter::WaitReady);
    EXPECT_EQ(window.Batch().ReadyCount(), 0U);
}

// ---- Configuration -------------------------------------------------------------------------------

class ConfigWindow : public ::testing::Test {
protected:
    ConfigWindow()
    {
        for (int com : {3, 7, 12}) {
            app.AddComPort(com);
        }
    }

    std::unique_ptr<MultipleBurnDlg> Open(int chipType, int stations)
    {
        auto window = std::make_unique<MultipleBurnDlg>();
        window->SetChipType(chipType);
        window->SetStationCount(stations);
        window->LayoutStations();
        return window;
    }

    QString ProductConfig() const { return GetProductConfigPath(3); }

    WifiAppDir app{3};
    Prompts prompts;
    StationCreators creators;
};

TEST_F(ConfigWindow, SaveWritesThePortsAndArmSettingsAndTheNextWindowLoadsThem)
{
    auto first = Open(3, 3);
    first->Stations().at(0)->SelectComboText(QStringLiteral("COM12"));
    first->Stations().at(1)->SelectComboText(QStringLiteral("COM3"));
    first->Stations().at(2)->SelectComboText(QStringLiteral("COM99"));
    auto* arm = first->RoboticArmDialog();
    arm->SetComNum(7);
    arm->SetComSetting(9600, 7, 2, 2, 1);
    arm->SetUseRoboticArm(true);
    arm->SetPassInfo(QStringLiteral(" 0x5A "));
    arm->SetFailInfo(QStringLiteral("NG"));
    QObject::connect(first.get(), &MultipleBurnDlg::SignalSaveDlgConfig, first.get(),
                     [&] { first->SetDlgConfigSaved(true); }, Qt::DirectConnection);
    prompts.buttonAnswers = {1};  // no copy
    MenuAction(*first, QStringLiteral("Save config"))->trigger();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Information|Output config file?")});

    const QSettings saved(ProductConfig(), QSettings::IniFormat);
    const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("com_disposition/COM_INDEX1"), QStringLiteral("12")},
        {QStringLiteral("com_disposition/COM_INDEX2"), QStringLiteral("3")},
        {QStringLiteral("com_disposition/COM_INDEX3"), QStringLiteral("0")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_COM"), QStringLiteral("7")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_BAUD"), QStringLiteral("9600")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_DATABIT"), QStringLiteral("7")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_STOPBIT"), QStringLiteral("2")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_PARITY"), QStringLiteral("2")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_FLOWCTRL"), QStringLiteral("1")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_IS_USE"), QStringLiteral("1")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_PASS_CMD"), QStringLiteral(" 0x5A ")},
        {QStringLiteral("robotic_arm_com_config/ROBOTIC_ARM_FAILED_CMD"), QStringLiteral("NG")},
    };
    for (const auto& key : keys) {
        EXPECT_EQ(saved.value(key.first).toString(), key.second) << key.first.toStdString();
    }
    first.reset();

    // The next window asks, then selects the saved ports and fills the arm dialog 100 ms after the layout.
    prompts.messages.clear();
    auto second = Open(3, 3);
    EXPECT_EQ(second->Stations().at(0)->GetComboText(), QStringLiteral("COM3"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return second->Stations().at(0)->GetComboText() == QStringLiteral("COM12"); }));
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Information|Load com config?")});
    EXPECT_EQ(second->Stations().at(1)->GetComboText(), QStringLiteral("COM3"));
    EXPECT_EQ(second->Stations().at(2)->GetComboText(), QString());
    auto* loaded = second->RoboticArmDialog();
    EXPECT_EQ(loaded->GetComNum(), 7);
    int baud = 0, dataBits = 0, stopBits = 0, parity = 0, flow = 0;
    loaded->GetComSetting(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({9600, 7, 2, 2, 1}));
    EXPECT_TRUE(loaded->IsUseRoboticArm());
    EXPECT_EQ(loaded->GetPassInfo(), QStringLiteral(" 0x5A "));
}

TEST_F(ConfigWindow, TheLoadFollowsTheChipSettingsAndTheAnswer)
{
    QSettings config(ProductConfig(), QSettings::IniFormat);
    config.setValue(QStringLiteral("com_disposition/COM_INDEX1"), QStringLiteral("7"));
    config.sync();

    // "no": nothing changes.
    prompts.buttonAnswers = {1};
    auto refused = Open(3, 2);
    QTest::qWait(250);
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Information|Load com config?")});
    EXPECT_EQ(refused->Stations().at(0)->GetComboText(), QStringLiteral("COM3"));
    refused.reset();

    // DEFAULT_LOAD_CONFIG: no question; a station without a saved port selects nothing.
    QSettings chip(GetChipSettingPath(), QSettings::IniFormat);
    chip.setValue(QStringLiteral("setting_config/DEFAULT_LOAD_CONFIG"), true);
    chip.sync();
    prompts.messages.clear();
    auto silent = Open(3, 2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return silent->Stations().at(0)->GetComboText() == QStringLiteral("COM7"); }));
    EXPECT_TRUE(prompts.Boxes().isEmpty());
    EXPECT_EQ(silent->Stations().at(1)->GetComboText(), QString());
    silent.reset();

    // F11: a USB family keeps its stations' locations; chip 20 does not load at start-up at all.
    auto usb = Open(36, 2);
    usb->SetStationUsbLocations({QStringLiteral("1-2"), QStringLiteral("1-3")});
    usb->LoadMultiBurnConfig();
    EXPECT_EQ(usb->Stations().at(0)->GetComboText(), QStringLiteral("1-2"));
    EXPECT_EQ(usb->Stations().at(1)->GetComboText(), QStringLiteral("1-3"));
}

TEST_F(ConfigWindow, AnUnansweredSaveWritesNothing)
{
    auto window = Open(3, 2);
    MenuAction(*window, QStringLiteral("Save config"))->trigger();
    EXPECT_TRUE(prompts.Boxes().isEmpty());
    EXPECT_FALSE(QSettings(ProductConfig(), QSettings::IniFormat).contains(QStringLiteral("com_disposition/COM_INDEX1")));
}

TEST_F(ConfigWindow, TheExportCopiesAsksBeforeReplacingAndKeepsTheOldFileWhenTheCopyFails)
{
    auto window = Open(3, 2);
    QObject::connect(window.get(), &MultipleBurnDlg::SignalSaveDlgConfig, window.get(),
                     [&] { window->SetDlgConfigSaved(true); }, Qt::DirectConnection);
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("line.ini"));
    auto save = [&](QList<int> answers) {
        prompts.messages.clear();
        prompts.buttonAnswers = answers;
        prompts.fileAnswers = QStringList{target};
        MenuAction(*window, QStringLiteral("Save config"))->trigger();
    };

    save({0});
    EXPECT_EQ(testsupport::ReadAll(target), testsupport::ReadAll(ProductConfig()));
    EXPECT_EQ(prompts.fileCaptions, QStringList{QStringLiteral("Select File")});

    // An existing file: "no" and a closed box keep it, "yes" replaces it.
    for (int answer : {1, -1}) {
        WriteFile(target, "old");
        save({0, answer});
        EXPECT_EQ(prompts.Boxes(), (QStringList{QStringLiteral("Information|Output config file?"),
                                                QStringLiteral("|Overwrite existing config?")}));
        EXPECT_EQ(testsupport::ReadAll(target), QByteArray("old"));
        // That question is the only one: the dialog asks none of its own, and lists every file.
        ASSERT_FALSE(prompts.saveOptions.isEmpty());
        EXPECT_FALSE(prompts.saveOptions.last().confirmOverwrite);
        EXPECT_EQ(prompts.saveOptions.last().selectedFilter, QStringLiteral("All Files (*)"));
    }
    save({0, 0});
    EXPECT_EQ(testsupport::ReadAll(target), testsupport::ReadAll(ProductConfig()));

    // F10: a copy that cannot be written (here: beyond the file size limit) leaves the old file whole.
    WriteFile(target, "old");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save({0, 0});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(testsupport::ReadAll(target), QByteArray("old"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("line.ini")});
}

}  // namespace
