#include "comdfu_line_rows.h"

#include "multiburn/multipleburndlg.h"

#include <QFile>

namespace comdfuline {

bool SerialPlaces::Unplug(int place)
{
    // Told before: the station may see its place empty while the simulator confirms.
    if (swapped) {
        swapped(place, false);
    }
    const bool done = At(place).Unplug();
    // The board's USB side leaves with it, whichever side last had the board: a fresh board's USB side
    // shows only once its own serial side has switched.
    QFile::remove(presentFiles.value(place));
    return done;
}

bool SerialPlaces::Plug(int place, const QStringList& faults)
{
    const bool done = At(place).Plug(faults);
    if (done && swapped) {
        swapped(place, true);
    }
    return done;
}

QList<int> SerialPlaces::Loaders(int place) const
{
    QList<int> loaders;
    for (const SerialPlugIn& board : At(place).PlugIns()) {
        loaders << board.begun;  // a loader cut short (a board fallen silent) was given all the same
    }
    return loaders;
}

bool SerialPlaces::UsbSideShown(int place) const
{
    const QList<SerialPlugIn> boards = At(place).PlugIns();
    return boards.last().switches > 0;
}

bool SerialPlaces::FaultStruck(int place) const
{
    return At(place).PlugIns().last().faults > 0;
}

QString SerialPlaces::Diagnostics(int place) const
{
    return At(place).Diagnostics();
}

ComDfuRowLine::ComDfuRowLine(const usbrows::Timing& timing)
    : UsbRowLine(timing, ComDfuLinePackage()), window(timing.goneAfterMs, GetParam().chip, timing.slowReenumerationMs)
{
}

void ComDfuRowLine::TearDown()
{
    window.CloseWindow();  // the stations' controllers go before the boards they hold
    serial.reset();
    usb.reset();
}

BurnDlg::MultipleBurnDlg* ComDfuRowLine::OpenLine(const usbrows::Row& row)
{
    const int stations = static_cast<int>(row.first.size());
    EXPECT_TRUE(window.MakePlaces(stations));
    auto sides = std::make_unique<SerialPlaces>(window.SerialPlaces(), window.PresentFiles(stations));
    sides->swapped = [this](int place, bool in) { Swapped(place, in); };
    serial = std::move(sides);
    InstallUsb(row, window.PresentFiles(stations));
    packagePath = package.Write(window.App());
    BurnDlg::MultipleBurnDlg* opened = window.OpenWindow(stations, packagePath, row.reopen);
    if (opened != nullptr) {
        Opened(*opened);
        Connect(opened, stations);
    }
    return opened;
}

}  // namespace comdfuline
