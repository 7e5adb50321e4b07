// End to end: the window with the real Wi-Fi controller burns a package into the board simulator on a
// pseudo-terminal mapped to COM7. Select the package, tick Auto burn and Auto disconnect, click
// Connect: the result line, full progress, the images in the simulated flash, "Connect" again. A
// package changed in the burn is burnt as it was when the burn began; one gone or rebuilt with other
// rows when the burn begins, and a line cut in the burn, end the burn with the failure banner. "Send
// file" burns a package with two entries of one name, each at its own address.
#include "../wifi_fixtures.h"

#include "common/burnrecords.h"

#include "engine/burnctrlfactory.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "mainwindow/comboboxcom.h"

#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

namespace {

using wifitest::Prompts;
using wifitest::WifiAppDir;
using wifitest::Window;

constexpr int kCom = 7;
const QString kRule(54, QLatin1Char('='));

const QVector<wifitest::PackagePart> kParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 40000, 1},
    {"nv.bin", 0x80000, 4096, 1},
};

// Whether the default family's controller turns an image list into jobs in this build; without that it
// connects and then has nothing to send.
bool ControllerBuildsJobs()
{
    constexpr int kNoJobLeft = 10;  // the job kind the controller reports without jobs
    WifiBurnCtrl ctrl(3);
    BinFileMap images;
    images.insert(0, wifitest::Image(QStringLiteral("app.bin"), QStringLiteral("app.bin"), 1024, 1,
                                     QStringLiteral("0x10000")));
    ctrl.BuildBurnCmdList(images);
    return ctrl.GetCurrentFileType() != kNoJobLeft;
}

class WindowBurnsIntoSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = appDir.path() + QStringLiteral("/files/sample.fwpkg");
        const wifitest::TestPackage built = wifitest::BuildPackage(appDir, kParts, 7, package);
        ASSERT_TRUE(built.built);
        images = built.images;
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

    void StartBoard(const QStringList& extra = {})
    {
        testsupport::WriteUsedFlash(flash, 1 << 20, 7);  // a used board
        const QByteArray ready = testsupport::StartSimulator(
            board, QStringLiteral(BOARDSIM_EXECUTABLE),
            QStringList{QStringLiteral("--pty-link"), appDir.ComDir() + QStringLiteral("/COM%1").arg(kCom),
                        QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-size"), QStringLiteral("1M"),
                        QStringLiteral("--flash-file"), flash, QStringLiteral("--log"), journal()}
                + extra);
        ASSERT_TRUE(ready.startsWith("READY")) << board.readAllStandardError().constData();
    }

    QString journal() const { return appDir.path() + QStringLiteral("/journal.jsonl"); }

    // "unplug" or "plug" through the simulator's control input (--control), acknowledged.
    bool SwapBoard(const QByteArray& command, const QByteArray& acknowledgement)
    {
        board.write(command + "\n");
        QByteArray said;
        return testsupport::WaitFor([&] {
            said += board.readAllStandardOutput();
            return said.contains(acknowledgement);
        });
    }

    // The package selected, Auto burn and Auto disconnect ticked, COM7 chosen.
    void PrepareWindow(Window& window)
    {
        prompts.fileAnswers = QStringList{package};
        window.Child<QPushButton>("btnSelectFile")->click();
        ASSERT_EQ(window.Model()->rowCount(), images.size());
        window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(true);
        window.Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(true);
        window.Child<BurnDlg::ComboBoxCom>("comboBoxCom")->setCurrentText(QStringLiteral("COM%1").arg(kCom));
    }

    WifiAppDir appDir{3};
    Prompts prompts;
    QString package;
    QString flash;
    QList<QByteArray> images;
    QProcess board;
};

