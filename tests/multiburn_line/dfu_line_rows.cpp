/*
 * Prepares one row's DFU line in a fixed order: the chip's files, the simulated boards and the
 * package are in place before the window opens on them, and its stations are connected last.
 */
#include "dfu_line_rows.h"

#include "multiburn/multipleburndlg.h"

namespace dfuline {

DfuRowLine::DfuRowLine(const usbrows::Timing& timing)
    : UsbRowLine(timing, DfuLinePackage()), window(timing.goneAfterMs, timing.slowReenumerationMs)
{
}

void DfuRowLine::TearDown()
{
    window.CloseWindow();  // the stations' controllers go before the bench whose devices they hold
    usb.reset();
}

BurnDlg::MultipleBurnDlg* DfuRowLine::OpenLine(const usbrows::Row& row)
{
    const int stations = static_cast<int>(row.first.size());
    window.WriteChip(row.chip, stations);
    InstallUsb(row);
    packagePath = package.Write(window.App());
    BurnDlg::MultipleBurnDlg* opened = window.OpenWindow(row.chip, stations, packagePath);
    // A window that did not open goes back as null, unconnected.
    if (opened != nullptr) {
        Connect(opened, stations);
    }
    return opened;
}

}  // namespace dfuline
