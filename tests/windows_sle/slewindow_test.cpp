// The SLE window with its own controller in its thread, against the simulated dongle and board.
#include "slewindow_fixture.h"

#include "common/packagechange.h"

#include "controllers/sle/burnctrlsle.h"
#include "controllers/sle/sledelays.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

namespace sletest {
namespace {

TEST_F(SleWindowTest, APackageUpgradesTheBoardOverTheAir)
{
    OpenWindow(QByteArray("request_size = 512\n"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const QList<QByteArray> images{Pattern(1500, 1), Pattern(900, 2)};
    WritePackage(images, {0x100, 0x800});
    // The window reads the file itself; a plain file gives one image.
    const QString file = app.writeFile(QStringLiteral("plain.bin"), images.first());
    window->LoadFileToTable(file);
    auto* start = Child<QPushButton>("btnStart");
    start->click();
    EXPECT_EQ(start->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == QStringLiteral("Start"); }, 60000))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Upgrade successfully!"))) << Log().toStdString();
    EXPECT_EQ(Child<QProgressBar>("progressBarReceive")->value(), 100);
    ASSERT_TRUE(Board());
    EXPECT_TRUE(Board()->Finished());
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), images.first());
    EXPECT_TRUE(Dongle()->Violations().isEmpty());

    // Close while connected: disconnect, then the close after the delay.
    Child<QPushButton>("btnOpen")->click();
    EXPECT_EQ(Child<QPushButton>("btnOpen")->text(), QStringLiteral("Open"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Close!")); }, 5000));
}

// An upgrade that cannot end well ends as a failure with its reason, never a success, leaves its
// record (a failure has a result) and gives Start back: a board that stops answering, and a dongle that
// takes no more reports, here with the finish command still to leave (one request for the whole
// image: the board's fourth answer is its transfer-done).
TEST_F(SleWindowTest, AnUpgradeThatCannotEndWellEndsAsAFailureAndStartComesBack)
{
    struct Case {
        const char* board;
        const char* dongle;
        const char* reason;
        bool dataLeft;  // all the image left the dongle: the bar counts it
    };
    const Case cases[] = {
        {"fault = silent@start=6\n", "", "Board response timeout!", false},
        {"request_size = 4096\n", "fault = stuck@reply#4\n", "The SLE dongle takes no more reports.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=20\nPACKET_SIZE=200\n");
        OpenWindow(c.board, c.dongle);
        ASSERT_NO_FATAL_FAILURE(Connect());
        window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(1000, 3)));
        auto* start = Child<QPushButton>("btnStart");
        const int records = Records();  // the rows share one application folder
        start->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == QStringLiteral("Start"); }, 60000))
            << Log().toStdString();
        EXPECT_TRUE(Log().contains(QString::fromLatin1(c.reason))) << Log().toStdString();
        EXPECT_FALSE(Log().contains(QStringLiteral("Upgrade successfully!"))) << Log().toStdString();
        EXPECT_FALSE(Board()->Finished());
        EXPECT_EQ(Child<QProgressBar>("progressBarReceive")->value(), c.dataLeft ? 100 : 0);
        EXPECT_EQ(Records(), records + 1);
    }
}

TEST_F(SleWindowTest, StopEndsTheUpgradeWithAStoppedLineAndAnIdleBar)
{
    // The board goes quiet after its second block request and the controller waits long for it: the
    // upgrade is still running, part way, when the user stops it.
    timings.familyDelays[QString::fromLatin1(SleDelay::kResponseWait.name)] = 600000;
    OpenWindow(QByteArray("request_size = 256\nfault = silent@request#3=1000\n"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(4096, 7)));
    const QString journal = app.path() + QStringLiteral("/board.jsonl");
    auto* start = Child<QPushButton>("btnStart");
    auto* bar = Child<QProgressBar>("progressBarReceive");
    start->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return bar->value() > 0 && JournalEvents(journal, QStringLiteral("request")).size() >= 3; }, 20000))
        << Log().toStdString();

    start->click();
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_EQ(bar->value(), 0);
    // The line comes once the stop command has left the dongle, and the board has it by then.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().endsWith(QStringLiteral("Upgrade stopped.\n")); }, 20000))
        << Log().toStdString();
    EXPECT_FALSE(JournalEvents(journal, QStringLiteral("stop")).isEmpty());
    // Whatever the stopped transfer still reports leaves the window idle.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window->Controller()->IsUpgrading(); }, 20000));
    Settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_EQ(Log().count(QStringLiteral("Upgrade stopped.")), 1);
    EXPECT_FALSE(Board()->Finished());
    // A run stopped before it has a result leaves no burn record.
    EXPECT_EQ(Records(), 0);
}

