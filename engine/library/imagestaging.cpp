/*
 * Writes the byte range of each listed image into its own file in a work folder and can put a
 * SHA-256 side file next to a copy. Stage takes the sources into memory and hands them to
 * StageFrom, which picks a name, settles clashes, checks the range and writes in pieces. Side
 * files are not written by the staging: the caller runs WriteSideFile on a finished copy, but
 * their names are reserved during staging. The caller also creates and removes the work folder
 * around a run.
 */
#include "engine/library/imagestaging.h"

#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

QString Text(const char* source)
{
    return QCoreApplication::translate("ImageStaging", source);
}

// Names on the target system compare without case.
QString NameKey(const QString& name)
{
    return name.toLower();
}

}  // namespace

ImageStaging::ImageStaging(const QString& workFolder) : workFolder_(workFolder) {}

bool ImageStaging::CreateWorkFolder(QString* reason) const
{
    QString why;
    if (platform::MakeFolder(workFolder_, why)) {
        return true;
    }
    if (reason != nullptr) {
        *reason = Text("Cannot create the folder %1: %2.").arg(QDir::toNativeSeparators(workFolder_), why);
    }
    return false;
}

void ImageStaging::RemoveWorkFolder() const
{
    // Another part of the program may be removing it at the same time; a pass that lost a file to it
    // leaves the folder, so try again.
    for (int pass = 0; pass < 3; ++pass) {
        // A folder that does not exist counts as removed. After three failed passes the remains
        // stay and the caller is not told.
        QDir dir(workFolder_);
        if (!dir.exists() || dir.removeRecursively()) {
            return;
        }
    }
}

bool ImageStaging::CopyName(const BinFileInfo& info, QString& name, QString& error)
{
    QString raw = info.fileName.isEmpty() ? QFileInfo(info.filePath).fileName() : info.fileName;
    QString plain = raw;
    // Both separators count on every platform, and the later one wins: "fw\boot/app.bin" becomes
    // "app.bin".
    const int cut = std::max(plain.lastIndexOf(QLatin1Char('/')), plain.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) {
        plain = plain.mid(cut + 1);
    }
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..")) {
        error = Text("The image name \"%1\" is not a file name.").arg(raw);
        return false;
    }
    name = plain;
    return true;
}

QString ImageStaging::SideFileName(const QString& copyName)
{
    // Everything between the first and last dot is lost, so different copies can share a side
    // name: "v1.2.bin" and "v1.3.bin" both give "v1_sha256.bin". That is why StageFrom checks side
    // names for clashes as well.
    const int firstDot = copyName.indexOf(QLatin1Char('.'));
    const int lastDot = copyName.lastIndexOf(QLatin1Char('.'));
    const QString base = firstDot < 0 ? copyName : copyName.left(firstDot);
    const QString suffix = lastDot < 0 ? QString() : copyName.mid(lastDot + 1);
    return base + QStringLiteral("_sha256.") + suffix;
}

QString ImageStaging::SideFilePath(const QString& copyPath)
{
    const QFileInfo info(copyPath);
    return info.dir().filePath(SideFileName(info.fileName()));
}

