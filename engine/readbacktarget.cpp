#include "engine/readbacktarget.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

QString SystemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The file a path names once its symbolic links are followed; the path itself when nothing exists there.
QString Resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// A mode with no write bit at all: root could still write it, but its owner said it is to be kept.
bool KeptReadOnly(const QFileInfo& info)
{
    const QFileDevice::Permissions writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (info.permissions() & writeBits) == 0 || !info.isWritable();
}

}  // namespace

QString ReadBackTarget::Refusal(const QString& target)
{
    const QFileInfo info(target);
    if (!info.exists()) {
        return QString();  // a new file: its folder is tried when the file is made
    }
    if (info.isDir()) {
        return QStringLiteral("%1 is a folder: choose a file for the read-back.").arg(target);
    }
    if (info.isFile()) {
        return KeptReadOnly(info) ? QStringLiteral("%1 is read-only: a read-back does not replace a file kept "
                                                   "read-only. Make it writable or choose another file.")
                                        .arg(target)
                                  : QString();
    }
    if (::access(QFile::encodeName(target).constData(), W_OK) != 0) {
        return QStringLiteral("Cannot write %1: %2.").arg(target, SystemReason(errno));
    }
    return QString();
}

void ReadBackTarget::Fail(const QString& reason)
{
    error = QStringLiteral("Cannot write %1: %2.").arg(path, reason);
}

bool ReadBackTarget::Begin(const QString& target)
{
    Discard();
    path = target;
    replaced.clear();
    memoryData.clear();
    error = Refusal(target);
    return error.isEmpty();
}

bool ReadBackTarget::OpenFile(const QString& target)
{
    if (!Begin(target)) {
        return false;
    }
    const QFileInfo info(target);
    if (info.exists() && !info.isFile()) {
        return OpenInPlace();
    }
    // QSaveFile follows symbolic links and gives its temporary the mode of the file it replaces.
    saveFile = std::make_unique<QSaveFile>(target);
    if (!saveFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Fail(saveFile->errorString());
        saveFile.reset();
        return false;
    }
    return true;
}

bool ReadBackTarget::OpenForLibrary(const QString& target)
{
    if (!Begin(target)) {
        return false;
    }
    const QFileInfo info(target);
    QString scratch;
    if (info.exists() && !info.isFile()) {
        if (!OpenInPlace()) {
            return false;
        }
        // Never beside a device node: its folder is no place for the data.
        scratch = QDir(QDir::tempPath()).filePath(QStringLiteral("embervox-readback-XXXXXX.part"));
    } else {
        replaced = Resolved(target);
        const QFileInfo place(replaced);
        scratch = place.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(place.fileName()));
    }
    libraryFile = std::make_unique<QTemporaryFile>(scratch);
    if (!libraryFile->open()) {
        Fail(libraryFile->errorString());
        Discard();
        return false;
    }
    libraryFile->close();  // the library opens it by name
    return true;
}

QString ReadBackTarget::LibraryFile() const
{
    return libraryFile ? libraryFile->fileName() : QString();
}

bool ReadBackTarget::OpenInPlace()
{
    // Not created and not truncated: a device or pipe takes the data where it is. The open must not
    // wait for a pipe's reader (no reader is an error at once); the writes then wait for it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        Fail(code == ENXIO ? QStringLiteral("nothing reads from it") : SystemReason(code));
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Fail(SystemReason(errno));
        ::close(fd);
        return false;
    }
    inPlace = std::make_unique<QFile>();
    if (!inPlace->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        Fail(inPlace->errorString());
        inPlace.reset();
        ::close(fd);
        return false;
    }
    return true;
}

void ReadBackTarget::OpenMemory()
{
    Discard();
    path.clear();
    replaced.clear();
    memoryData.clear();
    memory = std::make_unique<QBuffer>(&memoryData);
    memory->open(QIODevice::WriteOnly);
    error.clear();
}

bool ReadBackTarget::Write(const char* data, qint64 length)
{
    if (memory) {
        return memory->write(data, length) == length;
    }
    QFileDevice* device = saveFile ? static_cast<QFileDevice*>(saveFile.get()) : inPlace.get();
    if (device == nullptr) {
        return false;
    }
    // A device may take part of the data: the rest follows until all is written or it refuses.
    while (length > 0) {
        const qint64 written = device->write(data, length);
        if (written <= 0) {
            Fail(device->errorString());
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

bool ReadBackTarget::CopyLibraryFileInPlace()
{
    QFile data(libraryFile->fileName());
    if (!data.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read the read-back from %1: %2.").arg(data.fileName(), data.errorString());
        return false;
    }
    QByteArray chunk(static_cast<int>(kCopyChunk), '\0');
    for (;;) {
        const qint64 got = data.read(chunk.data(), kCopyChunk);
        if (got < 0) {
            error = QStringLiteral("Cannot read the read-back from %1: %2.").arg(data.fileName(), data.errorString());
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!Write(chunk.constData(), got)) {
            return false;
        }
    }
}

bool ReadBackTarget::ReplaceWithLibraryFile()
{
    const QFileInfo existing(replaced);
    // The temporary is owner-only; the target keeps its mode, a new file gets the usual one.
    libraryFile->setPermissions(existing.exists() ? existing.permissions()
                                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                        QFile::ReadOther);
    if (std::rename(QFile::encodeName(libraryFile->fileName()).constData(), QFile::encodeName(replaced).constData()) !=
        0) {
        Fail(SystemReason(errno));
        return false;
    }
    libraryFile->setAutoRemove(false);  // it is the target now
    return true;
}

bool ReadBackTarget::Commit()
{
    if (memory) {
        memory->close();
        memory.reset();
        return true;
    }
    bool committed = false;
    if (libraryFile) {
        committed = inPlace ? CopyLibraryFileInPlace() : ReplaceWithLibraryFile();
    } else if (saveFile) {
        committed = saveFile->commit();
        if (!committed) {
            Fail(saveFile->errorString());
        }
        saveFile.reset();
        return committed;
    } else if (inPlace) {
        committed = true;  // every write went through at once
    }
    if (inPlace) {
        inPlace->close();
        if (committed && inPlace->error() != QFileDevice::NoError) {
            Fail(inPlace->errorString());
            committed = false;
        }
        inPlace.reset();
    }
    libraryFile.reset();  // removes a temporary that did not become the target
    return committed;
}

void ReadBackTarget::Discard()
{
    if (saveFile) {
        saveFile->cancelWriting();
        saveFile.reset();  // an uncommitted save file removes its temporary
    }
    inPlace.reset();
    libraryFile.reset();
    if (memory) {
        memory->close();
        memory.reset();
    }
}

QByteArray ReadBackTarget::Content() const
{
    if (path.isEmpty()) {
        return memoryData;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        return QByteArray();  // a device or pipe is not read back
    }
    QFile committed(path);
    return committed.open(QIODevice::ReadOnly) ? committed.readAll() : QByteArray();
}
