/*
 * Puts up the simulated bench, writes the package, opens the windows and reads back what the
 * boards took. SetUp comes first; a test then calls MakeBench for the boards and OpenLine for the
 * stations. The readers at the end compare each board's journal and flash with `images`, so a test
 * that rewrites the package has to change `images` with it.
 */
#include "serlib_line_fixture.h"

#include "controllers/seriallib/burnctrlz9.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "engine/burnctrlfactory.h"
#include "mainwindow/multiburnopener.h"
#include "multiburn/multiburnregistration.h"
#include "platform/burnlibbound.h"
#include "sim/simservices.h"

#include <QPushButton>

namespace serlibline {

void SerialLibraryLine::SetUp()
{
    // The station controllers as the family makes them; the presence probe keeps its own pauses.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, [](int chipType) -> BurnCtrl* {
        auto* ctrl = new BurnCtrlZ9Class::BurnCtrlZ9(chipType, nullptr);
        // The table is edited as a copy and takes effect once it is set back; only the stop pause
        // changes.
        TimeoutTable table = ctrl->GetTimeoutTable();
        table.timerStopPauseMs = 0;
        ctrl->SetTimeoutTable(table);
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
    // The ranges must stay apart and inside the bench's 0x40000 bytes of flash: app.bin ends
    // before 0x19c40, nv.bin before 0x31388.
    images = {{QStringLiteral("loader.bin"), 0, 0, z9wintest::Bytes(3000, 1)},
              {QStringLiteral("app.bin"), 20, 0x10000, z9wintest::Bytes(40000, 2)},
              {QStringLiteral("nv.bin"), 100, 0x30000, z9wintest::Bytes(5000, 3)}};
    app.File(QStringLiteral("keep"), "");
    package = app.path() + QStringLiteral("/files/line.fwpkg");
    ASSERT_TRUE(z9wintest::WritePackage(app.path() + QStringLiteral("/files"), package, images));
}

void SerialLibraryLine::TearDown()
{
    // `line` points at a window that goes with `window`, so it is cleared first.
    line = nullptr;
    window.reset();  // its multi-station window, stations and controllers with it
    // A call given up on may still be inside the simulated library: it goes only once that has returned.
    EXPECT_TRUE(platform::WaitForStuckBurnCalls(kEventBoundMs)) << "a library call never returned";
    platform::sim::RemoveSimulatedServices();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    seriallib::RegisterSerialLibFamily();
}

void SerialLibraryLine::MakeBench(int stations, const QMap<int, QString>& faults, int rate)
{
    InstallBench(stations, QStringLiteral("serlib"),
                 {{QStringLiteral("flash_size"), QStringLiteral("0x40000")}, {QStringLiteral("rate"), QString::number(rate)}},
                 faults);
}

void SerialLibraryLine::OpenLine(int stations, bool resetAfterSuccess, bool connect)
{
    window = std::make_unique<z9wintest::Window>(9);
    window->FireConfigTimer();
    window->LoadBurnFileToTable(package);
    // A failed check returns from this method only and leaves `line` null, as does a failed cast
    // below, so callers test `line` before using it.
    ASSERT_EQ(window->Model()->rowCount(), images.size());
    window->burnCtrl->SetBurnNum(stations);
    window->burnCtrl->SetOneLineNum(4);
    window->burnCtrl->SetResetAfterSuccess(resetAfterSuccess);
    window->Child<QPushButton>("btnMultipleBurn")->click();
    line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->multipleBurnDlg.data());
    if (connect) {
        ConnectAll(line, stations);
    }
}

// Several faults come joined by commas in one string; a caller that needs a list splits it.
QString SerialLibraryLine::EndingFaults(benchline::Ending ending) const
{
    switch (ending) {
    case benchline::Ending::Passed: return QString();
    // The image is refused, and so is the retry.
    case benchline::Ending::Refused: return QStringLiteral("fail@DownloadToFlash#1,fail@DownloadToFlash#2");
    case benchline::Ending::StoppedAnswering: return QStringLiteral("leave@DownloadToFlash#1=50");
    case benchline::Ending::Stalled: return QStringLiteral("stall@DownloadToFlash#1");
    }
    return QString();
}

QList<int> SerialLibraryLine::BurnsPerPlugIn(int station) const
{
    return CallsPerPlugIn(station, QStringLiteral("BootDownload"));
}

int SerialLibraryLine::Probes(int station) const
{
    // Only the latest plug-in is counted, so the number starts again with a fresh board; last()
    // needs at least one plug-in.
    return Calls(PlugIns(station).last(), QStringLiteral("UploadFile"));
}

bool SerialLibraryLine::FlashHoldsImages(int station) const
{
    const QByteArray flash = Flash(station);
    for (const z9wintest::PackageImage& image : images) {
        // Type 0, the loader, is not looked for in flash. A mirror too short for an image yields
        // fewer bytes and so fails the comparison.
        if (image.type != 0 && flash.mid(static_cast<int>(image.address), image.bytes.size()) != image.bytes) {
            return false;
        }
    }
    return true;
}

std::string SerialLibraryLine::Records(int station) const
{
    QStringList imageLines;
    for (const z9wintest::PackageImage& image : images) {
        // The loader is listed too, so the first line is ".loader.bin".
        imageLines << QLatin1Char('.') + image.name;
    }
    return RecordsOf(station, package, imageLines);
}

}  // namespace serlibline
