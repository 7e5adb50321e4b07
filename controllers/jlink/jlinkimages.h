#pragma once
// The images the commander burns: each is cut from its source file (offset = file index, length =
// file size) into a plain file of the J-Link work folder, under a name that can be neither a path nor
// a commander command. The sources are read once, whole, and checked as the run is prepared; the
// commander only ever sees these copies, so a package rebuilt, replaced or deleted during the run
// changes nothing it burns.
#include "foundation/burnlistcheck.h"
#include "foundation/records.h"

#include <QSet>
#include <QString>

#include <cstdint>

namespace jlink {

// Names of the work folder that images never take: the command file and the DTCM fill file.
extern const QString kCommandFileName;  // "scripts.txt"
extern const QString kDtcmFileName;     // "dtcm.bin"
constexpr int kDtcmFileSize = 32768;

struct PreparedImages {
    BinFileMap images;  // same keys and fields as given; the path names the copy in the work folder
    QString error;      // empty when every image was copied; else why the first one was not
};

// True for a name that is a plain file name: not empty, no folder separator, no "..", no control
// character, not starting with '-' (it would read as an option), and no trailing blank (the commander
// would lose it).
bool IsPlainFileName(const QString& name);

// The file name an image takes in the work folder: its entry name, or its path's file name when the
// entry has none; "image<key>.bin" when that is not a plain file name, is reserved or is already
// taken (case does not count). The chosen name is added to `taken`.
QString WorkFileName(const BinFileInfo& entry, int key, QSet<QString>& taken);

// The address the commander loads an image at: its burn address.
uint32_t LoadAddressOf(const BinFileInfo& image);
// What the board does with a loaded image: the commander erases the whole 4 KiB sectors its bytes cover,
// then writes them at its load address.
ImageFlashWork FlashWorkOf(const BinFileInfo& image);

// Copies the images into `workFolder` (created when missing), in key order; with skipLoaders the
// loader images (file type 0) are left out. A source that is gone, cannot be read, is shorter than its
// images or is no longer the package they were listed from stops the preparation with `error` naming
// the file and why (nothing is copied then); a copy that cannot be written stops it naming the image.
PreparedImages PrepareImages(const BinFileMap& given, const QString& workFolder, bool skipLoaders);

// Writes the DTCM fill file (32768 bytes of 0xFF) into the work folder; false when it cannot.
bool WriteDtcmFill(const QString& workFolder);

}  // namespace jlink
