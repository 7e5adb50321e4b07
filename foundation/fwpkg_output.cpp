/*
 * Writes output files so that the target is replaced only on Commit, and copies byte ranges into
 * them. OutputFile picks its device in Open: a QSaveFile normally, a plain QFile for existing
 * devices and pipes. Calls go Open, then writes, then Commit; destroying the object earlier
 * discards a temporary file. CopyRange feeds an open OutputFile and tells read failures from write
 * failures.
 */
#include "foundation/fwpkg_output.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <sys/stat.h>

namespace fwpkg {

namespace {
constexpr qint64 kCopyChunk = 1 << 20;

bool IsExistingNonRegular(const QString& path)
{
    // stat follows links, so a link to a device counts as the device. A missing path or a
    // directory gives false and takes the QSaveFile route.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}
}  // namespace

OutputFile::OutputFile(const QString& path) : path_(path) {}

OutputFile::~OutputFile()
{
    // direct_ says which class device_ holds, so it guards the cast. Bytes written directly to a
    // device cannot be taken back.
    if (!direct_ && device_) {
        static_cast<QSaveFile*>(device_.get())->cancelWriting();
    }
}

bool OutputFile::Open()
{
    if (path_.isEmpty()) {
        return false;
    }
    direct_ = IsExistingNonRegular(path_);
    if (direct_) {
        device_ = std::make_unique<QFile>(path_);
    } else {
        auto save = std::make_unique<QSaveFile>(path_);
        // Without the fallback, Open fails where no temporary file can be created, instead of
        // writing over the target in place.
        save->setDirectWriteFallback(false);
        device_ = std::move(save);
    }
    if (!device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        device_.reset();
        return false;
    }
    return true;
}

bool OutputFile::Write(const char* data, qint64 size)
{
    if (!device_) {
        return false;
    }
    // A device may accept only part of the data, so the rest is offered again. A result of 0
    // counts as failure, or the loop might not end.
    qint64 done = 0;
    while (done < size) {
        const qint64 n = device_->write(data + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool OutputFile::WriteZeros(qint64 size)
{
    static const char zeros[64] = {};
    while (size > 0) {
        const qint64 n = std::min<qint64>(size, sizeof zeros);
        if (!Write(zeros, n)) {
            return false;
        }
        size -= n;
    }
    return true;
}

bool OutputFile::Commit()
{
    if (!device_) {
        return false;
    }
    bool ok = false;
    if (direct_) {
        auto* file = static_cast<QFile*>(device_.get());
        ok = file->flush() && file->error() == QFileDevice::NoError;
        file->close();
        // The result from before the close is kept, so a clean close cannot hide a failed flush.
        ok = ok && file->error() == QFileDevice::NoError;
    } else {
        ok = static_cast<QSaveFile*>(device_.get())->commit();
    }
    // After this, Write and Commit return false until Open is called again, whether the commit
    // succeeded or not.
    device_.reset();
    return ok;
}

bool IsSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0) {
        return false;
    }
    // An inode number is unique only within its device, so both must match. Two hard links to one
    // file compare as the same.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

CopyResult CopyRange(QFile& source, qint64 offset, qint64 size, OutputFile& out)
{
    if (offset < 0 || size < 0 || !source.seek(offset)) {
        return CopyResult::ReadFailed;
    }
    QByteArray chunk(static_cast<int>(std::min(size, kCopyChunk)), '\0');
    qint64 left = size;
    while (left > 0) {
        const qint64 want = std::min<qint64>(left, chunk.size());
        // A short read means the source ended before the range did. What was copied so far stays
        // in out, so the caller must not commit it after a failure.
        if (source.read(chunk.data(), want) != want) {
            return CopyResult::ReadFailed;
        }
        if (!out.Write(chunk.constData(), want)) {
            return CopyResult::WriteFailed;
        }
        left -= want;
    }
    return CopyResult::Ok;
}

}  // namespace fwpkg