// At a report interval the board takes a while to get what was queued: Stop takes back what has not
// begun to leave, the message going out completes and the stop command follows it at once; then the
// window says so, and the next Start upgrades the board.
TEST_F(SleWindowTest, StopAThirdOfTheWayReachesTheBoardAtOnceAndStartUpgradesAgain)
{
    constexpr int kInterval = 100;
    constexpr int kReportsOfOneMessage = 5;  // a data command of 200 bytes
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=100\nPACKET_SIZE=200\n");
    timings.familyDelays[QString::fromLatin1(SleDelay::kResponseWait.name)] = 3000;
    // One request for the whole image: all of it is queued at once.
    OpenWindow(QByteArray("request_size = 4096\n"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const QByteArray image = Pattern(3000, 12);
    window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), image));
    auto* start = Child<QPushButton>("btnStart");
    auto* bar = Child<QProgressBar>("progressBarReceive");
    start->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return bar->value() >= 33; }, 30000)) << Log().toStdString();

    const qint64 clicked = QDateTime::currentMSecsSinceEpoch();
    start->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Upgrade stopped.")); }, 20000))
        << Log().toStdString();
    const QList<QJsonObject> journal = BoardJournal();
    const QList<QJsonObject> stops = EventsOf(journal, QStringLiteral("stop"));
    ASSERT_EQ(stops.size(), 1) << "the window said it stopped before the board had the stop";
    EXPECT_LE(Field(stops.first(), "epoch_ms") - clicked, (kReportsOfOneMessage + 1) * kInterval + 500);
    // Nothing of the stopped transfer comes after the stop, not even while the window waits.
    testsupport::WaitFor([] { return false; }, 2 * kReportsOfOneMessage * kInterval);
    for (const QJsonObject& e : EventsOf(BoardJournal(), QStringLiteral("data"))) {
        EXPECT_LE(Field(e, "ms"), Field(stops.first(), "ms")) << "data at offset " << Field(e, "offset");
    }
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(Records(), 0);

    start->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Upgrade successfully!")); }, 60000))
        << Log().toStdString();
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), image);
    EXPECT_EQ(EventsOf(BoardJournal(), QStringLiteral("start")).size(), 2);
    EXPECT_TRUE(Dongle()->Violations().isEmpty()) << Dongle()->Violations().join('\n').toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == QStringLiteral("Start"); }, 5000));
    EXPECT_EQ(Records(), 1);
}

// "Upgrade successfully!" and the burn record come once the finish command has reached the board and
// the install wait has passed since; the bar never falls on the way.
TEST_F(SleWindowTest, SuccessAndTheRecordComeOnlyTheInstallWaitAfterTheFinishReachedTheBoard)
{
    constexpr int kInstallMs = 1500;
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=100\nPACKET_SIZE=200\n");
    timings.familyDelays[QString::fromLatin1(SleDelay::kResponseWait.name)] = 3000;
    timings.familyDelays[QString::fromLatin1(SleDelay::kFinishWait.name)] = kInstallMs;
    OpenWindow(QByteArray("requests = overlap\nrequest_size = 400\npairs = 2\n"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(1200, 13)));
    auto* bar = Child<QProgressBar>("progressBarReceive");
    QList<double> shown;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&shown](int value) { shown.append(value); });
    Child<QPushButton>("btnStart")->click();
    qint64 successSeen = 0;
    qint64 recordSeen = 0;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (successSeen == 0 && Log().contains(QStringLiteral("Upgrade successfully!"))) {
                successSeen = now;
            }
            if (recordSeen == 0 && Records() > 0) {
                recordSeen = now;
            }
            return successSeen != 0 && recordSeen != 0;
        },
        60000))
        << Log().toStdString();
    const QList<QJsonObject> finishes = EventsOf(BoardJournal(), QStringLiteral("finish"));
    ASSERT_EQ(finishes.size(), 1);
    const qint64 installed = Field(finishes.first(), "epoch_ms") + kInstallMs;
    EXPECT_GE(successSeen, installed);
    EXPECT_GE(recordSeen, installed);
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), Pattern(1200, 13));
    EXPECT_TRUE(NeverFalls(shown)) << Listed(shown);
    EXPECT_EQ(bar->value(), 100);
}

