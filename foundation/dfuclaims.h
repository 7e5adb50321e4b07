#pragma once
// The USB serial numbers that the DFU controllers of this process have claimed, so that two stations
// never burn one board. Free of libusb, so that the windows and the multi-station window can clear it
// without linking the DFU engine.
#include <QMutex>
#include <QSet>
#include <QString>

// Guarded by ClaimedDfuSerialsMutex; use the functions below rather than the set itself.
extern QSet<QString> ClaimedDfuSerials;
extern QMutex ClaimedDfuSerialsMutex;

enum class DfuClaim {
    Claimed,         // the serial was free and is now this controller's
    AlreadyMine,     // this controller had claimed it before (the board came back, e.g. in DFU mode)
    TakenByAnother,  // another controller holds it
    NotMine,         // free, but this controller has claimed another board already
};

// One test-and-claim under the mutex, so two controllers can never claim one serial. `claimedSerial` is
// the controller's own claim (empty before its first); it becomes `serial` on Claimed. Serials compare
// with case. `membersAfter`, when given, gets the set as it is after the call.
DfuClaim ClaimDfuSerial(const QString& serial, QString& claimedSerial, QSet<QString>* membersAfter = nullptr);

// Empties the set: after this any station may take any board again.
void ClearDfuDeviceClaims();

QSet<QString> ClaimedDfuSerialsNow();
