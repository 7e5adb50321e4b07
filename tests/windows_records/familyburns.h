#pragma once
// One burn through a family's window, as a user makes it: the family's simulated board in place, the
// window open, the package chosen with the window's file button, Start (Connect for the Wi-Fi window),
// and the wait for the window's end of the run. Each family says what the burn's record must hold.
#include <QString>
#include <QStringList>

#include <memory>

namespace recordstest {

class FamilyBurn {
public:
    virtual ~FamilyBurn() = default;

    // Puts the board and the window in place and burns the package once; fails the test (fatally)
    // when the run does not end with the window's success text.
    virtual void Burn() = 0;
    // Puts a board in place that holds the burn part way (a stalled transfer, a board that keeps
    // busy or silent), starts the burn, stops it with the window's Stop (Disconnect in the Wi-Fi
    // window) once the board has it under way, waits until the window has ended the run, and closes
    // the window, so that nothing of the run is left to write; fails the test (fatally) when the run
    // was never under way, ended by itself, or did not end.
    virtual void BurnAndStop() = 0;
    virtual QString AppDir() const = 0;

    QString package;     // the file the window burnt
    QString port;        // what the record must name as the board's place
    QStringList images;  // the images the record must list, in burn order
    // A family whose Part writes no burn record from its window: why (empty: one record).
    QString noRecordBecause;
};

// "wifi", "serlib", "netboot", "mcu", "dfu", "comdfu", "jlink" or "sle".
std::unique_ptr<FamilyBurn> MakeFamilyBurn(const QString& family);

}  // namespace recordstest