// The loaded file rebuilt in place a third of the way through the upgrade: the board gets the file as
// it was when Start was clicked, the upgrade passes and its record says so.
TEST_F(SleWindowTest, AFileRebuiltDuringTheUpgradeChangesNothingTheBoardGets)
{
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=20\nPACKET_SIZE=200\n");
    timings.familyDelays[QString::fromLatin1(SleDelay::kResponseWait.name)] = 2000;
    OpenWindow(QByteArray("request_size = 400\n"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const QByteArray image = Pattern(3000, 14);
    const QString file = app.writeFile(QStringLiteral("plain.bin"), image);
    window->LoadFileToTable(file);
    auto* start = Child<QPushButton>("btnStart");
    start->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Bar()->value() >= 30; }, 30000)) << Log().toStdString();
    ASSERT_TRUE(packagechange::Apply(packagechange::Change::OverwrittenInPlace, file, 0, QByteArray()));
    EXPECT_TRUE(window->Controller()->IsUpgrading()) << "the file was rebuilt after the upgrade";
    ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == QStringLiteral("Start"); }, 60000))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Upgrade successfully!"))) << Log().toStdString();
    EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")) == image)
        << "the board holds another image than the file's when Start was clicked";
    EXPECT_EQ(Records(), 1);
}

TEST_F(SleWindowTest, StartWithoutACheckedRowIsRefusedAndNothingIsSent)
{
    OpenWindow(QByteArray());
    window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(700, 3)));
    auto* model = dynamic_cast<BurnDlg::BinFileModel*>(Child<QTableView>("tableView")->model());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), 1);
    model->SetCheckMap({{0, false}});
    Child<QPushButton>("btnStart")->click();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.first().text, QStringLiteral("No valid flash file."));
    EXPECT_EQ(Child<QPushButton>("btnStart")->text(), QStringLiteral("Start"));
    EXPECT_FALSE(window->Controller()->IsUpgrading());
}

// After Close nothing can reach a board: Connect ends at once with a line saying so, and sends
// nothing; the dongle sees the next connect only after the next Open.
TEST_F(SleWindowTest, ConnectAfterCloseEndsAtOnceWithALineAndSendsNothing)
{
    OpenWindow(QByteArray());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Close());
    auto* connect = Child<QPushButton>("btnConnect");
    EXPECT_EQ(connect->text(), QStringLiteral("Connect")) << "no board stays connected through a closed dongle";

    connect->click();
    EXPECT_EQ(LastLine(), QStringLiteral("The dongle is not open: click Open first.")) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("Connecting...\nThe dongle")));
    EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
    Settle();
    // Enable, search, connect, and the disconnect of the close.
    ASSERT_TRUE(testsupport::WaitFor([&] { return DongleCommands().size() >= 4; }, 20000));
    EXPECT_EQ(DongleCommands(), (QStringList{"1,1", "1,13", "2,1", "2,2"}));

    // Open again: the board connects as before.
    Child<QPushButton>("btnOpen")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return DongleCommands().size() >= 6; }, 20000)) << Log().toStdString();
    connect->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return connect->text() == QStringLiteral("Disconnect"); }, 20000))
        << Log().toStdString();
    // Nothing of the refused click came between the close and the next open.
    EXPECT_EQ(DongleCommands(), (QStringList{"1,1", "1,13", "2,1", "2,2", "1,1", "1,13", "2,1"}));
    EXPECT_TRUE(Dongle()->Violations().isEmpty());
}

