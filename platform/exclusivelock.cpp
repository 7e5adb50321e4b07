/*
 * Takes a non-blocking flock on a file or folder and keeps its descriptor as the sign of holding
 * it. Both public lock calls run through one routine that opens, locks, then checks that the path
 * still names what was locked. Only after that check are the descriptor and path stored, and note
 * writing and unlocking work from them. Notes can be read by path without holding the lock.
 */
#include "platform/exclusivelock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Compares device and inode numbers, so a file removed and made again under the same name counts
// as different; a path that no longer exists gives false.
bool SameObject(int fd, const QByteArray& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

ExclusiveLock::~ExclusiveLock()
{
    Unlock();
}

ExclusiveLock::Outcome ExclusiveLock::LockFile(const QString& path, QString* reason)
{
    return Lock(path, false, reason);
}

ExclusiveLock::Outcome ExclusiveLock::LockFolder(const QString& path, QString* reason)
{
    return Lock(path, true, reason);
}

ExclusiveLock::Outcome ExclusiveLock::Lock(const QString& path, bool folder, QString* reason)
{
    // One object holds at most one lock: an earlier one is gone even if this attempt fails.
    Unlock();
    const QByteArray name = QFile::encodeName(path);
    // A holder that removes its file as it lets go may do so between our open and our lock: the file
    // locked then is no longer the one the path names, so the lock is tried again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        if (folder) {
            fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EACCES) {
                fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);  // another user's lock file: a lock still works
            }
        }
        if (fd < 0) {
            if (reason != nullptr) {
                *reason = SystemText(errno);
            }
            return Outcome::Failed;
        }
        int locked = 0;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // Saved before close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                return Outcome::Held;
            }
            if (reason != nullptr) {
                *reason = SystemText(error);
            }
            return Outcome::Failed;
        }
        if (SameObject(fd, name)) {
            fd_ = fd;
            path_ = path;
            return Outcome::Taken;
        }
        ::close(fd);
        if (folder) {
            if (reason != nullptr) {
                *reason = SystemText(ENOENT);
            }
            return Outcome::Failed;  // the folder went away meanwhile
        }
    }
    // Eight locks in a row landed on replaced files; this reports Failed, not Held.
    if (reason != nullptr) {
        *reason = SystemText(EAGAIN);
    }
    return Outcome::Failed;
}

bool ExclusiveLock::WriteNote(const QByteArray& note)
{
    // Truncation needs a writable file, so a folder or a file opened read-only gives false here.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) {
        return false;
    }
    qint64 done = 0;
    while (done < note.size()) {
        // The explicit offset makes each note start at byte 0 and resumes short writes: if 4 of 10
        // bytes go out, the next call writes 6 at offset 4.
        const ssize_t n = ::pwrite(fd_, note.constData() + done, static_cast<size_t>(note.size() - done), done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

void ExclusiveLock::Unlock(bool removeFile)
{
    if (fd_ < 0) {
        return;
    }
    // Unlinking must precede the close: afterwards the path could already name another holder's
    // file.
    if (removeFile) {
        ::unlink(QFile::encodeName(path_).constData());
    }
    ::close(fd_);  // lets go of the lock
    fd_ = -1;
    path_.clear();
}

QByteArray ExclusiveLock::ReadNote(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.read(4096);
}

QString MachineLockFolder()
{
    // Creating a lock file in a folder takes both write and search permission.
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        if (::access(folder, W_OK | X_OK) == 0) {
            return QString::fromLatin1(folder);
        }
    }
    return QStringLiteral("/tmp");
}

}  // namespace platform
