/*
 * Runs the MCU line's tests against simulated boards: it prepares an application folder and the
 * global registrations, opens the real MCU window and its multi-station window, and reads back
 * what each board got. SetUp comes first, then a test calls MakeBench to put boards on the ports
 * and OpenLine to start stations on them. The counting methods work from the boards' journals,
 * split per plug-in, and FlashHoldsImage from the flash mirror, so they need a bench in place.
 * TearDown undoes the global state in an order that depends on the windows going first.
 */
#include "mcu_line_fixture.h"

#include "controllers/mcu/burnctrlmcu.h"
#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuregistration.h"
#include "engine/burnctrlfactory.h"
#include "mainwindow/multiburnopener.h"
#include "multiburn/multiburnregistration.h"
#include "platform/burnlibbound.h"
#include "sim/simservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace mculine {

namespace {

constexpr int kChipCode = 0x20001;  // the sample's first model
constexpr int kImageSize = 0x3000;

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The i / 251 term keeps 256-byte pages from being alike, since i * 31 alone repeats every
        // 256 bytes. With seed 4, byte 0 is 28 and byte 256 is 29, so a page written at its
        // neighbour's place shows up in the comparison.
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

}  // namespace

void McuLine::SetUp()
{
    // The MCU window reads its chips from the shipped sample.
    const QString source = testsupport::SourcePath(QStringLiteral("configure/config_mcu"));
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The part of the path after the source folder, leading slash included, is kept, so
        // subfolders land in the same layout under config_mcu.
        const QString target = app.configureDir() + QStringLiteral("/config_mcu") + file.mid(source.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=28\n");
    platform::SetPrompt(&prompt);
    // The family is registered before the creator below, which then takes the place of the
    // family's own for this controller kind. That creator captures this fixture, so it must not
    // outlive it: TearDown registers the family again.
    mcu::RegisterMcuFamily();
    // The station controllers as the family makes them, without the pauses a test need not wait out.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, [this](int chipType) -> BurnCtrl* {
        auto* ctrl = new EmbervoxSpace::BurnCtrlMcu(chipType, nullptr);
        TimeoutTable table = ctrl->GetTimeoutTable();
        for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kCancelToDestroy}) {
            if (!(pauseAfterChipId && &d == &McuDelay::kAfterChipId)) {
                table.familyDelays.insert(QString::fromLatin1(d.name), 1);
            }
        }
        table.familyDelays.insert(QString::fromLatin1(McuDelay::kVerifyPerBlock.name), verifyPerBlockMs);
        table.timerStopPauseMs = 0;
        ctrl->SetTimeoutTable(table);
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
    image = Pattern(kImageSize, 4);
    imagePath = app.writeFile(QStringLiteral("files/app.bin"), image);
}

void McuLine::TearDown()
{
    line = nullptr;
    // The window goes before the simulated services and the prompt, which its stations may still
    // use while they close.
    window.reset();  // its multi-station window, stations and controllers with it
    // A call given up on may still be inside the simulated library: it goes only once that has returned.
    EXPECT_TRUE(platform::WaitForStuckBurnCalls(kEventBoundMs)) << "a library call never returned";
    platform::sim::RemoveSimulatedServices();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    mcu::RegisterMcuFamily();
    // The prompt is a member of the fixture, so the global pointer to it is cleared before the
    // fixture is destroyed.
    platform::SetPrompt(nullptr);
}

// The addresses must agree with each other: the main area runs from 0x08000000 for 0x40000 bytes,
// up to info_start at 0x08040000, and the parameter block at 0x0803F800 fills its last 0x800
// bytes.
void McuLine::MakeBench(int stations, const QMap<int, QString>& faults, int rate)
{
    InstallBench(stations, QStringLiteral("mcu"),
                 {{QStringLiteral("chip_code"), QString::number(kChipCode)},
                  {QStringLiteral("flash_base"), QStringLiteral("0x08000000")},
                  {QStringLiteral("flash_size"), QStringLiteral("0x48000")},
                  {QStringLiteral("main_size"), QStringLiteral("0x40000")},
                  {QStringLiteral("info_start"), QStringLiteral("0x08040000")},
                  {QStringLiteral("param_address"), QStringLiteral("0x0803F800")},
                  {QStringLiteral("param_size"), QStringLiteral("0x800")},
                  {QStringLiteral("handshake_default_ms"), QStringLiteral("2000")},
                  {QStringLiteral("rate"), QString::number(rate)}},
                 faults);
}

