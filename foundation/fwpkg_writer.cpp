/*
 * Assembles a package from a collected image list: the list is checked against the format's
 * limits, the output against the inputs, and the flash ranges against each other before the output
 * is opened. Two lists are then in play. A renumbered copy supplies the offsets written into the
 * table, while the original list still says where each image's bytes are read from. Table, offsets
 * and data must follow the same list order and use the same gap.
 */
#include "foundation/fwpkg_writer.h"

#include "foundation/burnlistcheck.h"
#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_output.h"
#include "foundation/fwpkg_sources.h"
#include "foundation/globalhelpers.h"
#include "foundation/stringclass.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>

using fwpkg::Version;

namespace {

// Largest value a 32-bit size or offset field of the package can hold.
constexpr quint64 kMaxU32 = std::numeric_limits<uint32_t>::max();

Version VersionOf(bool isV2)
{
    return isV2 ? Version::V2 : Version::V1;
}

qint64 TableEndOf(const BinFileMap& list, bool isV2)
{
    return fwpkg::TableEnd(VersionOf(isV2), static_cast<quint32>(list.size()));
}

}  // namespace

// totalSize is written only on success. It counts header, table, images and the gap after each
// image, the last one included.
bool FwpkgListFits(const BinFileMap& packageList, bool isV2, quint64& totalSize)
{
    if (packageList.size() > fwpkg::kMaxImages) {
        return false;
    }
    // Summed in 64 bits: with the image count and each size already bounded, the total cannot wrap
    // before it is compared with the limit.
    quint64 total = static_cast<quint64>(TableEndOf(packageList, isV2));
    for (const BinFileInfo& image : packageList) {
        const qlonglong size = StrToLongLong(image.fileSize);
        // The sign is tested before the cast, as a negative size would otherwise become a huge
        // unsigned one. A size of 0 is accepted.
        if (size < 0 || static_cast<quint64>(size) > kMaxU32 || StrToLongLong(image.fileIndex) < 0) {
            return false;
        }
        total += static_cast<quint64>(size) + fwpkg::kImageGap;
    }
    if (total > kMaxU32) {
        return false;
    }
    totalSize = total;
    return true;
}

void UpdateFileIndexes(BinFileMap& packageList, bool isV2)
{
    if (packageList.isEmpty()) {
        return;
    }
    // The first image starts right after the table. With a table end of T, a gap of 16 and sizes
    // 100 and 50, the images land at T and T + 116, and the total is T + 182. The 32-bit position
    // relies on FwpkgListFits having accepted the list first.
    uint32_t position = static_cast<uint32_t>(TableEndOf(packageList, isV2));
    for (auto it = packageList.begin(); it != packageList.end(); ++it) {
        it->fileIndex = QString::number(position);
        position += StrToUInt(it->fileSize) + fwpkg::kImageGap;
    }
}

// Expects offsets already set by UpdateFileIndexes, since fileIndex goes into the table as it
// stands. The header part stays zero until WriteFwpkgHeader fills it.
QByteArray WriteFwpkgEntries(const BinFileMap& packageList, bool isV2)
{
    const Version version = VersionOf(isV2);
    const fwpkg::Layout layout = fwpkg::LayoutOf(version);
    QByteArray bytes(static_cast<int>(TableEndOf(packageList, isV2)), '\0');
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    int index = 0;
    for (const BinFileInfo& image : packageList) {
        fwpkg::Entry values;
        values.fileIndex = static_cast<uint32_t>(StrToLongLong(image.fileIndex));
        values.fileSize = static_cast<uint32_t>(StrToLongLong(image.fileSize));
        values.burnAddr = StrToUInt(image.burnAddr);
        values.burnSize = StrToUInt(image.burnSize);
        values.type = static_cast<uint32_t>(image.fileType);
        fwpkg::WriteEntry(out + layout.headerSize + layout.entrySize * index, version, FwpkgEntryName(image), values);
        ++index;
    }
    return bytes;
}

