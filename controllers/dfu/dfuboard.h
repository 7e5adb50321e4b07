#pragma once
// A board as a station knows it between burns, and what a look at its place finds.
#include <QString>

// Its USB serial number and the port path it sits on (empty when the bus gives none).
struct DfuBoardIdentity {
    QString serial;
    QString portPath;
    // The device release the board showed in its ROM, where its loader came back under another one (or,
    // for a board that failed on its way to its loader, where the line's loaders have); -1 otherwise. A
    // board with its serial that shows it again in DFU mode has been powered anew (put back, or a twin
    // put in its place): another board to burn, not the one that was there.
    int romRelease = -1;
    bool IsKnown() const { return !serial.isEmpty(); }
};

enum class DfuBoardPresence {
    Present,   // a device with the board's serial is there (in any mode, after any re-enumeration)
    Replaced,  // another board (another serial, or its serial back in its ROM) sits in its place
    Absent,    // nothing with its serial, and no other board, is there
};
