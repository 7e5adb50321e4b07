#pragma once
// An exclusive lock on a file or a folder that the system takes back when its holder ends, however
// it ends (a crash, a kill): flock(2) on a descriptor that child processes do not inherit. Two holders
// in one process exclude each other as two processes do. A lock that cannot be taken for another
// reason than a holder (a file system without such locks, no permission) says so: callers decide
// whether to go on unlocked.
#include <QByteArray>
#include <QString>

namespace platform {

class ExclusiveLock {
public:
    enum class Outcome {
        Taken,   // this object holds the lock now
        Held,    // another holder has it
        Failed,  // no lock could be tried (`reason` says why)
    };

    ExclusiveLock() = default;
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // Locks the file `path`, made when missing. Taken only while the path still names the file locked,
    // so a holder that removes the file as it lets go never leaves two holders.
    Outcome LockFile(const QString& path, QString* reason = nullptr);
    // Locks the existing folder `path`; Taken only while the path still names that folder.
    Outcome LockFolder(const QString& path, QString* reason = nullptr);

    bool IsLocked() const { return fd_ >= 0; }
    QString Path() const { return path_; }
    // Replaces what the locked file holds (a note for whoever finds it held, such as the holder's
    // process id); false when it cannot be written or nothing is locked.
    bool WriteNote(const QByteArray& note);
    // Lets go; `removeFile` removes the locked file first, while it is still held.
    void Unlock(bool removeFile = false);

    // What a holder wrote into the file at `path` (empty when it cannot be read).
    static QByteArray ReadNote(const QString& path);

private:
    Outcome Lock(const QString& path, bool folder, QString* reason);

    int fd_ = -1;
    QString path_;
};

// The folder where every run of the machine looks for the locks of the devices it uses: the system's
// lock folder when this user may write it, else the system's temporary folder.
QString MachineLockFolder();

}  // namespace platform
