// End to end: the Wi-Fi window opens the multi-station window, whose stations burn board simulators
// on ascending COM ports with the real Wi-Fi controller. Every passing board's flash and journal hold
// the images, a faulted board fails, a port that does not open is left out, the burn records name each
// port, a station burns its next board by itself, and the window goes cleanly while stations burn.
// A production run: "Check COM" finds which shuffled port holds which station, then batches of board
// swaps (all passing, one faulted board, one board missing) each send one command to a robotic arm.
// The arm's adapter goes away after a batch and comes back: the window says so, and the next batch's
// command reaches the arm.
#include "../pty_peer.h"
#include "../station_fixtures.h"

#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/diaglogserialsetting.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "controllers/wifi/wifidelays.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextEdit>
#include <algorithm>
#include <deque>
#include <memory>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;
using wifitest::Prompts;
using wifitest::WifiAppDir;

constexpr int kFirstCom = 11;
constexpr int kBurnBoundMs = 90000;

const QVector<wifitest::PackagePart> kParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 40000, 1},
    {"nv.bin", 0x80000, 4096, 1},
};

// One board simulator on COM<com>, with its flash file and journal.
struct Board {
    int com = 0;
    QString flash;
    QString journal;
    std::unique_ptr<QProcess> process;
};

class Opener : public wifitest::Window {
public:
    Opener() : Window(3) {}
    MultipleBurnDlg* Multiple() const { return qobject_cast<MultipleBurnDlg*>(multipleBurnDlg.data()); }
};

