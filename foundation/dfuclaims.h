#pragma once
// The USB DFU boards that the DFU controllers of this process have claimed, so that two stations never
// burn one board. Free of libusb, so that the windows and the multi-station window can clear it without
// linking the DFU engine.
//
// A board is known by its USB serial number and the port path it sits on ("USB(1)USB(2)"; empty when
// the bus gives none). Fresh boards often share one serial: two boards with one serial at two places
// are two boards, each free for the station at its place. A claim or a look without a port path stands
// for the serial wherever it is.
#include <QMultiHash>
#include <QMutex>
#include <QSet>
#include <QString>

// Serial -> port path of each claim. Guarded by ClaimedDfuSerialsMutex; use the functions below rather
// than the table itself.
extern QMultiHash<QString, QString> ClaimedDfuSerials;
extern QMutex ClaimedDfuSerialsMutex;

enum class DfuClaim {
    Claimed,         // the board was free and is now this controller's
    AlreadyMine,     // this controller had claimed it before (the board came back, e.g. in DFU mode)
    TakenByAnother,  // another controller holds it
    NotMine,         // free, but this controller has claimed another board already
};

// One test-and-claim under the mutex, so two controllers can never claim one board. `claimedSerial` and
// `claimedPortPath` are the controller's own claim (an empty serial before its first); they become the
// board's on Claimed. Serials compare with case. `membersAfter`, when given, gets the claimed boards as
// they are after the call ("serial@port path").
DfuClaim ClaimDfuSerial(const QString& serial, const QString& portPath, QString& claimedSerial,
                        QString& claimedPortPath, QSet<QString>* membersAfter = nullptr);
// The same for a board whose place is not known (the serial wherever it is).
DfuClaim ClaimDfuSerial(const QString& serial, QString& claimedSerial, QSet<QString>* membersAfter = nullptr);

// Empties the table: after this any station may take any board again.
void ClearDfuDeviceClaims();

// A controller gives its claim of the board back: it lets the board go without a result (its burn was
// stopped before it ended, or the board has left), so that it may take the board again.
void ReleaseDfuSerial(const QString& serial, const QString& portPath = QString());

// The serials claimed now.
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
