#pragma once
// Whether a burn list would do what it is started for, checked before any board is touched: it must
// hold an image the family writes to the board, and no two images that go to flash may share bytes
// there (the later one would overwrite the earlier and the burn would still pass). GUI-free: the
// families give their rules; the command line, the windows and the stations give the reason to the user.
#include "foundation/records.h"

#include <QString>
#include <QVector>
#include <functional>

struct BurnListRule {
    // The family writes this image to the board: not only runs it from RAM (a loader), nor skips it.
    std::function<bool(const BinFileInfo&)> writes;
    // ... into flash at its burn address: not into RAM, an eFuse or a parameter area.
    std::function<bool(const BinFileInfo&)> toFlash;
    // The types the family writes, for the user ("18, 20, 22, 26, 100, 101 or 103"); empty: every
    // type but a loader.
    QString writtenTypes;
    // The board erases an image's whole burn size (from its burn address) before it writes it, so that
    // range, not only the image's bytes, must miss every image written before it.
    bool erasesBurnSize = false;
};

// The rule where a family names no other: loaders (0) and type-16 entries are not written; images sent
// to RAM or eFuse (3, 4, 7), calibration and parameter areas (13, 14, 15, 17, 32), pre-loaders (28,
// 29), a loader's companions (25, 30, 31) and network boot entries (40 to 44) are written, but not into
// flash at their burn address.
BurnListRule DefaultBurnListRule();
// The default rule for a board that erases each image's burn size before writing it.
BurnListRule BurnSizeErasingRule();
bool DefaultImageGoesToFlash(const BinFileInfo& image);

// Empty when the list can be burnt; otherwise the reason, for the user. `mustWrite` false: the run has
// other work (a read-back, an eFuse read, a hash check), so a list that writes nothing is no fault.
QString BurnListProblem(const BinFileMap& images, const BurnListRule& rule, bool mustWrite = true);
// The reason when nothing in the list is written; empty when something is.
QString NothingWrittenProblem(const BinFileMap& images, const BurnListRule& rule);
// The first two images that go to flash and share bytes there (burn address, file size), with the
// range they share; empty when none do. With `erasesBurnSize`, an image's burn size erased before it
// is written must also miss the bytes of every image before it in the list (the order they are burnt).
QString FlashOverlapProblem(const QVector<BinFileInfo>& images, const std::function<bool(const BinFileInfo&)>& toFlash,
                            bool erasesBurnSize = false);