class StationsBurnSimulators : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = app.path() + QStringLiteral("/files/line.fwpkg");
        const wifitest::TestPackage built = wifitest::BuildPackage(app, kParts, 11, package);
        ASSERT_TRUE(built.built);
        images = built.images;
        rows = built.rows;
        RegisterWifiCreator(0);
        BurnDlg::RegisterMultipleBurnDlg();
    }

    // Wi-Fi controllers with shrunk pauses; a wait above 0 also bounds the replies a board owes.
    static void RegisterWifiCreator(int waitMs)
    {
        BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [waitMs](int chip) {
            auto* ctrl = new WifiBurnCtrl(chip);
            TimeoutTable delays = ctrl->GetTimeoutTable();
            if (waitMs > 0) {
                delays.replyMs = waitMs;
                delays.eraseMs = waitMs;
                delays.longWaitMs = waitMs;
                delays.shortWaitMs = waitMs;
            }
            delays.timerStopPauseMs = 1;
            delays.resetAfterSuccessDelayMs = 10;
            for (const WifiDelay::Delay& d : {WifiDelay::kStartAfterConnect, WifiDelay::kEndReplySettle,
                                              WifiDelay::kBaudSwitchSettle, WifiDelay::kCommandPause,
                                              WifiDelay::kLoaderStartDelay}) {
                delays.familyDelays.insert(QString::fromLatin1(d.name), 1);
            }
            ctrl->SetTimeoutTable(delays);
            return ctrl;
        });
    }

    void TearDown() override
    {
        opener.reset();
        for (Board& board : boards) {
            Stop(board);
        }
        BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    }

    Board& StartBoard(int com, const QStringList& extra = {}, const QString& tag = QString())
    {
        Board board;
        board.com = com;
        board.flash = app.path() + QStringLiteral("/flash%1%2.bin").arg(com).arg(tag);
        board.journal = app.path() + QStringLiteral("/journal%1%2.jsonl").arg(com).arg(tag);
        board.process = std::make_unique<QProcess>();
        const QByteArray ready = testsupport::StartSimulator(
            *board.process, QStringLiteral(BOARDSIM_EXECUTABLE),
            QStringList{QStringLiteral("--pty-link"), app.ComDir() + QStringLiteral("/COM%1").arg(com),
                        QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-size"), QStringLiteral("1M"),
                        QStringLiteral("--flash-file"), board.flash, QStringLiteral("--log"), board.journal,
                        QStringLiteral("--c-interval"), QStringLiteral("100")}
                + extra);
        EXPECT_TRUE(ready.startsWith("READY")) << board.process->readAllStandardError().constData();
        boards.push_back(std::move(board));
        return boards.back();
    }

    // A board swap on a simulator started with --control: "unplug" or "plug [FAULT ...]".
    static void Swap(Board& board, const QByteArray& command)
    {
        board.process->write(command + '\n');
        const QByteArray expected = command.startsWith("unplug") ? "UNPLUGGED" : "PLUGGED";
        QElapsedTimer clock;
        clock.start();
        while (!board.process->canReadLine() && clock.elapsed() < 5000) {
            board.process->waitForReadyRead(20);
        }
        EXPECT_EQ(board.process->readLine().trimmed(), expected) << board.com;
    }

    static void Stop(Board& board)
    {
        if (board.process && board.process->state() != QProcess::NotRunning) {
            board.process->terminate();
            if (!board.process->waitForFinished(3000)) {
                board.process->kill();
                board.process->waitForFinished(2000);
            }
        }
    }

    // The Wi-Fi window with the package chosen, opening `count` stations.
    MultipleBurnDlg* OpenStations(int count, bool reopenCom = false)
    {
        opener = std::make_unique<Opener>();
        prompts.fileAnswers = QStringList{package};
        opener->Child<QPushButton>("btnSelectFile")->click();
        EXPECT_EQ(opener->Model()->rowCount(), 3);
        opener->mainBurnCtrl->SetBurnNum(count);
        opener->mainBurnCtrl->SetOneLineNum(4);
        opener->mainBurnCtrl->SetReopenCom(reopenCom);
        opener->mainBurnCtrl->SetConfirmConnectSleepTimeout(300);
        opener->mainBurnCtrl->SetConfirmConnectWaitTimeout(600);
        opener->Child<QPushButton>("btnMultipleBurn")->click();
        MultipleBurnDlg* window = opener->Multiple();
        EXPECT_NE(window, nullptr);
        return window;
    }

    // Two stations burning the package's images without its loader (flash boot), the arm set to COM5.
    // The arm's peer is made afterwards, so that no station takes its port.
    void SetUpFlashBootLine(MultipleBurnDlg& window, const QString& pass, const QString& fail) const
    {
        BinFileMap images;
        for (int row = 1; row < rows.size(); ++row) {
            images.insert(images.size(), rows.value(row));
        }
        window.SetChipType(3);
        window.SetBinFileMap(images);
        window.SetComParams(115200, 8, 1, 0, 0);
        window.SetConfirmConnectSleepTimeout(300);
        window.SetConfirmConnectWaitTimeout(600);
        window.SetStationCount(2);
        window.LayoutStations();
        window.RoboticArmDialog()->SetUseRoboticArm(true);
        window.RoboticArmDialog()->SetComNum(5);
        window.RoboticArmDialog()->SetPassInfo(pass);
        window.RoboticArmDialog()->SetFailInfo(fail);
    }

    static QString Text(const MultipleBurnDlgForOne* station)
    {
        return Child<QTextEdit>(*station, "textEdit")->toPlainText();
    }

    // Whether the board's flash holds every image at its address.
    bool FlashHoldsImages(const Board& board) const
    {
        const QByteArray flash = testsupport::ReadAll(board.flash);
        for (int i = 1; i < images.size(); ++i) {
            if (flash.mid(static_cast<int>(kParts[i].address), kParts[i].size) != images.at(i)) {
                return false;
            }
        }
        return true;
    }

    // The SHA-256 of every image the board's journal says it received into flash.
    static QStringList JournalFlashHashes(const Board& board)
    {
        QStringList hashes;
        for (const QByteArray& line : testsupport::ReadAll(board.journal).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QStringLiteral("ev")).toString() == QStringLiteral("file")
                && event.value(QStringLiteral("target")).toString() == QStringLiteral("flash")
                && event.value(QStringLiteral("ok")).toBool()) {
                hashes << event.value(QStringLiteral("sha256")).toString();
            }
        }
        return hashes;
    }

    QStringList ImageHashes() const
    {
        QStringList hashes;
        for (int i = 1; i < images.size(); ++i) {
            hashes << QString::fromLatin1(QCryptographicHash::hash(images.at(i), QCryptographicHash::Sha256).toHex());
        }
        return hashes;
    }

    // The burn records of this run, one text per record.
    QStringList BurnRecords() const
    {
        QStringList records;
        const QDir folder(app.path() + QStringLiteral("/optLog"));
        for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            const QString text = QString::fromUtf8(testsupport::ReadAll(folder.filePath(name)));
            for (const QString& record : text.split(QRegularExpression(QStringLiteral("-{36}\\n")))) {
                if (record.contains(QStringLiteral("COM口"))) {
                    records << record;
                }
            }
        }
        return records;
    }

    WifiAppDir app{3};
    Prompts prompts;
    QString package;
    BinFileMap rows;
    QList<QByteArray> images;
    std::deque<Board> boards;
    std::unique_ptr<Opener> opener;
};

