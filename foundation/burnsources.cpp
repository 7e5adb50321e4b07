#include "foundation/burnsources.h"

#include "foundation/fwpkg_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("BurnSources", text);
}

const uint8_t* Bytes(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

bool LooksLikePackageName(const QString& path)
{
    return path.endsWith(QLatin1String(".fwpkg"), Qt::CaseInsensitive);
}

// The listed image's region lies inside the bytes.
bool Inside(const BinFileInfo& image, qint64 size)
{
    const qint64 start = image.GetFileIndex();
    const qint64 length = image.GetFileSize();
    return start >= 0 && length >= 0 && start <= size && length <= size - start;
}

// The table still has the listed image where it was: an entry of its name at the same place in the file.
// The name matters: two images of one size swapped in a rebuild keep every place and size, and the bytes
// at each place would then go to the other image's address.
bool TableLists(const QByteArray& bytes, fwpkg::Version version, quint32 count, const BinFileInfo& image)
{
    for (quint32 i = 0; i < count; ++i) {
        const fwpkg::Entry e = fwpkg::ReadEntry(Bytes(bytes), version, static_cast<int>(i));
        if (static_cast<qint64>(e.fileIndex) == image.GetFileIndex()
            && static_cast<qint64>(e.fileSize) == image.GetFileSize()
            && (image.fileName.isEmpty() || fwpkg::EntryName(version, e.name) == image.fileName)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString BurnSources::TooLargeText(const QString& shown, qint64 size)
{
    if (size <= kLargestFile) {
        return QString();
    }
    return Tr("%1 is too large to burn: it has %2 bytes, and the program takes at most %3 (just under 2 GiB).")
        .arg(shown)
        .arg(size)
        .arg(kLargestFile);
}

bool BurnSources::ReadWhole(const QString& path, QByteArray& bytes, Failure& failure, QString& error)
{
    bytes.clear();
    const QString cleaned = QDir::cleanPath(path);
    if (!QFileInfo::exists(cleaned)) {
        failure = Failure::Gone;
        error = Tr("Cannot open %1: the file is gone.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QFile file(cleaned);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = Failure::Unreadable;
        error = Tr("Cannot open %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const qint64 expected = file.size();
    // Read, it would fail part way with no reason the system can name.
    if (const QString tooLarge = TooLargeText(QDir::toNativeSeparators(path), expected); !tooLarge.isEmpty()) {
        failure = Failure::TooLarge;
        error = tooLarge;
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || (expected > 0 && bytes.size() < expected && !file.atEnd())) {
        failure = Failure::Unreadable;
        error = Tr("Cannot read %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString());
        bytes.clear();
        return false;
    }
    failure = Failure::None;
    return true;
}

bool BurnSources::StillHolds(const QString& path, const QByteArray& bytes, const QList<BinFileInfo>& listed,
                             Failure& failure, QString& error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const fwpkg::Version version = fwpkg::DetectVersion(Bytes(bytes), static_cast<size_t>(bytes.size()));
    const auto changed = [&]() {
        failure = Failure::Changed;
        error = Tr("%1 has changed since it was loaded: its images are no longer where they were listed. "
                   "Load it again.")
                    .arg(shown);
        return false;
    };
    if (version != fwpkg::Version::None) {
        const quint32 count =
            fwpkg::ReadHeaderFields(Bytes(bytes), static_cast<size_t>(bytes.size())).count;
        const qint64 tableEnd = fwpkg::TableEnd(version, count);
        if (bytes.size() < tableEnd) {
            failure = Failure::Short;
            error = Tr("%1 is shorter than the package says (%2 bytes): the file changed.")
                        .arg(shown)
                        .arg(bytes.size());
            return false;
        }
        if (fwpkg::HeaderCrc(Bytes(bytes), version, count)
            != fwpkg::ReadHeaderFields(Bytes(bytes), static_cast<size_t>(bytes.size())).crc) {
            return changed();
        }
        for (const BinFileInfo& image : listed) {
            if (!TableLists(bytes, version, count, image)) {
                return changed();
            }
        }
    } else if (LooksLikePackageName(path)) {
        return changed();
    }
    for (const BinFileInfo& image : listed) {
        if (!Inside(image, bytes.size())) {
            failure = Failure::Short;
            error = Tr("%1 is shorter than its images need (%2 bytes, %3 needed): the file changed.")
                        .arg(shown)
                        .arg(bytes.size())
                        .arg(image.GetFileIndex() + image.GetFileSize());
            return false;
        }
    }
    failure = Failure::None;
    return true;
}

bool BurnSources::Take(const QMap<int, BinFileInfo>& images, QString& error)
{
    Clear();
    QMap<QString, QList<BinFileInfo>> bySource;  // ordered, so the first file named is the first checked
    QStringList order;
    for (const BinFileInfo& image : images) {
        if (image.filePath.isEmpty()) {
            continue;
        }
        if (!bySource.contains(image.filePath)) {
            order.append(image.filePath);
        }
        bySource[image.filePath].append(image);
    }
    QHash<QString, QByteArray> taken;
    for (const QString& path : qAsConst(order)) {
        QByteArray bytes;
        if (!ReadWhole(path, bytes, lastFailure, error) || !StillHolds(path, bytes, bySource.value(path), lastFailure, error)) {
            return false;
        }
        taken.insert(path, bytes);
    }
    sources = taken;
    lastFailure = Failure::None;
    return true;
}

void BurnSources::Clear()
{
    sources.clear();
    lastFailure = Failure::None;
}

const QByteArray* BurnSources::Source(const QString& path) const
{
    auto it = sources.constFind(path);
    if (it == sources.cend()) {
        it = sources.constFind(QDir::cleanPath(path));
    }
    return it == sources.cend() ? nullptr : &it.value();
}

QByteArray BurnSources::ImageBytes(const BinFileInfo& image) const
{
    const QByteArray* source = Source(image.filePath);
    if (source == nullptr || !Inside(image, source->size())) {
        return {};
    }
    return QByteArray::fromRawData(source->constData() + image.GetFileIndex(),
                                   static_cast<int>(image.GetFileSize()));
}
