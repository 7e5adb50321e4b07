// Renders the window with a listed package, a log and some progress. With EMBERVOX_SCREENSHOT_DIR set
// (for example under xvfb-run with QT_QPA_PLATFORM=xcb) the picture is saved there for review by eye.
#include "wifi_fixtures.h"

#include "foundation/fwpkg_writer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace {

TEST(WifiWindowScreenshot, TheWindowRenders)
{
    wifitest::WifiAppDir appDir{3};
    appDir.AddComPort(7);
    wifitest::RecordingCreators creators;
    wifitest::Prompts prompts;
    wifitest::Window window(3);

    BinFileMap table;
    const QList<QPair<QString, int>> parts = {{"loader.bin", 0}, {"app.bin", 1}, {"nv.bin", 1}, {"radio.bin", 13}};
    for (const auto& part : parts) {
        // The size follows the row count, so the four images take 4096, 8192, 12288 and 16384
        // bytes and each row shows a different size.
        const QByteArray bytes(4096 * (table.size() + 1), 'x');
        // The address is worked out before the insert, so the rows get 0x0, 0x10000, 0x20000 and
        // 0x30000.
        table.insert(table.size(), wifitest::Image(appDir.File(part.first, bytes), part.first, bytes.size(),
                                                   part.second, QStringLiteral("0x%1").arg(0x10000 * table.size(), 0, 16)));
    }
    const QString package = appDir.path() + QStringLiteral("/files/firmware.fwpkg");
    ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
    window.LoadBurnFileToTable(package);
    window.Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    window.SlotInsertPlainText(QStringLiteral("Connecting...\nboot rom\nready to download loader\n"
                                              "Start burning app.bin\n"));
    // Integer arithmetic gives 65534 / 5 = 13106, two fifths of 0x7fff.
    window.SlotSetProgressValue(0x7fff * 2 / 5);
    window.resize(1060, 700);  // wide enough for every column of the table
    window.show();
    QCoreApplication::processEvents();

    // qWait keeps the event loop running, so paint events still pending after show() are handled
    // before the picture is taken.
    QTest::qWait(200);
    // Under xcb the pixels come from the screen; on other platforms grab() renders the widget
    // itself, which needs no real display.
    const QPixmap picture = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb")
                                ? window.screen()->grabWindow(window.winId())
                                : window.grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    // Without a folder the test still checks that a picture could be made, and writes nothing.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("wifi-window.png"))));
    }
    window.close();
}

}  // namespace
