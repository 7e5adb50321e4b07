/*
 * Maps an image's numeric type to its role and flash area, and builds the ordered fields the burn
 * library's specs are made from. The area code decides whether an image counts as flash work, so
 * RoleOf and AreaCodeOf must list the same flash types. The spec builders only put paths together;
 * the side files they name have to be written by the caller.
 */
#include "controllers/seriallib/z9images.h"

#include "engine/library/imagestaging.h"
#include "foundation/globalhelpers.h"

#include <algorithm>

namespace z9 {

namespace {
constexpr int kChipTypeWithoutSideFiles = 11;
constexpr quint64 kSectorSize = 4096;
}

ImageRole RoleOf(int fileType)
{
    switch (fileType) {
    case 0: return ImageRole::Loader;
    case 28: return ImageRole::PreLoader;
    case 25: case 30: case 31: return ImageRole::Companion;
    case 18: case 20: case 22: case 26: case 100: case 101: case 103: return ImageRole::Flash;
    default: return ImageRole::Skipped;
    }
}

int AreaCodeOf(int fileType)
{
    switch (fileType) {
    case 18: return 2;
    case 20: return 0;
    case 22: return 1;
    case 26: return 4;
    case 100: case 101: case 103: return fileType;
    default: return -1;
    }
}

FlashDownload DownloadOf(const BinFileInfo& image)
{
    return {StrToUInt(image.burnAddr), StrToUInt(image.burnSize), AreaCodeOf(image.fileType)};
}

ImageFlashWork FlashWorkOf(const BinFileInfo& image)
{
    const FlashDownload download = DownloadOf(image);
    if (download.area < 0) {
        return ImageFlashWork();
    }
    ImageFlashWork work = FlashBytesOf(image);
    work.address = download.address;
    // The larger of burn size and byte count sets the range. With address 0x1000, burn size 0x800
    // and 0x1200 bytes, it runs to 0x21FF and takes in the sectors at 0x1000 and 0x2000.
    work.EraseSectors(download.address, std::max<quint64>(download.length, work.size), kSectorSize);
    work.eraseWhy = QStringLiteral("the whole 4 KiB sectors its burn size and its bytes cover");
    return work;
}

bool IsSentToBoard(int fileType)
{
    const ImageRole role = RoleOf(fileType);
    return role == ImageRole::Loader || role == ImageRole::PreLoader || role == ImageRole::Flash;
}

QStringList FlashSpecFields(int chipType, const BinFileInfo& image)
{
    // On chip type 11 a type 20 image goes alone, while a type 100 image still brings its side
    // file.
    const bool plain = chipType == kChipTypeWithoutSideFiles && image.fileType >= 18 && image.fileType <= 26;
    if (plain) {
        return {image.filePath};
    }
    return {image.filePath, ImageStaging::SideFilePath(image.filePath)};
}

QStringList PreLoaderSpecFields(const BinFileInfo& preLoader)
{
    return {preLoader.filePath, ImageStaging::SideFilePath(preLoader.filePath), QString(), QString(), QString()};
}

QStringList LoaderSpecFields(const BinFileInfo& loader, const QMap<int, BinFileInfo>& list)
{
    QStringList fields{loader.filePath, ImageStaging::SideFilePath(loader.filePath)};
    // The order is part of the spec, and a missing companion keeps its place as an empty field. A
    // list with only a type 25 companion gives loader, side file, empty, empty, companion.
    for (const int companion : {30, 31, 25}) {
        const int position = FirstOfType(list, companion);
        fields.append(position < 0 ? QString() : list.value(position).filePath);
    }
    return fields;
}

int FirstOfType(const QMap<int, BinFileInfo>& list, int fileType)
{
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        if (it.value().fileType == fileType) {
            return it.key();
        }
    }
    return -1;
}

}  // namespace z9
