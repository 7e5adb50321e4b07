#include "foundation/dfuclaims.h"

#include <QMutexLocker>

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

QSet<QString> ClaimedDfuSerialsNow()
{
    QMutexLocker lock(&ClaimedDfuSerialsMutex);
    return ClaimedDfuSerials;
}