TEST_F(StationsBurnSimulators, EachStationBurnsItsBoardAFaultedOneFailsAndAMissingPortIsLeftOut)
{
    constexpr int kBoards = 4;
    constexpr int kFaulted = kFirstCom + 2;
    app.AddComPort(kFirstCom - 1);  // a COM name whose device is no serial port: it never opens
    for (int i = 0; i < kBoards; ++i) {
        const int com = kFirstCom + i;
        StartBoard(com, com == kFaulted ? QStringList{QStringLiteral("--fault"), QStringLiteral("refuse@cmd")} : QStringList{});
    }
    MultipleBurnDlg* window = OpenStations(kBoards + 1);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->Stations().size(), kBoards + 1);
    for (int i = 0; i <= kBoards; ++i) {
        EXPECT_EQ(window->Stations().at(i)->GetComNumber(), kFirstCom - 1 + i);
    }
    prompts.messages.clear();
    Child<QPushButton>(*window, "btnConnectAll")->click();
    EXPECT_EQ(window->GetStationCount(), kBoards);
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Failed to open COM%1. Check whether COM is busy or does not exist.")
                                               .arg(kFirstCom - 1)});

    auto finished = [&] {
        for (int i = 1; i <= kBoards; ++i) {
            const QString expected = window->Stations().at(i)->GetComNumber() == kFaulted ? QStringLiteral("Fail")
                                                                                            : QStringLiteral("Pass");
            if (Text(window->Stations().at(i)) != expected) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(testsupport::WaitFor(finished, kBurnBoundMs)) << [&] {
        QStringList texts;
        for (const MultipleBurnDlgForOne* station : window->Stations()) {
            texts << QStringLiteral("COM%1: %2").arg(station->GetComNumber()).arg(Text(station));
        }
        return texts.join(QStringLiteral(", ")).toStdString();
    }();
    EXPECT_TRUE(Text(window->Stations().at(0)).isEmpty());
    EXPECT_FALSE(window->Stations().at(0)->IsStarted());
    // With EMBERVOX_SCREENSHOT_DIR set the stations are saved as a picture for review by eye.
    const QString shots = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("multiple-burn-stations.png"))));
    }
    EXPECT_EQ(Child<QTextEdit>(*window->Stations().at(1), "textEdit")->palette().color(QPalette::Base),
              QColor(0, 176, 80));

    const QStringList records = BurnRecords();
    for (const Board& board : boards) {
        const QString com = QStringLiteral("COM口：COM%1").arg(board.com);
        const int passes = static_cast<int>(std::count_if(records.cbegin(), records.cend(), [&](const QString& r) {
            return r.contains(com) && r.contains(QStringLiteral("烧写结果：成功"));
        }));
        if (board.com == kFaulted) {
            EXPECT_EQ(passes, 0);
            EXPECT_FALSE(FlashHoldsImages(board));
            EXPECT_TRUE(JournalFlashHashes(board).isEmpty());
            continue;
        }
        EXPECT_EQ(passes, 1) << board.com;
        EXPECT_TRUE(FlashHoldsImages(board)) << board.com;
        EXPECT_EQ(JournalFlashHashes(board), ImageHashes()) << board.com;
    }
    EXPECT_TRUE(std::any_of(records.cbegin(), records.cend(), [&](const QString& r) {
        return r.contains(QStringLiteral("COM口：COM%1").arg(kFaulted)) && r.contains(QStringLiteral("烧写结果：失败"));
    }));
    EXPECT_TRUE(std::any_of(records.cbegin(), records.cend(), [&](const QString& r) {
        return r.contains(QStringLiteral("COM口：COM%1").arg(kFirstCom - 1)) && r.contains(QStringLiteral("失败，17"));
    }));
    EXPECT_TRUE(std::all_of(records.cbegin(), records.cend(),
                            [&](const QString& r) { return r.contains(QStringLiteral("烧写文件：") + package); }));

    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    for (int i = 1; i <= kBoards; ++i) {
        EXPECT_EQ(Text(window->Stations().at(i)), QStringLiteral("Stop"));
    }
    EXPECT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(*window, "btnConnectAll")->isEnabled(); }, 10000));
    window->close();
    EXPECT_TRUE(opener->Child<QPushButton>("btnConnect")->isEnabled());
}

