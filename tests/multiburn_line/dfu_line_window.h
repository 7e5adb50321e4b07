#pragma once
// The USB DFU family's side of a line (chip types 36 and 20): the family's real controller with the
// line's short delays, the chip's settings files with one station location per place, and the USB DFU
// window that opens the multi-station window with the package loaded. The fixed rows and the random
// line both open their window through it.
#include "line_usbrows.h"

#include "common/test_support.h"
#include "platform/prompt.h"

#include <QString>

#include <memory>

namespace BurnDlg {
class MultipleBurnDlg;
}

namespace dfuline {

// The package of the USB DFU line: a loader and two images.
const usbrows::Package& DfuLinePackage();

class DfuWindowLine {
public:
    // `goneAfterMs`: how long a board that has gone from its place must stay away to count as gone;
    // `slowReenumerationMs`: how long one the station sent away may take to come back (-1: the same).
    explicit DfuWindowLine(int goneAfterMs, int slowReenumerationMs = -1);
    ~DfuWindowLine();
    DfuWindowLine(const DfuWindowLine&) = delete;
    DfuWindowLine& operator=(const DfuWindowLine&) = delete;

    const testsupport::TempAppDir& App() const { return app; }
    // The boxes the windows have shown.
    const platform::ScriptedPrompt& Prompt() const { return prompts; }
    // The chip's files, with place k's location as station k+1's.
    void WriteChip(int chip, int stations);
    // The USB DFU window with the package loaded opens the multi-station window, one station per
    // place; "Connect all" is not clicked yet. Null when the window did not open.
    BurnDlg::MultipleBurnDlg* OpenWindow(int chip, int stations, const QString& package);
    // The USB DFU window opens its multi-station window again, as it stands (the one before was closed).
    BurnDlg::MultipleBurnDlg* OpenWindowAgain();
    // The windows and their stations' controllers go (before the bench whose devices they hold).
    void CloseWindow();

private:
    class Opener;

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompts;
    std::unique_ptr<Opener> opener;
};

}  // namespace dfuline
