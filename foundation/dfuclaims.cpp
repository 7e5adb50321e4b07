/*
 * Two process-wide tables tell the stations which boards to leave alone: the claims of boards
 * being worked on, and the holds on boards already ended. Each table has its own mutex and no
 * function takes both, so there is no lock order to keep. Emptying the claims leaves the holds in
 * place. A controller stores its own claim outside the table and passes it in; releasing changes
 * only the table, not that copy.
 */
#include "foundation/dfuclaims.h"

#include <QList>
#include <QMutexLocker>
#include <QPair>

QMultiHash<QString, QString> ClaimedDfuSerials;
QMutex ClaimedDfuSerialsMutex;

namespace {

// Two port paths name one place, or one of them names none (the serial alone then stands for the board).
bool SamePlace(const QString& a, const QString& b)
{
    return a.isEmpty() || b.isEmpty() || a == b;
}

// Whether a claim other than the controller's own holds the board. Call under the mutex.
bool ClaimedByAnother(const QString& serial, const QString& portPath, const QString& ownSerial,
                      const QString& ownPortPath)
{
    // Entries with one key lie next to each other in the hash, so the walk covers the twins of
    // this serial and stops at the first other key.
    for (auto it = ClaimedDfuSerials.constFind(serial); it != ClaimedDfuSerials.cend() && it.key() == serial; ++it) {
        // The controller's own entry must match in serial and path; without this exception a board
        // coming back would be reported as taken by another.
        const bool own = serial == ownSerial && it.value() == ownPortPath;
        if (!own && SamePlace(it.value(), portPath)) {
            return true;
        }
    }
    return false;
}

// Call under the claims mutex. It does not lock by itself, because the mutex is not recursive and
// its caller already holds it.
QSet<QString> Members()
{
    QSet<QString> members;
    for (auto it = ClaimedDfuSerials.cbegin(); it != ClaimedDfuSerials.cend(); ++it) {
        members.insert(it.value().isEmpty() ? it.key() : it.key() + QLatin1Char('@') + it.value());
    }
    return members;
}

}  // namespace

DfuClaim ClaimDfuSerial(const QString& serial, const QString& portPath, QString& claimedSerial,
                        QString& claimedPortPath, QSet<QString>* membersAfter)
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    DfuClaim outcome = DfuClaim::NotMine;
    // Checked before the controller's own state, so a board held elsewhere gives TakenByAnother
    // even when this controller has a claim already.
    if (ClaimedByAnother(serial, portPath, claimedSerial, claimedPortPath)) {
        outcome = DfuClaim::TakenByAnother;
    } else if (claimedSerial.isEmpty()) {
        claimedSerial = serial;
        claimedPortPath = portPath;
        // Inserting adds an entry beside a twin's claim at another place instead of replacing it.
        ClaimedDfuSerials.insert(serial, portPath);
        outcome = DfuClaim::Claimed;
    } else if (claimedSerial == serial && SamePlace(claimedPortPath, portPath)) {
        // The path stored at the first claim is kept even if this call has none; the release needs
        // that stored path.
        outcome = DfuClaim::AlreadyMine;
    }
    if (membersAfter != nullptr) {
        *membersAfter = Members();
    }
    return outcome;
}

DfuClaim ClaimDfuSerial(const QString& serial, QString& claimedSerial, QSet<QString>* membersAfter)
{
    // The own claim is passed with an empty path. A controller that claimed with a port path must
    // stay with the other overload, as its entry would count as another's here.
    QString claimedPortPath;
    return ClaimDfuSerial(serial, QString(), claimedSerial, claimedPortPath, membersAfter);
}

void ClearDfuDeviceClaims()
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    ClaimedDfuSerials = QMultiHash<QString, QString>();
}

void ReleaseDfuSerial(const QString& serial, const QString& portPath)
{
    // The pair must match exactly: an empty path removes only a claim made without one, not the
    // serial at every place.
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    // A twin claimed at another place keeps its claim.
    ClaimedDfuSerials.remove(serial, portPath);
}

QSet<QString> ClaimedDfuSerialsNow()
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    // A serial claimed at two places appears twice in the keys and once in the set.
    const QList<QString> serials = ClaimedDfuSerials.keys();
    return QSet<QString>(serials.cbegin(), serials.cend());
}

namespace {

using EndedBoard = QPair<QString, QString>;  // serial, port path

QMutex& EndedBoardsMutex()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static QMutex mutex;
    return mutex;
}

QList<EndedBoard>& EndedBoards()
{
    static QList<EndedBoard> boards;
    return boards;
}

}  // namespace

void HoldEndedDfuBoard(const QString& serial, const QString& portPath)
{
    QMutexLocker lock(&EndedBoardsMutex());
    // Repeated holds are kept as separate entries, so each needs its own release.
    EndedBoards().append(EndedBoard(serial, portPath));
}

void ReleaseEndedDfuBoard(const QString& serial, const QString& portPath)
{
    QMutexLocker lock(&EndedBoardsMutex());
    // One hold, one release: a twin ended at another place keeps its own entry.
    EndedBoards().removeOne(EndedBoard(serial, portPath));
}

bool IsEndedDfuBoard(const QString& serial, const QString& portPath)
{
    QMutexLocker lock(&EndedBoardsMutex());
    for (const EndedBoard& board : qAsConst(EndedBoards())) {
        if (board.first == serial && SamePlace(board.second, portPath)) {
            return true;
        }
    }
    return false;
}
