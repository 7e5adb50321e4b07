#pragma once
// What the serial library family does with each image type of a burn list, and the file specs its
// images go to the burn library with. Pure rules, no I/O.
#include "foundation/records.h"

#include <QMap>
#include <QStringList>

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
