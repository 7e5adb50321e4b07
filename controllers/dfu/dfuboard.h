#pragma once
// A board as a station knows it between burns, and what a look at its place finds.
#include <QString>

// Its USB serial number and the port path it sits on (empty when the bus gives none).
struct DfuBoardIdentity {
    QString serial;
    QString portPath;
    bool IsKnown() const { return !serial.isEmpty(); }
};

enum class DfuBoardPresence {
    Present,   // a device with the board's serial is there (in any mode, after any re-enumeration)
    Replaced,  // another board (another serial) sits in its place
    Absent,    // nothing with its serial, and no other board, is there
};
