/*
 * Claims a serial port through an exclusive lock file named after the port's identity. Claim lets
 * go of any other port, then tries the lock; on success it leaves a note with the process id and
 * port name, which a refused run reads to name the holder. `port_` marks the claim and is also set
 * when locking failed, so Holds does not prove that a lock exists.
 */
#include "engine/library/portclaim.h"

#include "platform/appdir.h"
#include "platform/burnlib.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace {

QString Text(const char* source)
{
    return QCoreApplication::translate("PortClaim", source);
}

}  // namespace

QString PortClaim::LockFilePath(const QString& portName)
{
    const QByteArray identity = platform::BurnPortIdentity(portName).toUtf8();
    // The 24 hex digits are the first 12 bytes of the hash, which gives a name of fixed length
    // without characters a file name cannot take.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
    return platform::JoinPath(platform::MachineLockFolder(), QStringLiteral("embervox-port-") + digest +
                                                                 QStringLiteral(".lock"));
}

bool PortClaim::Claim(const QString& portName, QString* refusal)
{
    if (Holds() && port_ == portName) {
        return true;
    }
    // One object holds one port: going from COM3 to COM7 gives up COM3 even when COM7 is then
    // refused.
    Release();
    const QString path = LockFilePath(portName);
    switch (lock_.LockFile(path)) {
    case platform::ExclusiveLock::Outcome::Taken:
        lock_.WriteNote(QByteArray::number(QCoreApplication::applicationPid()) + '\n' + portName.toUtf8() + '\n');
        port_ = portName;
        return true;
    case platform::ExclusiveLock::Outcome::Failed:
        // No lock to be had (a lock folder nobody may write): the run goes on as it always did.
        port_ = portName;
        return true;
    case platform::ExclusiveLock::Outcome::Held:
        break;
    }
    if (refusal != nullptr) {
        // The process id is the note's first line; an empty or unparsable note gives 0 and leads
        // to the message without a process number.
        const qint64 holder = platform::ExclusiveLock::ReadNote(path).split('\n').value(0).toLongLong();
        if (holder == QCoreApplication::applicationPid()) {
            *refusal = Text("%1 is in use by another burn of this program: a port burns one board at a time. "
                            "Nothing was done; start again once that burn has ended, or choose another port.")
                           .arg(portName);
        } else if (holder > 0) {
            *refusal = Text("%1 is in use by another run of the program (process %2): a port burns one board at a "
                            "time. Nothing was done; start again once that run has ended, or choose another port.")
                           .arg(portName)
                           .arg(holder);
        } else {
            *refusal = Text("%1 is in use by another run of the program: a port burns one board at a time. Nothing "
                            "was done; start again once that run has ended, or choose another port.")
                           .arg(portName);
        }
    }
    return false;
}

void PortClaim::Release()
{
    if (!Holds()) {
        return;
    }
    port_.clear();
    lock_.Unlock(true);  // the file goes with the claim: lock files of every port ever used do not pile up
}