// Fills the header in place, so the buffer must already hold the header area and the finished
// entries. No size check is made here.
void WriteFwpkgHeader(QByteArray& headerAndTable, int count, bool isV2, quint32 totalSize)
{
    const Version version = VersionOf(isV2);
    auto* out = reinterpret_cast<uint8_t*>(headerAndTable.data());
    fwpkg::WriteLe32(out, isV2 ? fwpkg::kMagicV2Written : fwpkg::kMagicV1);
    fwpkg::WriteLe16(out + fwpkg::kCountOffset, static_cast<uint16_t>(count));
    fwpkg::WriteLe32(out + fwpkg::kTotalSizeOffset, totalSize);
    if (isV2) {
        // Three bytes without a terminator; the zero-filled buffer from WriteFwpkgEntries ends the
        // name.
        std::memcpy(out + fwpkg::kPackageNameOffset, "new", 3);
    }
    // Must stay the last write: the CRC is computed from the buffer, so a field changed afterwards
    // could leave it stale.
    fwpkg::WriteLe16(out + fwpkg::kCrcOffset, fwpkg::HeaderCrc(out, version, static_cast<quint32>(count)));
}

// Needs the list with its original offsets. Given the renumbered one, it would read each source at
// the image's position in the new package.
bool WriteFwpkgImages(const BinFileMap& packageList, fwpkg::OutputFile& package, const QString& packagePath)
{
    for (const BinFileInfo& image : packageList) {
        QFile source(image.filePath);
        if (!source.open(QIODevice::ReadOnly)) {
            fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(image.filePath));
            return false;
        }
        switch (fwpkg::CopyRange(source, StrToLongLong(image.fileIndex), StrToLongLong(image.fileSize), package)) {
        case fwpkg::CopyResult::ReadFailed:
            fwpkg::ShowWarning(g_stringClass->failedToReadFile.arg(image.filePath));
            return false;
        case fwpkg::CopyResult::WriteFailed:
            fwpkg::ShowWarning(g_stringClass->failedToWriteFile.arg(packagePath));
            return false;
        case fwpkg::CopyResult::Ok:
            break;
        }
        // This gap has to match the one UpdateFileIndexes adds, or every image after the first
        // would sit away from its table offset.
        if (!package.WriteZeros(fwpkg::kImageGap)) {
            fwpkg::ShowWarning(g_stringClass->failedToWriteFile.arg(packagePath));
            return false;
        }
    }
    return true;
}

bool CreateFwpkg(const BinFileMap& tableImages, const QString& outputPath, const QString& sourcePath)
{
    BinFileMap list;
    bool isV2 = true;
    if (!CollectFwpkgSources(tableImages, list, isV2, sourcePath)) {
        return false;
    }
    quint64 totalSize = 0;
    if (!FwpkgListFits(list, isV2, totalSize)) {
        fwpkg::ShowWarning(list.size() > fwpkg::kMaxImages ? g_stringClass->tooManyImages : fwpkg::TooLargeText());
        return false;
    }
    // Writing over an input would destroy it before it is read.
    if (IsAnyFwpkgInput(outputPath, list, sourcePath)) {
        fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(outputPath));
        return false;
    }
    // A package whose flash images overlap would burn one over the other on every board.
    const QVector<BinFileInfo> images = list.values().toVector();
    // An empty text means no overlap was found; otherwise the text itself is the warning.
    if (const QString overlap = FlashOverlapProblem(images, DefaultBurnListRule().plan(images)); !overlap.isEmpty()) {
        fwpkg::ShowWarning(overlap);
        return false;
    }
    // Opened only after all refusals above, so a rejected list never touches the output path.
    fwpkg::OutputFile package(outputPath);
    if (!package.Open()) {
        fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(outputPath));
        return false;
    }
    // Works on a copy because WriteFwpkgImages below still needs the original offsets in list.
    BinFileMap renumbered = list;
    UpdateFileIndexes(renumbered, isV2);
    QByteArray headerAndTable = WriteFwpkgEntries(renumbered, isV2);
    // The cast loses nothing, as FwpkgListFits has limited totalSize to 32 bits.
    WriteFwpkgHeader(headerAndTable, renumbered.size(), isV2, static_cast<quint32>(totalSize));
    if (!package.Write(headerAndTable.constData(), headerAndTable.size())) {
        fwpkg::ShowWarning(g_stringClass->failedToWriteFile.arg(outputPath));
        return false;
    }
    if (!WriteFwpkgImages(list, package, outputPath)) {
        return false;
    }
    // Each earlier return leaves the package uncommitted, so only a fully written one reaches this
    // step.
    if (!package.Commit()) {
        fwpkg::ShowWarning(g_stringClass->failedToWriteFile.arg(outputPath));
        return false;
    }
    return true;
}