TEST_F(StationsBurnSimulators, AStationBurnsItsNextBoardByItself)
{
    Board& first = StartBoard(kFirstCom);
    MultipleBurnDlg* window = OpenStations(1, true);
    ASSERT_NE(window, nullptr);
    Child<QPushButton>(*window, "btnConnectAll")->click();
    ASSERT_EQ(window->GetStationCount(), 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Text(window->Stations().at(0)) == QStringLiteral("Pass"); }, kBurnBoundMs));
    EXPECT_TRUE(FlashHoldsImages(first));

    // The board is taken away and a fresh one put in its place, on the same port.
    Stop(first);
    Board& second = StartBoard(kFirstCom, {}, QStringLiteral("-next"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return FlashHoldsImages(second); }, kBurnBoundMs))
        << Text(window->Stations().at(0)).toStdString() << "\n"
        << testsupport::ReadAll(second.journal).left(3000).constData();
    EXPECT_TRUE(testsupport::WaitFor([&] { return Text(window->Stations().at(0)) == QStringLiteral("Pass"); }, 10000));
    EXPECT_EQ(JournalFlashHashes(second), ImageHashes());
    EXPECT_TRUE(window->Stations().at(0)->IsStarted());
}

TEST_F(StationsBurnSimulators, TheWindowGoesCleanlyWhileItsStationsBurn)
{
    for (int i = 0; i < 3; ++i) {
        StartBoard(kFirstCom + i, {QStringLiteral("--rate"), QStringLiteral("20000")});
    }
    MultipleBurnDlg* window = OpenStations(3);
    ASSERT_NE(window, nullptr);
    Child<QPushButton>(*window, "btnConnectAll")->click();
    ASSERT_EQ(window->GetStationCount(), 3);
    // Every board is receiving its images.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return std::all_of(boards.cbegin(), boards.cend(), [](const Board& board) {
                return testsupport::ReadAll(board.journal).contains("\"block0\"");
            });
        },
        kBurnBoundMs));
    QPointer<MultipleBurnDlg> alive = window;
    opener.reset();  // deletes the multi-station window, its stations and their controllers
    EXPECT_TRUE(alive.isNull());
    for (const Board& board : boards) {
        EXPECT_EQ(board.process->state(), QProcess::Running);
    }
}