TEST_F(WindowBurnsIntoSimulator, AutoBurnAndAutoDisconnectFromOneClick)
{
    ASSERT_TRUE(ControllerBuildsJobs()) << "the Wi-Fi controller builds no burn jobs";
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Window window(3);
    auto* connectButton = window.Child<QPushButton>("btnConnect");
    auto* progress = window.Child<QProgressBar>("progressBarReceive");
    int highest = 0;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { highest = std::max(highest, v); });

    prompts.fileAnswers = QStringList{package};
    window.Child<QPushButton>("btnSelectFile")->click();
    ASSERT_EQ(window.Model()->rowCount(), 3);
    window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(true);
    window.Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(true);
    window.Child<BurnDlg::ComboBoxCom>("comboBoxCom")->setCurrentText(QStringLiteral("COM%1").arg(kCom));
    connectButton->click();
    EXPECT_EQ(connectButton->text(), QStringLiteral("Disconnect"));

    const bool done = testsupport::WaitFor(
        [&] { return connectButton->text() == QStringLiteral("Connect") || board.state() == QProcess::NotRunning; },
        60000);
    ASSERT_TRUE(done) << window.LogText().toStdString();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(", ").toStdString();
    EXPECT_TRUE(window.LogText().contains(kRule + "\nAll images burnt successfully.\n" + kRule + "\n"))
        << window.LogText().toStdString();
    EXPECT_EQ(highest, progress->maximum()) << "full progress before the disconnect cleared it";
    EXPECT_EQ(connectButton->text(), QStringLiteral("Connect"));
    // With EMBERVOX_SCREENSHOT_DIR set the finished window is saved for review by eye.
    const QString shots = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        window.resize(1060, 700);
        window.show();
        QTest::qWait(200);
        QDir().mkpath(shots);
        EXPECT_TRUE(window.grab().save(QDir(shots).filePath(QStringLiteral("wifi-window-burned.png"))));
    }
    const QByteArray flashBytes = testsupport::ReadAll(flash);
    for (int i = 1; i < images.size(); ++i) {
        EXPECT_EQ(flashBytes.mid(static_cast<int>(kParts[i].address), kParts[i].size), images.at(i)) << kParts[i].name;
    }
}


// A package larger in its first image, for a burn on a paced line that a change can catch in the middle.
const QVector<wifitest::PackagePart> kPacedParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 163840, 1},
    {"nv.bin", 0x80000, 40960, 1},
};
constexpr int kLineRate = 92160;  // 921600 baud

const QString kFailureBanner = kRule + QStringLiteral("\nImages burn failed.\n") + kRule + QStringLiteral("\n");

TEST_F(WindowBurnsIntoSimulator, APackageOverwrittenInTheBurnIsBurntAsItWasWhenTheBurnBegan)
{
    const wifitest::TestPackage built = wifitest::BuildPackage(appDir, kPacedParts, 11, package);
    ASSERT_TRUE(built.built);
    images = built.images;
    ASSERT_NO_FATAL_FAILURE(StartBoard({QStringLiteral("--rate"), QString::number(kLineRate)}));
    Window window(3);
    ASSERT_NO_FATAL_FAILURE(PrepareWindow(window));
    auto* progress = window.Child<QProgressBar>("progressBarReceive");
    window.Child<QPushButton>("btnConnect")->click();

    // At 30 % of the first image the file gets other bytes, in place.
    const int total = 6144 + 163840 + 40960;
    const int thirtyPercent = static_cast<int>(0x7FFF * (6144 + 0.3 * 163840) / total);
    const int firstImageEnd = static_cast<int>(0x7FFF * (6144.0 + 163840) / total);
    ASSERT_TRUE(testsupport::WaitFor([&] { return progress->value() >= thirtyPercent; }, 60000)) << window.LogText().toStdString();
    QByteArray other = testsupport::ReadAll(package);
    for (char& b : other) {
        b = static_cast<char>(~b);
    }
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(other), other.size());
    file.close();
    ASSERT_LT(progress->value(), firstImageEnd) << "the change came after the first image";

    auto* connectButton = window.Child<QPushButton>("btnConnect");
    ASSERT_TRUE(testsupport::WaitFor([&] { return connectButton->text() == QStringLiteral("Connect"); }, 60000))
        << window.LogText().toStdString();
    EXPECT_TRUE(window.LogText().contains(kRule + "\nAll images burnt successfully.\n" + kRule + "\n"))
        << window.LogText().toStdString();
    const QByteArray flashBytes = testsupport::ReadAll(flash);
    for (int i = 1; i < images.size(); ++i) {
        EXPECT_TRUE(flashBytes.mid(static_cast<int>(kPacedParts[i].address), kPacedParts[i].size) == images.at(i))
            << kPacedParts[i].name << " differs from the package as it was";
    }
}

