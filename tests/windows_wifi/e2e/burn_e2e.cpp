// End to end: the window with the real Wi-Fi controller burns a package into the board simulator on a
// pseudo-terminal mapped to COM7. Select the package, tick Auto burn and Auto disconnect, click
// Connect: the result line, full progress, the images in the simulated flash, "Connect" again.
#include "../wifi_fixtures.h"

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

    void StartBoard()
    {
        const QByteArray ready = testsupport::StartSimulator(
            board, QStringLiteral(BOARDSIM_EXECUTABLE),
            {QStringLiteral("--pty-link"), appDir.ComDir() + QStringLiteral("/COM%1").arg(kCom),
             QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-size"), QStringLiteral("1M"),
             QStringLiteral("--flash-file"), flash});
        ASSERT_TRUE(ready.startsWith("READY")) << board.readAllStandardError().constData();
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

}  // namespace