void McuLine::OpenLine(int stations, bool run, bool connect)
{
    // The new window is built before the assignment destroys an old one, so a test that opens the
    // line twice resets `line` and `window` first.
    window = std::make_unique<BurnDlg::BurnDlgMcu>(28);
    BurnCtrl* ctrl = window->Controller();
    ASSERT_NE(ctrl, nullptr);
    auto* com = window->findChild<QComboBox*>(QStringLiteral("cbCom"));
    com->addItem(QStringLiteral("COM%1").arg(kFirstCom));
    com->setCurrentText(QStringLiteral("COM%1").arg(kFirstCom));
    window->AddFileToTable(imagePath, kImageAddress);
    window->findChild<QCheckBox*>(QStringLiteral("cbReadBack"))->setChecked(readBack);
    window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(run);
    // With 0 the controller keeps its own number of stations.
    if (stations > 0) {
        ctrl->SetBurnNum(stations);
    }
    ctrl->SetOneLineNum(4);
    window->findChild<QPushButton*>(QStringLiteral("pbMultipleBurn"))->click();
    line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->MultipleBurnWindow());
    if (connect) {
        ConnectAll(line, stations);
    }
}

// Each fault strikes at DownloadToFlash, the call that BurnsPerPlugIn counts.
QString McuLine::EndingFaults(benchline::Ending ending) const
{
    switch (ending) {
    case benchline::Ending::Passed: return QString();
    case benchline::Ending::Refused: return QStringLiteral("fail@DownloadToFlash#1");
    case benchline::Ending::StoppedAnswering: return QStringLiteral("leave@DownloadToFlash#1=50");
    case benchline::Ending::Stalled: return QStringLiteral("stall@DownloadToFlash#1");
    }
    return QString();
}

QList<int> McuLine::BurnsPerPlugIn(int station) const
{
    return CallsPerPlugIn(station, QStringLiteral("DownloadToFlash"));
}

QList<int> McuLine::TakesPerPlugIn(int station) const
{
    QList<int> takes;
    for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
        int count = 0;
        for (const QJsonObject& e : plugIn) {
            // The timeout tells a take from a presence probe, as both send command b7. This holds
            // only while the probe's wait differs from kCommandTimeoutMs.
            count += e.value(QStringLiteral("event")).toString() == QStringLiteral("SendCmd") &&
                             e.value(QStringLiteral("command_hex")).toString() == QStringLiteral("b7") &&
                             e.value(QStringLiteral("timeout_ms")).toInt() == mcu::kCommandTimeoutMs
                         ? 1
                         : 0;
        }
        takes << count;
    }
    return takes;
}

int McuLine::ChipIdReads(int station) const
{
    int reads = 0;
    const QList<QList<QJsonObject>> plugIns = PlugIns(station);
    // Only the last plug-in is read, so the count starts again after a swap, and there must be at
    // least one plug-in.
    for (const QJsonObject& e : plugIns.last()) {
        reads += e.value(QStringLiteral("event")).toString() == QStringLiteral("SendCmd") &&
                         e.value(QStringLiteral("command_hex")).toString() == QStringLiteral("b7")
                     ? 1
                     : 0;
    }
    return reads;
}

bool McuLine::FlashHoldsImage(int station) const
{
    // The mirror starts at the bench's flash_base, so the offset here is 0. A mirror shorter than
    // the image yields fewer bytes and compares unequal.
    return Flash(station).mid(static_cast<int>(kImageAddress - 0x08000000), image.size()) == image;
}

std::string McuLine::Records(int station) const
{
    return RecordsOf(station, imagePath, {QStringLiteral("0.app.bin")});
}

}  // namespace mculine
