// The SLE window with its own controller in its thread, against the simulated dongle and board.
#include "sle_fixture.h"

#include "controllers/sle/burnctrlsle.h"
#include "controllers/sle/sledelays.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "platform/prompt.h"
#include "windows/sle/burndlgsle.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

namespace sletest {
namespace {

QByteArray WindowBench(const QByteArray& board)
{
    return "[dongle]\ntype = sle_dongle\npath = sim:dongle\nproduct = Dongle\njournal = dongle.jsonl\n"
           "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\nimage = board.img\n"
           "journal = board.jsonl\n" +
           board + "\n";
}

class SleWindowTest : public SleTest {
protected:
    void SetUp() override
    {
        SleTest::SetUp();
        platform::SetPrompt(&prompt);
    }
    void TearDown() override
    {
        window.reset();
        platform::SetPrompt(nullptr);
        SleTest::TearDown();
    }
    void OpenWindow(const QByteArray& board)
    {
        InstallBench(WindowBench(board));
        window = std::make_unique<BurnDlg::BurnDlgSle>();
        g_currentChipTypeId = 21;  // the window reads the stored chip type at construction
        window->Controller()->SetTimeoutTable(timings);
    }
    template <typename T>
    T* Child(const char* name) const
    {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Log() const { return Child<QTextEdit>("textEditReceive")->toPlainText(); }
    // Open, search and connect the simulated board.
    void Connect()
    {
        auto* usb = Child<BurnDlg::ComboBoxCom>("comboBoxUsb");
        ASSERT_EQ(usb->count(), 1);
        EXPECT_TRUE(usb->itemText(0).startsWith(QStringLiteral("Dongle (vid: 0xfff1, pid: 0x5e1e, usage: 0x1, usage page: 0xff00)")))
            << usb->itemText(0).toStdString();
        Child<QPushButton>("btnOpen")->click();
        EXPECT_EQ(Child<QPushButton>("btnOpen")->text(), QStringLiteral("Close"));
        auto* address = Child<BurnDlg::ComboBoxCom>("cbAddress");
        ASSERT_TRUE(testsupport::WaitFor([&] { return address->count() > 0; }, 20000)) << Log().toStdString();
        EXPECT_EQ(address->currentText(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
        Child<QPushButton>("btnConnect")->click();
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return Child<QPushButton>("btnConnect")->text() == QStringLiteral("Disconnect"); }, 20000))
            << Log().toStdString();
    }

    // Closes the dongle and waits for the window's close line.
    void Close()
    {
        Child<QPushButton>("btnOpen")->click();
        EXPECT_EQ(Child<QPushButton>("btnOpen")->text(), QStringLiteral("Open"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Close!")); }, 5000));
    }
    // The controller has handled every message the window sent so far.
    void Settle() const { testsupport::RunOnThreadOf(window->Controller(), [] {}); }
    // "group,code" of every dongle command that reached the dongle, in order (data relays left out).
    QStringList DongleCommands() const
    {
        QStringList commands;
        for (const QString& line : JournalEvents(app.path() + QStringLiteral("/dongle.jsonl"), QStringLiteral("message"))) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            commands.append(QStringLiteral("%1,%2").arg(o.value(QStringLiteral("group")).toInt()).arg(
                o.value(QStringLiteral("code")).toInt()));
        }
        return commands;
    }
    QString LastLine() const { return Log().section(QLatin1Char('\n'), -2, -2); }

    platform::ScriptedPrompt prompt;
    std::unique_ptr<BurnDlg::BurnDlgSle> window;
};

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

TEST_F(SleWindowTest, ABoardThatStopsAnsweringEndsTheUpgradeAndStartComesBack)
{
    OpenWindow(QByteArray("fault = silent@start=6\n"));
    ASSERT_NO_FATAL_FAILURE(Connect());
    window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(700, 3)));
    auto* start = Child<QPushButton>("btnStart");
    start->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == QStringLiteral("Start"); }, 60000))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Board response timeout!"))) << Log().toStdString();
    EXPECT_FALSE(Board()->Finished());
    EXPECT_LT(Child<QProgressBar>("progressBarReceive")->value(), 100);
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
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Upgrade stopped.\n"))) << Log().toStdString();
    // Once the board has the stop, whatever the stopped transfer still reports leaves the window idle.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !JournalEvents(journal, QStringLiteral("stop")).isEmpty(); }, 20000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window->Controller()->IsUpgrading(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_EQ(Log().count(QStringLiteral("Upgrade stopped.")), 1);
    EXPECT_FALSE(Board()->Finished());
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
