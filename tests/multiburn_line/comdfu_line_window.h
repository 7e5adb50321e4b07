#pragma once
// The COM-then-DFU family's side of a line (chip type 41 or 42): the family's real two-stage controller with
// the line's short delays, each place's serial side (a board simulator on the station's port, which
// puts the place's USB side on the bus when it switches to USB DFU mode), the stations' ports and
// locations in the chip's settings file, and the COM-then-DFU window that opens the multi-station
// window with the package loaded. The fixed rows and the random line both open their window through it.
#include "comdfu_line_serial.h"
#include "line_usbrows.h"

#include "../windows_comdfu/comdfuwindow_fixtures.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace BurnDlg {
class MultipleBurnDlg;
}

namespace comdfuline {

constexpr int kChip = 41;
constexpr int kFirstCom = 11;

// The package of the COM-then-DFU line: the loader goes to the serial side, the images to the USB side.
const usbrows::Package& ComDfuLinePackage();

class ComDfuWindowLine {
public:
    // `goneAfterMs`: how long a board's USB side must stay away from its place to count as gone;
    // `slowReenumerationMs`: how long one the station sent away may take to show (-1: the same);
    // `switchAfterLoader`: the serial stage switches the line settings after the loader, as shipped.
    explicit ComDfuWindowLine(int goneAfterMs, int chip = kChip, int slowReenumerationMs = -1,
                              bool switchAfterLoader = true);
    ~ComDfuWindowLine();
    ComDfuWindowLine(const ComDfuWindowLine&) = delete;
    ComDfuWindowLine& operator=(const ComDfuWindowLine&) = delete;

    const testsupport::TempAppDir& App() const { return app; }
    // The boxes the windows have shown.
    const platform::ScriptedPrompt& Prompt() const { return prompts; }
    // How a record names place k: its station's COM port.
    static QString PortText(int place) { return QStringLiteral("COM%1").arg(kFirstCom + place); }
    // The file whose existence puts place k's USB side on the bus.
    QString PresentFile(int place) const;
    QStringList PresentFiles(int stations) const;

    // The stations' ports and locations in the chip's settings file and a serial side per place, its
    // first board in place; false when a simulator did not start.
    bool MakePlaces(int stations);
    SerialPlace& Serial(int place) const { return *serials[static_cast<size_t>(place)]; }
    std::vector<std::shared_ptr<SerialPlace>> SerialPlaces() const { return serials; }

    // The COM-then-DFU window with the package loaded opens the multi-station window, one station per
    // place, "Reopen com everytime" as given; "Connect all" is not clicked yet. Null when the window
    // did not open.
    BurnDlg::MultipleBurnDlg* OpenWindow(int stations, const QString& package, bool reopen);
    // The COM-then-DFU window opens its multi-station window again, as it stands (the one before was
    // closed), "Reopen com everytime" as given.
    BurnDlg::MultipleBurnDlg* OpenWindowAgain(bool reopen);
    // The windows and their stations' controllers go (before the boards they hold).
    void CloseWindow();

private:
    class Opener;

    const int chip;
    comdfuwintest::ComDfuAppDir app;
    comdfuwintest::Prompts prompts;
    std::vector<std::shared_ptr<SerialPlace>> serials;
    std::unique_ptr<Opener> opener;
};

}  // namespace comdfuline
