/*
 * Checks burn files before use: whether paths exist, and whether a loader matches a product type.
 * The file-based check opens the image and passes it to the QIODevice version, which does the
 * reading. A failed open, seek or short read counts as a mismatch.
 */
#include "foundation/fwpkg_checks.h"

#include "foundation/fwpkg_format.h"

#include <QDir>
#include <QFile>

namespace {
constexpr int kLoaderHeadSize = 28;
constexpr int kExtensionOffsetField = 24;
constexpr int kExtensionSize = 48;
constexpr int kProductTypeByte = 44;
constexpr int kAnyProductType = 66;
}  // namespace

bool CheckFilesExist(const QStringList& paths, QStringList& missing)
{
    bool all = true;
    // The loop goes on after a miss, so the caller gets the full list of missing paths.
    for (const QString& path : paths) {
        if (!QFile::exists(path)) {
            missing.append(path);
            all = false;
        }
    }
    return all;
}

bool CheckFileProductType(const BinFileInfo& image, int expectedType)
{
    const QString clean = QDir::cleanPath(image.filePath);
    if (clean.isEmpty() || image.fileType != fwpkg::kTypeLoader) {
        return false;
    }
    QFile file(clean);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return CheckLoaderProductType(file, image.GetFileIndex(), expectedType);
}

bool CheckLoaderProductType(QIODevice& source, qint64 start, int expectedType)
{
    uint8_t head[kLoaderHeadSize];
    if (start < 0 || !source.seek(start) ||
        source.read(reinterpret_cast<char*>(head), sizeof head) != static_cast<qint64>(sizeof head)) {
        return false;
    }
    const uint32_t extension = fwpkg::ReadLe32(head + kExtensionOffsetField);
    if (extension == 0) {
        return expectedType == 0 || expectedType == kAnyProductType;
    }
    uint8_t block[kExtensionSize];
    // The extension offset counts from the image start, not from the start of the source: start
    // 0x1000 and offset 0x200 read the block at 0x1200.
    if (!source.seek(start + extension) ||
        source.read(reinterpret_cast<char*>(block), sizeof block) != static_cast<qint64>(sizeof block)) {
        return false;
    }
    return block[kProductTypeByte] == expectedType;
}