// Start without a connected board, after a Disconnect or a Close, is refused with a line before
// anything is sent: no upgrade starts and no time-out follows.
TEST_F(SleWindowTest, StartWithoutAConnectedBoardIsRefusedWithALine)
{
    OpenWindow(QByteArray());
    window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(700, 3)));
    auto* start = Child<QPushButton>("btnStart");
    const QString refusal = QStringLiteral("No board is connected: open the dongle and connect the board first.");

    // Never opened.
    start->click();
    EXPECT_EQ(LastLine(), refusal) << Log().toStdString();

    // Connected, then disconnected.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return Child<QPushButton>("btnConnect")->text() == QStringLiteral("Connect"); }, 20000))
        << Log().toStdString();
    start->click();
    EXPECT_EQ(LastLine(), refusal) << Log().toStdString();

    // Connected, then closed.
    Child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return Child<QPushButton>("btnConnect")->text() == QStringLiteral("Disconnect"); }, 20000))
        << Log().toStdString();
    ASSERT_NO_FATAL_FAILURE(Close());
    start->click();
    EXPECT_EQ(LastLine(), refusal) << Log().toStdString();

    Settle();
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_FALSE(window->Controller()->IsUpgrading());
    EXPECT_EQ(Log().count(refusal), 3);
    EXPECT_FALSE(Log().contains(QStringLiteral("Board response timeout!")));
    EXPECT_TRUE(JournalEvents(app.path() + QStringLiteral("/board.jsonl"), QStringLiteral("start")).isEmpty());
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// The boards found stay listed after Close (the controller keeps its list); Connect then asks for Open
// first, and the next Open's search lists the board once more without doubling it.
TEST_F(SleWindowTest, TheAddressListStaysAfterCloseAndConnectWaitsForOpen)
{
    OpenWindow(QByteArray());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Close());
    auto* address = Child<BurnDlg::ComboBoxCom>("cbAddress");
    ASSERT_EQ(address->count(), 1);
    EXPECT_EQ(address->currentText(), QStringLiteral("0a:1b:2c:3d:4e:5f"));

    Child<QPushButton>("btnConnect")->click();
    EXPECT_EQ(LastLine(), QStringLiteral("The dongle is not open: click Open first."));

    Child<QPushButton>("btnOpen")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return DongleCommands().size() >= 6; }, 20000)) << Log().toStdString();
    Settle();
    EXPECT_EQ(address->count(), 1);
    EXPECT_EQ(address->currentText(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
    Child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return Child<QPushButton>("btnConnect")->text() == QStringLiteral("Disconnect"); }, 20000))
        << Log().toStdString();
}

// With EMBERVOX_SCREENSHOT_DIR set the window is saved there as sle.png for the README.
TEST_F(SleWindowTest, TheWindowRendersForTheReadme)
{
    OpenWindow(QByteArray());
    ASSERT_NO_FATAL_FAILURE(Connect());
    window->LoadFileToTable(app.writeFile(QStringLiteral("firmware.bin"), Pattern(4096, 5)));
    // A bar part way, as during an upgrade (the window takes progress only while one runs).
    Child<QProgressBar>("progressBarReceive")->setValue(40);
    window->resize(700, 560);
    window->show();
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("sle.png"))));
    }
}

TEST(SleWindowTexts, LabelsAndAddresses)
{
    UsbDeviceInfo dongle;
    dongle.productName = QStringLiteral("Dongle");
    dongle.vid = 5;
    dongle.pid = 58;
    dongle.usage = 1;
    dongle.usagePage = 65280;
    EXPECT_EQ(BurnDlg::HidDeviceList::Label(dongle),
              QStringLiteral("Dongle (vid: 0x5, pid: 0x3a, usage: 0x1, usage page: 0xff00)"));
    SleDeviceInfo device;
    const uint8_t address[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    std::copy(std::begin(address), std::end(address), device.address);
    EXPECT_EQ(BurnDlg::BurnDlgSle::AddressText(device), QStringLiteral("0a:0b:0c:0d:0e:0f"));
}

}  // namespace
}  // namespace sletest