TEST_F(StationsBurnSimulators, AProductionRunFindsItsPortsAndReportsEachBatchToTheArm)
{
    // The replies a faulted board never gives fail its station after 2 s.
    RegisterWifiCreator(2000);
    // Station k announces itself on a COM number that is not the k-th.
    const int comOfStation[] = {kFirstCom + 2, kFirstCom, kFirstCom + 1};
    for (int k = 0; k < 3; ++k) {
        StartBoard(comOfStation[k], {QStringLiteral("--control"), QStringLiteral("--beacon"), QStringLiteral("%1@0").arg(k + 1)});
    }
    auto boardOf = [&](int station) -> Board& {
        return *std::find_if(boards.begin(), boards.end(), [&](const Board& b) { return b.com == comOfStation[station]; });
    };
    {
        QSettings product(GetProductConfigPath(3), QSettings::IniFormat);
        // Each board sends its frame once, when the prober opens its port: a slot long enough for a
        // board that powers on late on a loaded machine.
        product.setValue(QStringLiteral("check_com_config/CHECK_COM_TIME"), QStringLiteral("1000"));
        QSettings chip(GetChipSettingPath(), QSettings::IniFormat);
        chip.setValue(QStringLiteral("setting_config/DEFAULT_LOAD_CONFIG"), true);
    }
    MultipleBurnDlg* window = OpenStations(3);
    ASSERT_NE(window, nullptr);
    stationtest::PtyPeer arm(app.ComDir() + QStringLiteral("/COM5"));
    ASSERT_TRUE(arm.IsValid());
    window->RoboticArmDialog()->SetUseRoboticArm(true);
    window->RoboticArmDialog()->SetComNum(5);
    window->RoboticArmDialog()->SetPassInfo(QStringLiteral("OK"));
    window->RoboticArmDialog()->SetFailInfo(QStringLiteral("NG"));

    prompts.messages.clear();
    for (QAction* action : Child<QMenu>(*window, "menuSetting")->actions()) {
        if (action->text() == QStringLiteral("Check COM")) {
            action->trigger();
        }
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->Stations().at(2)->GetComNumber() == comOfStation[2]; }, 20000))
        << prompts.Boxes().join('\n').toStdString();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(window->Stations().at(k)->GetComNumber(), comOfStation[k]);
    }

    auto figures = [&] {
        return Child<QLineEdit>(*window, "lineEditSuccess")->text() + QLatin1Char('/')
               + Child<QLineEdit>(*window, "lineEditFail")->text();
    };
    auto stationTexts = [&] {
        QStringList texts;
        for (const MultipleBurnDlgForOne* station : window->Stations()) {
            texts << QStringLiteral("COM%1: %2").arg(station->GetComNumber()).arg(Text(station));
        }
        return (texts.join(QStringLiteral(", ")) + QStringLiteral(" figures ") + figures()).toStdString();
    };
    // The words each station shows, in order: a station that failed may already be burning its next
    // board when the test looks. A station's word is queued after its result, which the arm and the
    // figures already show, so the word is waited for.
    QList<QStringList> shown{{}, {}, {}};
    QObject watcher;
    for (int k = 0; k < 3; ++k) {
        const MultipleBurnDlgForOne* station = window->Stations().at(k);
        QObject::connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, &watcher,
                         [&shown, k, station] { shown[k] << Text(station); });
    }
    Child<QPushButton>(*window, "btnConnectAll")->click();
    ASSERT_EQ(window->GetStationCount(), 3);
    ASSERT_TRUE(testsupport::WaitFor([&] { return arm.Received().size() >= 2; }, kBurnBoundMs)) << stationTexts();
    EXPECT_EQ(arm.Received(), QByteArray("OK"));
    EXPECT_EQ(figures(), QStringLiteral("3/0"));
    for (const Board& board : boards) {
        EXPECT_TRUE(FlashHoldsImages(board)) << board.com;
    }

    // Every board is swapped; station 3's new board never answers its first burn command.
    for (Board& board : boards) {
        Swap(board, "unplug");
    }
    // Each station shows that it waits once its board has left.
    auto waiting = [&](std::initializer_list<int> stationsWaiting) {
        return std::all_of(stationsWaiting.begin(), stationsWaiting.end(),
                           [&](int k) { return Text(window->Stations().at(k)) == QStringLiteral("Waiting"); });
    };
    ASSERT_TRUE(testsupport::WaitFor([&] { return waiting({0, 1, 2}); }, kBurnBoundMs)) << stationTexts();
    for (int k = 0; k < 3; ++k) {
        Swap(boardOf(k), k == 2 ? QByteArray("plug stall@cmd") : QByteArray("plug"));
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return arm.Received().size() >= 4; }, kBurnBoundMs)) << stationTexts();
    EXPECT_EQ(arm.Received(), QByteArray("OKNG"));
    EXPECT_EQ(figures(), QStringLiteral("5/1"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return shown[2].contains(QStringLiteral("Fail")); }, 5000))
        << shown[2].join(QLatin1Char(',')).toStdString();

    // The next swap leaves station 2 without a board: the batch ends without it and fails.
    Swap(boardOf(0), "unplug");
    Swap(boardOf(1), "unplug");
    ASSERT_TRUE(testsupport::WaitFor([&] { return waiting({0, 1}); }, kBurnBoundMs)) << stationTexts();
    Swap(boardOf(2), "unplug");
    // Station 3 holds its failed board until it has seen it leave.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Text(window->Stations().at(2)) == QStringLiteral("Waiting"); }, kBurnBoundMs))
        << stationTexts();
    Swap(boardOf(0), "plug");
    Swap(boardOf(2), "plug");
    ASSERT_TRUE(testsupport::WaitFor([&] { return arm.Received().size() >= 6; }, kBurnBoundMs)) << stationTexts();
    EXPECT_EQ(arm.Received(), QByteArray("OKNGNG"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return figures() == QStringLiteral("7/2"); }, 5000)) << stationTexts();
    EXPECT_EQ(Child<QLineEdit>(*window, "lineEditRate")->text(), QStringLiteral("77.7778%"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return shown[1].contains(QStringLiteral("Fail")); }, 5000))
        << shown[1].join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(FlashHoldsImages(boardOf(0)));
    EXPECT_TRUE(FlashHoldsImages(boardOf(2)));

    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    EXPECT_FALSE(window->IsRoboticArmPortOpen());
    EXPECT_EQ(figures(), QStringLiteral("0/0"));
    EXPECT_EQ(arm.Received(), QByteArray("OKNGNG"));
}