bool ImageStaging::WriteSideFile(const QString& copyPath)
{
    const QString clean = QDir::cleanPath(copyPath);
    if (clean.isEmpty()) {
        return true;
    }
    // Stays empty when the copy cannot be opened or read. Writing zero bytes then matches the
    // digest size, so the result is an empty side file and true.
    QByteArray digest;
    QFile copy(clean);
    if (copy.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (hash.addData(&copy)) {
            digest = hash.result();
        }
    }
    const QString sidePath = SideFilePath(clean);
    // Drops a side file left from an earlier copy; if the removal fails, Truncate still empties it
    // when it is opened.
    QFile::remove(sidePath);
    QFile side(sidePath);
    if (!side.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return side.write(digest) == digest.size();
}

ImageStaging::Outcome ImageStaging::Stage(const QMap<int, BinFileInfo>& list, const std::atomic<int>* cancelFlag,
                                          QMap<int, BinFileInfo>& staged, QString& error) const
{
    staged.clear();
    // Checked before the sources are taken, because that step reads them whole and does not look
    // at the flag.
    if (cancelFlag != nullptr && cancelFlag->load() == 1) {
        return Outcome::Cancelled;
    }
    // Every source once, as it is now, and only if it still holds what was listed from it.
    BurnSources sources;
    if (!sources.Take(list, error)) {
        return Outcome::Failed;
    }
    return StageFrom(sources, list, cancelFlag, staged, error);
}

ImageStaging::Outcome ImageStaging::StageFrom(const BurnSources& sources, const QMap<int, BinFileInfo>& list,
                                              const std::atomic<int>* cancelFlag, QMap<int, BinFileInfo>& staged,
                                              QString& error) const
{
    staged.clear();
    QSet<QString> usedNames;  // copies and side files in the work folder itself
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        const BinFileInfo& info = it.value();
        const QString source = QDir::cleanPath(info.filePath);
        if (info.filePath.isEmpty() || source.isEmpty()) {
            continue;
        }
        QString name;
        if (!CopyName(info, name, error)) {
            return Outcome::Failed;
        }
        const QString sideName = SideFileName(name);
        QString folder = workFolder_;
        // Compared without case: with "Boot.bin" under key 1 and "boot.bin" under key 2, the
        // second goes to the sub-folder "2". Map keys are unique, so each such folder receives one
        // image, and its names need no entry in usedNames.
        if (usedNames.contains(NameKey(name)) || usedNames.contains(NameKey(sideName)) ||
            NameKey(name) == NameKey(sideName)) {
            folder = QDir(workFolder_).filePath(QString::number(it.key()));
        } else {
            usedNames.insert(NameKey(name));
            usedNames.insert(NameKey(sideName));
        }
        if (QString why; !platform::MakeFolder(folder, why)) {
            error = Text("Cannot create the folder %1: %2.").arg(QDir::toNativeSeparators(folder), why);
            return Outcome::Failed;
        }
        const QString target = QDir(folder).filePath(name);
        // Looked up by the path as listed, not by the cleaned one, which serves only for the empty
        // check and the error text.
        const QByteArray* whole = sources.Source(info.filePath);
        const qint64 offset = StrToUInt(info.fileIndex);
        const qint64 size = StrToUInt(info.fileSize);
        // The offset is tested first so that the subtraction cannot go below zero. With a source
        // of 100 bytes, offset 90 and size 20, only 10 bytes remain and the image is refused.
        if (whole == nullptr || offset > whole->size() || size > whole->size() - offset) {
            // A piece of a listed image that reaches past its source's end.
            error = Text("%1 ends before the image %2 does.").arg(QDir::toNativeSeparators(source), info.fileName);
            return Outcome::Failed;
        }
        QFile::remove(target);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = Text("Cannot write the copy %1.").arg(target);
            return Outcome::Failed;
        }
        // An image of 40 MiB is written as 16, 16 and 8 MiB, with the flag read before each piece.
        // A size of zero skips the loop and leaves an empty copy.
        for (qint64 done = 0; done < size;) {
            if (cancelFlag != nullptr && cancelFlag->load() == 1) {
                // Only the unfinished copy is deleted; those completed earlier stay on disk and in
                // staged.
                out.remove();
                return Outcome::Cancelled;
            }
            const qint64 piece = std::min(kCopyPieceBytes, size - done);
            if (out.write(whole->constData() + offset + done, piece) != piece) {
                out.remove();
                error = Text("Cannot write the copy %1.").arg(target);
                return Outcome::Failed;
            }
            done += piece;
        }
        // QFile buffers its writes, so a full disk may show only here. The copy must pass this
        // before it is entered in staged.
        if (!out.flush()) {
            out.remove();
            error = Text("Cannot write the copy %1.").arg(target);
            return Outcome::Failed;
        }
        out.close();
        BinFileInfo copy = info;
        // Only the path changes: fileIndex still gives the position in the source, while the copy
        // itself begins with the image's first byte.
        copy.filePath = target;
        staged.insert(it.key(), copy);
    }
    return Outcome::Done;
}
