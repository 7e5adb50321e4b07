// The robotic-arm dialog over the multi-station window, rendered; with EMBERVOX_SCREENSHOT_DIR set the
// pictures are saved there for review by eye.
#include "tools_fixtures.h"

#include "multiburn/multipleburndlg.h"

#include <QDir>
#include <QTest>

namespace {

TEST(ToolsScreenshots, ArmDialogAndMultipleBurnWindow)
{
    wifitest::WifiAppDir app(3, "[setting_config]\nROBOTIC_ARM_PASS_INFO=OK\nROBOTIC_ARM_FAIL_INFO=NG\n");
    app.AddComPort(3);
    BurnDlg::MultipleBurnDlg window;
    window.SetBurnFilePath(QStringLiteral("/home/line/firmware.fwpkg"));
    window.LayoutStations();
    window.show();
    // Opens the arm dialog and returns without waiting for it, as the grabs below follow while it
    // is up; the wait then runs the event loop so that both windows get laid out and painted.
    window.SlotSettingAction();
    QTest::qWait(200);
    const QPixmap windowPicture = window.grab();
    const QPixmap dialogPicture = window.RoboticArmDialog()->grab();
    EXPECT_FALSE(windowPicture.isNull());
    EXPECT_FALSE(dialogPicture.isNull());
    // An unset variable reads as an empty string: the rendering is still checked, but no picture
    // is written.
    const QString shots = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(windowPicture.save(QDir(shots).filePath(QStringLiteral("multiple-burn-window.png"))));
        EXPECT_TRUE(dialogPicture.save(QDir(shots).filePath(QStringLiteral("robotic-arm-dialog.png"))));
    }
}

}  // namespace
