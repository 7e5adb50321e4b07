#pragma once
// The fixture of the COM-then-DFU line's fixed rows (the row's chip type, 41 or 42): each place's
// serial side (a board simulator on the station's port) and USB side (a simulated USB DFU board that
// shows once the serial side has switched), the window opened from the COM-then-DFU window with one
// station per place, and "Connect all" clicked. A row file adds its rows and, if it watches more, the two hooks.
#include "comdfu_line_window.h"
#include "line_usbrows.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace comdfuline {

// The serial side of each place, whose board the serial side of a fresh board replaces.
class SerialPlaces : public usbrows::SerialSides {
public:
    // `presentFiles`: per place, the file whose existence puts its USB side on the bus.
    SerialPlaces(std::vector<std::shared_ptr<SerialPlace>> places, QStringList presentFiles)
        : places(std::move(places)), presentFiles(std::move(presentFiles))
    {
    }

    bool Unplug(int place) override;
    bool Plug(int place, const QStringList& faults) override;
    QList<int> Loaders(int place) const override;
    bool UsbSideShown(int place) const override;
    bool FaultStruck(int place) const override;
    QString Diagnostics(int place) const override;

    // Told of each board a row takes out (false, as it starts) or puts in (true, once it is in).
    std::function<void(int place, bool in)> swapped;

private:
    SerialPlace& At(int place) const { return *places[static_cast<size_t>(place)]; }

    std::vector<std::shared_ptr<SerialPlace>> places;
    QStringList presentFiles;
};

class ComDfuRowLine : public usbrows::UsbRowLine {
protected:
    explicit ComDfuRowLine(const usbrows::Timing& timing);

    void TearDown() override;
    const testsupport::TempAppDir& App() const override { return window.App(); }
    // A board's record names its station's COM port, where its burn begins.
    QString RecordPlace(int place) const override { return ComDfuWindowLine::PortText(place); }
    // Both sides of each first board in place, the window opened with one station per place and
    // "Connect all" clicked.
    BurnDlg::MultipleBurnDlg* OpenLine(const usbrows::Row& row) override;

    // The window is open, "Connect all" not clicked yet.
    virtual void Opened(BurnDlg::MultipleBurnDlg& /*opened*/) {}
    // A row took place k's board out (`in` false) or put one in.
    virtual void Swapped(int /*place*/, bool /*in*/) {}

    ComDfuWindowLine window;
};

}  // namespace comdfuline
