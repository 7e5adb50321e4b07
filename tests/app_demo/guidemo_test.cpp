// README command 1 with --gui, one case per family: `scripts/run --family NAME --gui` against this
// build opens the family's window on its simulated board (its own scratch application folder, bench
// and COM folder), and the demo driver, which Qt loads into that program as a plugin, plays a user:
// it picks the port or device the window offers, loads the demo's package through the file dialog,
// clicks Start and waits for the success text, then closes the window. The demo itself then checks
// that the board's flash mirror holds the images.
#include "common/test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

constexpr int kRunLimitMs = 300000;

QString Output(QProcess& run)
{
    return QString::fromUtf8(run.readAll());
}

// The message boxes the driver met ("title|text"), in order.
QStringList Boxes(const QString& out)
{
    QStringList boxes;
    static const QRegularExpression line(QStringLiteral("^demo-driver: box \"(.*)\" answered"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        boxes.append(it.next().captured(1));
    }
    return boxes;
}

// `expectedBoxes`: what the window may ask on the way (a refusal such as "No valid COM." fails the run).
void RunDemoWindow(const QString& family, const QStringList& expectedBoxes = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EMBERVOX_BUILD_DIR"), QStringLiteral(EMBERVOX_BUILD_DIR));
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
        env.remove(name);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(DEMO_DRIVER_PLUGINS));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("embervoxdemodriver"));
    env.insert(QStringLiteral("EMBERVOX_DEMO_DRIVE"), family);
    // A run that passes takes seconds; the driver gives up well before the test's own limit.
    env.insert(QStringLiteral("EMBERVOX_DEMO_DRIVE_LIMIT_S"), QStringLiteral("180"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(testsupport::SourcePath(QStringLiteral("scripts/run")), {QStringLiteral("--family"), family, QStringLiteral("--gui")});
    if (!run.waitForFinished(kRunLimitMs)) {
        run.kill();
        run.waitForFinished(5000);
        FAIL() << "scripts/run --gui did not end\n" << Output(run).toStdString();
    }
    const QString out = Output(run);
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("demo-driver: PASS"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("demo-driver: FAIL"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("== The simulated board holds the sample images.\n"))) << out.toStdString();
    EXPECT_EQ(Boxes(out), expectedBoxes) << out.toStdString();
}

TEST(GuiDemo, Wifi) { RunDemoWindow(QStringLiteral("wifi")); }
TEST(GuiDemo, Serlib) { RunDemoWindow(QStringLiteral("serlib")); }
TEST(GuiDemo, Netboot) { RunDemoWindow(QStringLiteral("netboot")); }
TEST(GuiDemo, Mcu) { RunDemoWindow(QStringLiteral("mcu")); }
TEST(GuiDemo, Dfu) { RunDemoWindow(QStringLiteral("dfu")); }
// The demo saved the board's port and USB ids as the window's settings, which it offers at start.
TEST(GuiDemo, Comdfu) { RunDemoWindow(QStringLiteral("comdfu"), {QStringLiteral("Embervox|Load existing config?")}); }
TEST(GuiDemo, Jlink) { RunDemoWindow(QStringLiteral("jlink")); }
TEST(GuiDemo, Sle) { RunDemoWindow(QStringLiteral("sle")); }

}  // namespace
