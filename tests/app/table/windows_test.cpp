// Every chip type of the shipped chip table started in window mode, the way the program starts without
// arguments (chip configuration, simulated services from EMBERVOX_SIM, window mode), offscreen: the
// family's own window opens, shown and titled, and no box comes up. The expected window is taken from
// the chip's name in the table, so a chip type that opens another family's window, no window, or a
// box fails here.
#include "app/mainwindowchoice.h"
#include "app/registrations.h"
#include "app/startup.h"
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "platform/admin.h"
#include "platform/prompt.h"
#include "sim/simservices.h"
#include "../programrun.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The window class of each family, by the chip name's prefix in the shipped table.
const QMap<QString, QString> kWindowByFamily = {
    {QStringLiteral("wifi"), QStringLiteral("BurnDlg::WifiBurnDlg")},
    {QStringLiteral("serlib"), QStringLiteral("BurnDlg::BurnDlgZ9")},
    {QStringLiteral("jlink"), QStringLiteral("BurnDlg::BurnDlgJLink")},
    {QStringLiteral("dfu"), QStringLiteral("BurnDlg::BurnDlgDfu")},
    {QStringLiteral("sle"), QStringLiteral("BurnDlg::BurnDlgSle")},
    {QStringLiteral("netboot"), QStringLiteral("BurnDlg::BurnDlgUlvo")},
    {QStringLiteral("mcu"), QStringLiteral("BurnDlg::BurnDlgMcu")},
    {QStringLiteral("comdfu"), QStringLiteral("BurnDlg::BurnDlgComDfu")},
    {QStringLiteral("upgrade"), QStringLiteral("UpgradeDlgClass::UpgradeDlg")},
};

// One simulated board of every kind, so the windows that look for devices at start find some.
const QByteArray kBench =
    "[serlib11]\ntype = serlib\ncom = 11\n"
    "[uboot12]\ntype = uboot\ncom = 12\nvid = 0x12d1\npid = 0x3a11\n"
    "[mcu13]\ntype = mcu\ncom = 13\nchip_code = 131073\nflash_base = 0x08000000\nflash_size = 0x48000\n"
    "[dfu1]\ntype = usbdfu\nstart = runtime\nport = 1-1\n"
    "[dongle]\ntype = sle_dongle\n"
    "[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\n";

using programrun::FamilyOf;

// Message boxes and dialogs up besides the main window (a box the prompt service did not route).
QStringList OtherDialogs(const QWidget* main)
{
    QStringList found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != main && widget->isVisible() &&
            (qobject_cast<QMessageBox*>(widget) != nullptr || qobject_cast<QDialog*>(widget) != nullptr)) {
            found.append(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                         widget->windowTitle());
        }
    }
    return found;
}

TEST(ChipTableWindows, EveryChipTypeOpensItsFamilysWindowWithoutABox)
{
    const QList<programrun::ChipType> chips = programrun::ShippedChipTypes();
    ASSERT_EQ(chips.size(), 41);

    QTemporaryDir benchDir;
    const QString bench = benchDir.filePath(QStringLiteral("bench.ini"));
    {
        QFile file(bench);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kBench);
    }
    testsupport::TempAppDir app;
    programrun::CopyShippedConfiguration(app.path());
    qputenv("EMBERVOX_SIM", bench.toLocal8Bit());
    qputenv("EMBERVOX_COM_DIR", benchDir.filePath(QStringLiteral("com")).toLocal8Bit());
    ASSERT_TRUE(startup::InstallSimulatedServices());
    startup::RegisterUpperLayers();
    // The administrator question of chip types 20 and 36 is a notice, not an error: answered by being one.
    platform::SetElevatedOverride(1);

    QSet<QString> pictured;
    for (const programrun::ChipType& chip : chips) {
        SCOPED_TRACE(QStringLiteral("chip type %1 (%2)").arg(chip.id).arg(chip.name).toStdString());
        const QString expected = kWindowByFamily.value(FamilyOf(chip.name));
        ASSERT_FALSE(expected.isEmpty()) << "no family window known for this chip name";

        // The chip types take turns in one application folder, as when a user switches between them.
        // QSettings keeps a file it has read while its size and time stay, so each turn gets its own time.
        const QString current = app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                                              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(chip.id) + "\n");
        {
            QFile file(current);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(chip.id), QFileDevice::FileModificationTime));
        }
        platform::ScriptedPrompt prompts;
        platform::ScopedPrompt installed(&prompts);
        startup::LoadChipConfiguration();
        ASSERT_EQ(g_currentChipTypeId, chip.id);

        std::unique_ptr<QWidget> window;
        EXPECT_EQ(startup::StartWindowMode(window), std::nullopt);
        if (window == nullptr) {
            ADD_FAILURE() << "no window opened";
            continue;
        }
        EXPECT_EQ(QString::fromLatin1(window->metaObject()->className()), expected);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(),
                  chip.id == startup::kUpgradeChipType ? QStringLiteral("Upgrade") : QStringLiteral("Embervox"));
        // Start-up work a window queues (port and device lists, saved configurations) runs here.
        testsupport::WaitFor([] { return false; }, 200);
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(OtherDialogs(window.get()).isEmpty()) << OtherDialogs(window.get()).join(QLatin1Char('\n')).toStdString();
        // With EMBERVOX_SCREENSHOT_DIR set, each family's window is saved as it opens (start-<family>.png).
        const QString shots = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
        const QString family = FamilyOf(chip.name);
        if (!shots.isEmpty() && !pictured.contains(family)) {
            pictured.insert(family);
            QDir().mkpath(shots);
            EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QStringLiteral("start-%1.png").arg(family))));
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    platform::SetElevatedOverride(-1);
    platform::sim::RemoveSimulatedServices();
}

}  // namespace
