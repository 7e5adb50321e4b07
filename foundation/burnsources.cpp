#include "foundation/burnsources.h"

#include "foundation/fwpkg_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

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

bool ListsPackageEntries(const QList<BinFileInfo>& listed)
{
    return std::any_of(listed.cbegin(), listed.cend(),
                       [](const BinFileInfo& image) { return image.listedFrom.entry >= 0; });
}

// The listed image's region lies inside the bytes.
bool Inside(const BinFileInfo& image, qint64 size)
{
    const qint64 start = image.GetFileIndex();
    const qint64 length = image.GetFileSize();
    return start >= 0 && length >= 0 && start <= size && length <= size - start;
}

QString ChangedText(const QString& shown)
{
    return Tr("%1 has changed since it was loaded: its images are no longer where they were listed. Load it again.")
        .arg(shown);
}

// What changed in an entry between two reads of its table, field by field ("the address 0x10000 (was
// 0x20000)").
QString EntryDifferences(fwpkg::Version version, const fwpkg::Entry& now, const fwpkg::Entry& then)
{
    QStringList parts;
    if (now.name != then.name) {
        parts << Tr("the name %1 (was %2)").arg(fwpkg::EntryName(version, now.name), fwpkg::EntryName(version, then.name));
    }
    const auto number = [&](uint32_t a, uint32_t b, const char* text) {
        if (a != b) {
            parts << Tr(text).arg(fwpkg::HexText(a), fwpkg::HexText(b));
        }
    };
    number(now.fileIndex, then.fileIndex, QT_TRANSLATE_NOOP("BurnSources", "the offset %1 (was %2)"));
    number(now.fileSize, then.fileSize, QT_TRANSLATE_NOOP("BurnSources", "the size %1 (was %2)"));
    number(now.burnAddr, then.burnAddr, QT_TRANSLATE_NOOP("BurnSources", "the address %1 (was %2)"));
    number(now.burnSize, then.burnSize, QT_TRANSLATE_NOOP("BurnSources", "the burn size %1 (was %2)"));
    if (now.type != then.type) {
        parts << Tr("the type %1 (was %2)").arg(now.type).arg(then.type);
    }
    return parts.join(QStringLiteral(", "));
}

// Why the table no longer lists `image` as it was listed, naming the change; empty when it still does.
// An image read from the table keeps its entry's place and what the entry said then: a rebuild that
// gives an image another address, burn size or type, or swaps two entries of one name, would otherwise
// send bytes the burn was not checked with to an address it was not checked for. An image that was not
// read from the table (a row list written by hand or saved) must still find an entry of its name at its
// place and of its size: its address and burn size are the row's own, written as its family reads them.
QString TableChange(const QString& shown, const QByteArray& bytes, fwpkg::Version version, quint32 count,
                    const BinFileInfo& image)
{
    const ListedFrom& from = image.listedFrom;
    if (from.entry >= 0) {
        const fwpkg::Entry then = fwpkg::EntryFromListed(from.entryText);
        const QString name = fwpkg::EntryName(version, then.name);
        const QString place = QString::number(from.entry + 1);
        if (static_cast<quint32>(from.entry) >= count) {
            return Tr("%1 has changed since it was loaded: its table no longer has entry %2 (%3). Load it again.")
                .arg(shown, place, name);
        }
        if (fwpkg::EntryAsListed(Bytes(bytes), version, from.entry) == from.entryText) {
            return QString();
        }
        const fwpkg::Entry now = fwpkg::ReadEntry(Bytes(bytes), version, from.entry);
        return Tr("%1 has changed since it was loaded: entry %2 of its table (%3) now has %4. Load it again.")
            .arg(shown, place, name, EntryDifferences(version, now, then));
    }
    for (quint32 i = 0; i < count; ++i) {
        const fwpkg::Entry e = fwpkg::ReadEntry(Bytes(bytes), version, static_cast<int>(i));
        if (static_cast<qint64>(e.fileIndex) == image.GetFileIndex()
            && static_cast<qint64>(e.fileSize) == image.GetFileSize()
            && (image.fileName.isEmpty() || fwpkg::EntryName(version, e.name) == image.fileName)) {
            return QString();
        }
    }
    return ChangedText(shown);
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
    const auto changed = [&](const QString& why) {
        failure = Failure::Changed;
        error = why;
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
            return changed(ChangedText(shown));
        }
        for (const BinFileInfo& image : listed) {
            if (const QString why = TableChange(shown, bytes, version, count, image); !why.isEmpty()) {
                return changed(why);
            }
        }
    } else if (LooksLikePackageName(path) || ListsPackageEntries(listed)) {
        // A package is known by its header, not its name: entries listed from a table that is gone
        // would be cut from whatever the file now holds.
        return changed(ChangedText(shown));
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
        // A plain file burns whole: one that grew or shrank since it was checked is another file.
        const qint64 checked = image.listedFrom.fileLength;
        if (checked >= 0 && bytes.size() != checked) {
            failure = Failure::Changed;
            error = Tr("%1 has changed since it was loaded: it has %2 bytes, and had %3 when it was checked. "
                       "Load it again.")
                        .arg(shown, QString::number(bytes.size()), QString::number(checked));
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
