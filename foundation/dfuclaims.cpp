#include "foundation/dfuclaims.h"

#include <QList>
#include <QMutexLocker>
#include <QPair>

QSet<QString> ClaimedDfuSerials;
QMutex ClaimedDfuSerialsMutex;

DfuClaim ClaimDfuSerial(const QString& serial, QString& claimedSerial, QSet<QString>* membersAfter)
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    DfuClaim outcome = DfuClaim::NotMine;
    if (ClaimedDfuSerials.contains(serial) && serial != claimedSerial) {
        outcome = DfuClaim::TakenByAnother;
    } else if (claimedSerial.isEmpty()) {
        claimedSerial = serial;
        ClaimedDfuSerials.insert(serial);
        outcome = DfuClaim::Claimed;
    } else if (claimedSerial == serial) {
        outcome = DfuClaim::AlreadyMine;
    }
    if (membersAfter != nullptr) {
        *membersAfter = ClaimedDfuSerials;
    }
    return outcome;
}

void ClearDfuDeviceClaims()
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    ClaimedDfuSerials = QSet<QString>();
}

void ReleaseDfuSerial(const QString& serial)
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    ClaimedDfuSerials.remove(serial);
}

QSet<QString> ClaimedDfuSerialsNow()
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    return ClaimedDfuSerials;
}

namespace {

using EndedBoard = QPair<QString, QString>;  // serial, port path

QMutex& EndedBoardsMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<EndedBoard>& EndedBoards()
{
    static QList<EndedBoard> boards;
    return boards;
}

bool SamePlace(const QString& a, const QString& b)
{
    return a.isEmpty() || b.isEmpty() || a == b;
}

}  // namespace

void HoldEndedDfuBoard(const QString& serial, const QString& portPath)
{
    QMutexLocker lock(&EndedBoardsMutex());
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
