/*
 * Builds the ordered image list that both creating and splitting a package start from. The source
 * is first probed by its fixed header, then its whole table is read and parsed, and selected
 * entries are placed around the table images. Image data is not read here; the records carry path,
 * offset and size for a later copy.
 */
#include "foundation/fwpkg_sources.h"

#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_output.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/stringclass.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

namespace {

// Reads the source's entries in table order, types 0 and 16 included, without the reader's checks.
bool ReadSourceEntries(const QString& sourcePath, QVector<BinFileInfo>& entries, bool& isV2)
{
    QFile file(sourcePath);
    if (sourcePath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        fwpkg::ShowWarning(g_stringClass->failedToReadFile.arg(sourcePath));
        return false;
    }
    QByteArray head(fwpkg::kFixedHeaderSize, '\0');
    const qint64 got = file.read(head.data(), head.size());
    if (got < 0) {
        fwpkg::ShowWarning(g_stringClass->failedToReadFile.arg(sourcePath));
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.constData());
    // Only the bytes really read are passed on, so a file shorter than the fixed header is not
    // judged by the zero padding.
    const fwpkg::Version version = fwpkg::DetectVersion(bytes, static_cast<size_t>(got));
    if (version == fwpkg::Version::None) {
        return true;  // a plain file: nothing to take from it
    }
    // Set only after the plain-file return, so a plain source leaves the caller's value as it was.
    isV2 = version == fwpkg::Version::V2;
    const quint16 count = fwpkg::ReadHeaderFields(bytes, static_cast<size_t>(got)).count;
    const qint64 tableEnd = fwpkg::TableEnd(version, count);
    // Checked before the buffer is allocated: the count comes from the file and could be as high
    // as 65535. A table ending exactly at the file's end is accepted.
    if (count > fwpkg::kMaxImages || tableEnd > file.size()) {
        fwpkg::ShowWarning(count > fwpkg::kMaxImages ? g_stringClass->tooManyImages : fwpkg::CutShortText());
        return false;
    }
    QByteArray table(static_cast<int>(tableEnd), '\0');
    // The table buffer starts at offset 0 and includes the header, hence the seek back after the
    // probe.
    if (!file.seek(0) || file.read(table.data(), tableEnd) != tableEnd) {
        fwpkg::ShowWarning(g_stringClass->failedToReadFile.arg(sourcePath));
        return false;
    }
    if (isV2) {
        ParseFwpkgEntriesV2(sourcePath, entries, table, false);
    } else {
        ParseFwpkgEntriesV1(sourcePath, entries, table, false);
    }
    return true;
}

void AppendOfTypes(const QVector<BinFileInfo>& entries, std::initializer_list<int> types, BinFileMap& list)
{
    for (const BinFileInfo& e : entries) {
        for (int t : types) {
            if (e.fileType == t) {
                // The current size serves as the next key, so a list that starts empty gets keys
                // 0, 1, 2 and so on.
                list.insert(list.size(), e);
                break;
            }
        }
    }
}

}  // namespace

bool CollectFwpkgSources(const BinFileMap& tableImages, BinFileMap& packageList, bool& isV2,
                         const QString& sourcePath)
{
    QVector<BinFileInfo> entries;
    if (!ReadSourceEntries(sourcePath, entries, isV2)) {
        return false;
    }
    // Source entries of other types are dropped. With source types 0, 28, 16 and table images A
    // and B, the list becomes 28, A, B, 16.
    AppendOfTypes(entries, {fwpkg::kTypeKeptInFront28, fwpkg::kTypeKeptInFront29}, packageList);
    for (const BinFileInfo& image : tableImages) {
        packageList.insert(packageList.size(), image);
    }
    AppendOfTypes(entries, {fwpkg::kTypeDroppedForBurning}, packageList);
    return true;
}

QString FwpkgEntryName(const BinFileInfo& image)
{
    return image.fileName.isEmpty() ? QFileInfo(image.filePath).fileName() : image.fileName;
}

bool IsAnyFwpkgInput(const QString& path, const BinFileMap& packageList, const QString& sourcePath)
{
    if (fwpkg::IsSameFile(path, sourcePath)) {
        return true;
    }
    for (const BinFileInfo& image : packageList) {
        if (fwpkg::IsSameFile(path, image.filePath)) {
            return true;
        }
    }
    return false;
}