// Without a loader the boards are burnt in flash boot: each station reports its burn start at its first
// image, so the batch is counted and reported like any other.
TEST_F(StationsBurnSimulators, AFlashBootBatchIsCountedAndReported)
{
    StartBoard(kFirstCom);
    StartBoard(kFirstCom + 1);
    MultipleBurnDlg window;
    SetUpFlashBootLine(window, QStringLiteral("0x50"), QStringLiteral("0x46"));
    stationtest::PtyPeer arm(app.ComDir() + QStringLiteral("/COM5"));
    Child<QPushButton>(window, "btnConnectAll")->click();
    ASSERT_EQ(window.GetStationCount(), 2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !arm.Received().isEmpty(); }, kBurnBoundMs))
        << Text(window.Stations().at(0)).toStdString() << " " << Text(window.Stations().at(1)).toStdString();
    EXPECT_EQ(arm.Received(), QByteArray("P"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditSuccess")->text(), QStringLiteral("2"));
    for (const Board& board : boards) {
        EXPECT_TRUE(FlashHoldsImages(board)) << board.com;
        EXPECT_TRUE(testsupport::ReadAll(board.journal).contains("\"cmd\":\"0xF00F\"")) << "a flash-boot handshake";
    }
}

// Flash-boot boards, two stations: after the first batch the arm's adapter is pulled and put back
// while the boards are swapped (a batch ending while it is away is in the window's own rows).
TEST_F(StationsBurnSimulators, TheArmsLinkLostAfterABatchIsSaidAndTheNextBatchReachesItOnceItIsBack)
{
    for (int com : {kFirstCom, kFirstCom + 1}) {
        StartBoard(com, {QStringLiteral("--control")});
    }
    MultipleBurnDlg window;
    SetUpFlashBootLine(window, QStringLiteral("P"), QStringLiteral("F"));
    stationtest::PtyPeer arm(app.ComDir() + QStringLiteral("/COM5"));
    auto status = [&] { return window.statusBar()->currentMessage(); };
    Child<QPushButton>(window, "btnConnectAll")->click();
    ASSERT_EQ(window.GetStationCount(), 2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return arm.Received() == "P"; }, kBurnBoundMs));

    for (Board& board : boards) {
        Swap(board, "unplug");
    }
    const QString lost = QStringLiteral("Robotic arm COM5: the link is lost; connecting again.");
    const QString back = QStringLiteral("Robotic arm COM5: the link is back.");
    arm.HangUp();
    EXPECT_TRUE(testsupport::WaitFor([&] { return status() == lost; }, 5000)) << status().toStdString();
    ASSERT_TRUE(arm.Restart());
    EXPECT_TRUE(testsupport::WaitFor([&] { return status() == back; }, 5000)) << status().toStdString();
    const QString waiting = QStringLiteral("Waiting");
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return Text(window.Stations().at(0)) == waiting && Text(window.Stations().at(1)) == waiting;
    }, kBurnBoundMs));
    for (Board& board : boards) {
        Swap(board, "plug");
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return arm.Received().size() >= 2; }, kBurnBoundMs));
    EXPECT_EQ(arm.Received(), QByteArray("PP"));
    EXPECT_EQ(Child<QLineEdit>(window, "lineEditSuccess")->text(), QStringLiteral("4"));
    for (const Board& board : boards) {
        EXPECT_TRUE(FlashHoldsImages(board)) << board.com;
    }
    Child<QPushButton>(window, "btnDisconnectAll")->click();
}

}  // namespace
