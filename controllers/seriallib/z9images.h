#pragma once
// What the serial library family does with each image type of a burn list, and the file specs its
// images go to the burn library with. Pure rules, no I/O.
#include "foundation/burnlistcheck.h"
#include "foundation/records.h"

#include <QMap>
#include <QStringList>

#include <cstdint>

namespace z9 {

enum class ImageRole {
    Loader,     // 0: BootDownload
    PreLoader,  // 28: BootDownload before the loader
    Companion,  // 25, 30, 31: named in the loader spec
    Flash,      // 18, 20, 22, 26, 100, 101, 103: DownloadToFlash
    Skipped,    // anything else: not written, counts as burned
};

ImageRole RoleOf(int fileType);
// The area code of a flash image; -1 for the other types.
int AreaCodeOf(int fileType);
// What a flash image is handed to the burn library with: its burn address, its burn size as the
// length, and its area code.
struct FlashDownload {
    uint32_t address = 0;
    uint32_t length = 0;
    int area = -1;
};
FlashDownload DownloadOf(const BinFileInfo& image);
// What the board does with an image: a flash image's download erases the whole 4 KiB sectors that its
// length and its bytes cover from its burn address, then writes its bytes there. Every area is counted
// as one flash: nothing tells the areas apart on the board. Loaders run from RAM; skipped types are
// not written.
ImageFlashWork FlashWorkOf(const BinFileInfo& image);

// Whether a later image of this type still goes to the board (a reset before it would stop the burn).
bool IsSentToBoard(int fileType);

// The fields of a spec (joined by '|' for the library). The side file is the copy's (ImageStaging).
// Chip type 11 sends its 18, 20, 22 and 26 images without the side file.
QStringList FlashSpecFields(int chipType, const BinFileInfo& image);
QStringList PreLoaderSpecFields(const BinFileInfo& preLoader);
// Loader, its side file, then the first 30, 31 and 25 images of the list (empty when missing).
QStringList LoaderSpecFields(const BinFileInfo& loader, const QMap<int, BinFileInfo>& list);

// The first position holding `fileType`; -1 when none does.
int FirstOfType(const QMap<int, BinFileInfo>& list, int fileType);

}  // namespace z9