TEST_F(WindowBurnsIntoSimulator, APackageGoneWhenTheBurnBeginsFailsNamingItBeforeTheBoardIsWritten)
{
    const wifitest::TestPackage built = wifitest::BuildPackage(appDir, kParts, 7, package);
    ASSERT_TRUE(built.built);
    ASSERT_NO_FATAL_FAILURE(StartBoard({QStringLiteral("--control")}));
    // The board is out while the window connects; the package goes before it is put in.
    ASSERT_TRUE(SwapBoard("unplug", "UNPLUGGED"));
    Window window(3);
    ASSERT_NO_FATAL_FAILURE(PrepareWindow(window));
    window.Child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(QFile::remove(package));
    ASSERT_TRUE(SwapBoard("plug", "PLUGGED"));

    ASSERT_TRUE(testsupport::WaitFor([&] { return window.LogText().contains(kFailureBanner); }, 60000))
        << window.LogText().toStdString();
    const QString reason = QStringLiteral("Cannot open %1: the file is gone.").arg(QDir::toNativeSeparators(package));
    EXPECT_TRUE(window.LogText().contains(reason + QStringLiteral("\n") + kFailureBanner)) << window.LogText().toStdString();
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir.path());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().result, QStringLiteral("失败，16"));
    EXPECT_TRUE(testsupport::ReadAll(appDir.path() + QStringLiteral("/optLog/") +
                                     QDir(appDir.path() + QStringLiteral("/optLog")).entryList(QDir::Files).first())
                    .contains((QStringLiteral("失败原因：") + reason).toUtf8()));
    // The board answered the handshake and got nothing more.
    const QByteArray events = testsupport::ReadAll(journal());
    EXPECT_TRUE(events.contains("\"ev\":\"answer\"")) << events.constData();
    EXPECT_FALSE(events.contains("\"ev\":\"block0\"")) << events.constData();
}

// A used board: its flash holds old bytes everywhere.
QByteArray WriteUsedFlash(const QString& path)
{
    QByteArray old(0x100000, '\0');
    for (int i = 0; i < old.size(); ++i) {
        old[i] = static_cast<char>((i * 31 + i / 4093 + 7) & 0xFF);
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(old), old.size());
    return old;
}

const QString kSuccessBanner = kRule + QStringLiteral("\nAll images burnt successfully.\n") + kRule + QStringLiteral("\n");

// A package with two entries of one name, each of its own size and address. "Send file" re-reads the
// package and each row keeps its own entry: both are burnt at their own addresses, with no box.
TEST_F(WindowBurnsIntoSimulator, SendFileBurnsTwoEntriesOfOneNameEachAtItsOwnAddress)
{
    const QVector<wifitest::PackagePart> parts = {
        {"loader.bin", 0x0, 6144, 0},
        {"x.bin", 0x10000, 0xc68, 1},
        {"x.bin", 0x20000, 0x2478, 1},
    };
    const wifitest::TestPackage built = wifitest::BuildPackage(appDir, parts, 7, package);
    ASSERT_TRUE(built.built);
    WriteUsedFlash(flash);
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    Window window(3);
    prompts.fileAnswers = QStringList{package};
    window.Child<QPushButton>("btnSelectFile")->click();
    const auto expectRowsAsLoaded = [&] {
        const BinFileMap rows = window.Model()->GetFileInfoMap();
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows.value(1).fileSize, QStringLiteral("0xc68"));
        EXPECT_EQ(rows.value(1).burnAddr, QStringLiteral("0x10000"));
        EXPECT_EQ(rows.value(2).fileSize, QStringLiteral("0x2478"));
        EXPECT_EQ(rows.value(2).burnAddr, QStringLiteral("0x20000"));
    };
    ASSERT_NO_FATAL_FAILURE(expectRowsAsLoaded());
    window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(false);
    window.Child<BurnDlg::ComboBoxCom>("comboBoxCom")->setCurrentText(QStringLiteral("COM%1").arg(kCom));
    window.Child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.mainBurnCtrl->IsConnected(); }, 60000))
        << window.LogText().toStdString();
    window.Child<QPushButton>("btnSendFile")->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return window.LogText().contains(kSuccessBanner) || window.LogText().contains(kFailureBanner) ||
                   !prompts.messages.isEmpty();
        },
        60000))
        << window.LogText().toStdString();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(", ").toStdString();
    ASSERT_TRUE(window.LogText().contains(kSuccessBanner)) << window.LogText().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectRowsAsLoaded());
    const QByteArray flashBytes = testsupport::ReadAll(flash);
    EXPECT_TRUE(flashBytes.mid(0x10000, 0xc68) == built.images.at(1)) << "the first x.bin";
    EXPECT_TRUE(flashBytes.mid(0x20000, 0x2478) == built.images.at(2)) << "the second x.bin";
}

