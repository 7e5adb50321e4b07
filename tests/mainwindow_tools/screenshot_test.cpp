// With EMBERVOX_SCREENSHOT_DIR set, the robotic-arm dialog and the multi-station window are saved as
// pictures for review by eye.
#include "tools_fixtures.h"

#include "multiburn/multipleburndlg.h"

#include <QDir>
#include <QTest>

namespace {

// Skipped unless the directory is given, so an ordinary run writes no pictures.
TEST(ToolsScreenshots, ArmDialogAndMultipleBurnWindow)
{
    const QString shots = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (shots.isEmpty()) {
        GTEST_SKIP() << "EMBERVOX_SCREENSHOT_DIR is not set";
    }
    wifitest::WifiAppDir app(3, "[setting_config]\nROBOTIC_ARM_PASS_INFO=OK\nROBOTIC_ARM_FAIL_INFO=NG\n");
    app.AddComPort(3);
    BurnDlg::MultipleBurnDlg window;
    window.SetBurnFilePath(QStringLiteral("/home/line/firmware.fwpkg"));
    window.LayoutStations();
    window.show();
    // Opens the arm dialog on top of the shown window, so that both can be grabbed.
    window.SlotSettingAction();
    // Runs the event loop for a moment so that both windows are laid out and painted first.
    QTest::qWait(200);
    // Saving a picture does not create missing directories.
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(QDir(shots).filePath(QStringLiteral("multiple-burn-window.png"))));
    EXPECT_TRUE(window.RoboticArmDialog()->grab().save(QDir(shots).filePath(QStringLiteral("robotic-arm-dialog.png"))));
}

}  // namespace
