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

// A controller gives its claim of `serial` back: it lets the board go without a result (its burn was
// stopped before it ended), so that it may take the board again.
void ReleaseDfuSerial(const QString& serial);

QSet<QString> ClaimedDfuSerialsNow();

// Boards that stations have ended (passed or failed) and that are still in their place: a station takes
// none of them as its next board, whatever the claims say (the window empties the claims at every batch
// end, while such a board may stay in place for hours). Each is known by its USB serial number and the
// port path it sits on (empty when the bus gives none: the serial alone then names it). The station that
// ended a board holds it until the board has left or the station is disconnected.
void HoldEndedDfuBoard(const QString& serial, const QString& portPath);
void ReleaseEndedDfuBoard(const QString& serial, const QString& portPath);
// Whether a device with this serial at this port path is a board some station has ended. Twins (one
// serial on boards at two places) are told apart by their port paths.
bool IsEndedDfuBoard(const QString& serial, const QString& portPath);
