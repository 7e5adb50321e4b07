#include "controllers/jlink/jlinkimages.h"

#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace jlink {

const QString kCommandFileName = QStringLiteral("scripts.txt");
const QString kDtcmFileName = QStringLiteral("dtcm.bin");

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

QString Tr(const char* text)
{
    return QCoreApplication::translate("BurnCtrlJLinkClass::BurnCtrlJLink", text);
}

// The image as the user knows it, safe to print on one line.
QString DisplayName(const BinFileInfo& entry)
{
    QString name = entry.fileName.isEmpty() ? entry.filePath : entry.fileName;
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char('?');
        }
    }
    return name;
}

bool IsReserved(const QString& name)
{
    return name.compare(kCommandFileName, Qt::CaseInsensitive) == 0 ||
           name.compare(kDtcmFileName, Qt::CaseInsensitive) == 0;
}

// Copies `size` bytes from `offset` of the source into the target; the error text when it cannot.
QString CopyRange(const QString& sourcePath, qint64 offset, qint64 size, const QString& targetPath,
                  const BinFileInfo& entry)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        return Tr("Image \"%1\" cannot be read: %2").arg(DisplayName(entry), source.errorString());
    }
    if (offset + size > source.size()) {
        return Tr("Image \"%1\" is shorter than its entry: %2 bytes at offset %3 are asked for, the file has %4.")
            .arg(DisplayName(entry))
            .arg(size)
            .arg(offset)
            .arg(source.size());
    }
    QFile::remove(targetPath);
    QFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return Tr("Image \"%1\" cannot be copied into the J-Link work folder: %2")
            .arg(DisplayName(entry), target.errorString());
    }
    if (!source.seek(offset)) {
        return Tr("Image \"%1\" cannot be read: %2").arg(DisplayName(entry), source.errorString());
    }
    qint64 left = size;
    while (left > 0) {
        const QByteArray chunk = source.read(qMin(left, kCopyChunk));
        if (chunk.isEmpty()) {
            return Tr("Image \"%1\" cannot be read: %2").arg(DisplayName(entry), source.errorString());
        }
        if (target.write(chunk) != chunk.size()) {
            return Tr("Image \"%1\" cannot be copied into the J-Link work folder: %2")
                .arg(DisplayName(entry), target.errorString());
        }
        left -= chunk.size();
    }
    if (!target.flush()) {
        return Tr("Image \"%1\" cannot be copied into the J-Link work folder: %2")
            .arg(DisplayName(entry), target.errorString());
    }
    return QString();
}

}  // namespace

bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.contains(QStringLiteral(".."))) {
        return false;
    }
    if (name.endsWith(QLatin1Char(' ')) || name == QStringLiteral(".")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return false;
        }
    }
    return true;
}

QString WorkFileName(const BinFileInfo& entry, int key, QSet<QString>& taken)
{
    QString name = entry.fileName.isEmpty() ? QFileInfo(entry.filePath).fileName() : entry.fileName;
    if (!IsPlainFileName(name) || IsReserved(name) || taken.contains(name.toLower())) {
        const QString base = QStringLiteral("image%1").arg(key);
        name = base + QStringLiteral(".bin");
        for (int n = 2; taken.contains(name.toLower()); ++n) {
            name = base + QStringLiteral("_%1.bin").arg(n);
        }
    }
    taken.insert(name.toLower());
    return name;
}

PreparedImages PrepareImages(const BinFileMap& given, const QString& workFolder, bool skipLoaders)
{
    PreparedImages prepared;
    QDir().mkpath(workFolder);
    QSet<QString> taken;
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        const BinFileInfo& entry = it.value();
        if (skipLoaders && entry.fileType == 0) {
            continue;
        }
        const QString target = platform::JoinPath(workFolder, WorkFileName(entry, it.key(), taken));
        const QString source = entry.filePath.isEmpty() ? QString() : QDir::cleanPath(entry.filePath);
        if (source.isEmpty()) {
            prepared.error = Tr("Image \"%1\" names no file.").arg(DisplayName(entry));
            prepared.images.clear();
            return prepared;
        }
        const QString error = CopyRange(source, StrToUInt(entry.fileIndex), StrToUInt(entry.fileSize), target, entry);
        if (!error.isEmpty()) {
            prepared.error = error;
            prepared.images.clear();
            return prepared;
        }
        BinFileInfo copy = entry;
        copy.filePath = target;
        prepared.images.insert(it.key(), copy);
    }
    return prepared;
}

bool WriteDtcmFill(const QString& workFolder)
{
    QDir().mkpath(workFolder);
    QFile file(platform::JoinPath(workFolder, kDtcmFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(QByteArray(kDtcmFileSize, '\xFF')) == kDtcmFileSize && file.flush();
}

}  // namespace jlink