// The package is rebuilt in place after "Connect" checked it and before the board answers, its two
// x.bin entries (of one size) trading addresses, each keeping its name, place and size in the table:
// the burn fails with 16 naming the change, and the board's old flash stays as it was.
TEST_F(WindowBurnsIntoSimulator, APackageRebuiltWithTwoEntriesOfOneNameSwappedFailsNamingTheChange)
{
    const QVector<wifitest::PackagePart> checked = {
        {"loader.bin", 0x0, 6144, 0},
        {"x.bin", 0x10000, 0x2000, 1},
        {"x.bin", 0x20000, 0x2000, 1},
    };
    const wifitest::TestPackage built = wifitest::BuildPackage(appDir, checked, 7, package);
    ASSERT_TRUE(built.built);
    images = built.images;
    const QByteArray old = WriteUsedFlash(flash);
    ASSERT_NO_FATAL_FAILURE(StartBoard({QStringLiteral("--control")}));
    ASSERT_TRUE(SwapBoard("unplug", "UNPLUGGED"));
    Window window(3);
    ASSERT_NO_FATAL_FAILURE(PrepareWindow(window));
    window.Child<QPushButton>("btnConnect")->click();
    // Each entry's bytes are seeded by its address: the rebuilt table has B's bytes first, for 0x20000.
    ASSERT_TRUE(wifitest::BuildPackage(appDir, {checked[0], checked[2], checked[1]}, 7, package).built);
    ASSERT_TRUE(SwapBoard("back", "PLUGGED"));

    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return window.LogText().contains(kFailureBanner) || window.LogText().contains(kSuccessBanner); }, 60000))
        << window.LogText().toStdString();
    const QString reason = QStringLiteral("%1 has changed since it was loaded: entry 2 of its table (x.bin) now has "
                                          "the address 0x20000 (was 0x10000). Load it again.")
                               .arg(QDir::toNativeSeparators(package));
    EXPECT_TRUE(window.LogText().contains(reason + QStringLiteral("\n") + kFailureBanner)) << window.LogText().toStdString();
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir.path());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().result, QStringLiteral("失败，16"));
    const QByteArray events = testsupport::ReadAll(journal());
    EXPECT_TRUE(events.contains("\"ev\":\"answer\"")) << events.constData();
    EXPECT_FALSE(events.contains("\"ev\":\"block0\"")) << events.constData();
    EXPECT_TRUE(testsupport::ReadAll(flash) == old) << "the board's flash was written";
}

// The board's line is cut in the middle of the first image: the window says the port is gone, ends the
// burn with the failure banner and offers Connect again.
TEST_F(WindowBurnsIntoSimulator, ALostPortEndsTheBurnWithTheFailureBannerAndConnect)
{
    const wifitest::TestPackage built = wifitest::BuildPackage(appDir, kParts, 7, package);
    ASSERT_TRUE(built.built);
    ASSERT_NO_FATAL_FAILURE(StartBoard({QStringLiteral("--fault"), QStringLiteral("disconnect@blk2#2")}));
    Window window(3);
    ASSERT_NO_FATAL_FAILURE(PrepareWindow(window));
    // Without Auto disconnect: only the lost port lets the window go back to Connect.
    window.Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(false);
    auto* connectButton = window.Child<QPushButton>("btnConnect");
    connectButton->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.LogText().contains(kFailureBanner); }, 60000))
        << window.LogText().toStdString();
    EXPECT_TRUE(window.LogText().contains(QStringLiteral("COM7 is gone: the device hung up or was removed.\n")))
        << window.LogText().toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return connectButton->text() == QStringLiteral("Connect"); }, 10000))
        << window.LogText().toStdString();
    // The controller's worker resets its run after the window has been told; a loaded machine shows the
    // button first.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !window.mainBurnCtrl->IsStarted(); }, 10000));
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir.path());
    ASSERT_EQ(records.size(), 1);
    EXPECT_NE(records.first().result, QStringLiteral("成功"));
}

}  // namespace
