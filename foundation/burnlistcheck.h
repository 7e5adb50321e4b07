#pragma once
// Whether a burn list would do what it is started for, checked before any board is touched: it must
// hold an image the family writes, no image it writes may be empty, what the board writes for an image
// must lie inside what it erases for it, and nothing the board writes or erases for one image may land
// on an image written before it (the burn would still pass). GUI-free:
// each family says what its board does with each image, from the code that sends the images; the
// command line, the windows and the stations give the reason to the user.
#include "foundation/records.h"

#include <QString>
#include <QVector>
#include <functional>
#include <limits>

// What the board does with one image of a burn list.
struct ImageFlashWork {
    // The image is sent to the board to be kept (in flash, RAM, an eFuse or an area of the board's
    // own): not only run from RAM as a loader, nor skipped.
    bool written = false;
    // Its bytes stay in flash at `address`, in `area`: areas are apart, so images in different areas
    // never share bytes. 0 is the main flash.
    bool toFlash = false;
    int area = 0;
    quint64 address = 0;
    quint64 size = 0;  // the bytes written: none of an image that is written is an empty image
    // What the board erases in `area` before it writes the image: [eraseStart, eraseEnd), empty when
    // nothing. `wholeChip`: everything, below the image's address too.
    quint64 eraseStart = 0;
    quint64 eraseEnd = 0;
    bool wholeChip = false;
    // The board erases a range of its own for this image before it writes it (even an empty one, as a
    // burn size of 0 asks): NOR flash only clears bits, so every byte written must lie in that range.
    // False where the board erases nothing per image (an erase mode that erases nothing, or the whole
    // chip erased once before).
    bool erasedForImage = false;
    // Why the erase reaches that far, for the user ("its burn size, rounded up to whole 4 KiB").
    QString eraseWhy;

    static constexpr quint64 kFlashEnd = std::numeric_limits<quint64>::max();

    void EraseRange(quint64 start, quint64 length)
    {
        eraseStart = start;
        eraseEnd = start + length;
        erasedForImage = true;
    }
    // Everything from `start` to the end of the flash, whatever its size.
    void EraseToFlashEnd(quint64 start)
    {
        eraseStart = start;
        eraseEnd = kFlashEnd;
        erasedForImage = true;
    }
    // The whole `sector`-byte sectors that hold any byte of [start, start + length).
    void EraseSectors(quint64 start, quint64 length, quint64 sector)
    {
        eraseStart = start / sector * sector;
        eraseEnd = (start + length + sector - 1) / sector * sector;
        erasedForImage = true;
    }
    void EraseWholeChip()
    {
        wholeChip = true;
        eraseStart = 0;
        eraseEnd = kFlashEnd;
    }
    bool ErasesToFlashEnd() const { return eraseEnd == kFlashEnd; }
};

// The image's bytes written into flash area `area` at its burn address, nothing erased.
ImageFlashWork FlashBytesOf(const BinFileInfo& image, int area = 0);
// `size` bytes of an image sent to the board, but not kept in flash (RAM, eFuse, a parameter area the
// board keeps apart from its flash).
ImageFlashWork KeptOutsideFlash(quint64 size);

struct BurnListRule {
    // What the board does with each image of a list given in the order the images are burnt: one entry
    // per image, in that order. Families derive it from the code that sends the images.
    std::function<QVector<ImageFlashWork>(const QVector<BinFileInfo>&)> plan;
    // The types the family writes, for the user ("18, 20, 22, 26, 100, 101 or 103"); empty: every
    // type but a loader.
    QString writtenTypes;
};

// A plan that judges each image on its own.
std::function<QVector<ImageFlashWork>(const QVector<BinFileInfo>&)> PlanEachImage(
    std::function<ImageFlashWork(const BinFileInfo&)> work);

// The rule where a family names no other: loaders (0) and type-16 entries are not written; images sent
// to RAM or eFuse (3, 4, 7), calibration and parameter areas (13, 14, 15, 17, 32), pre-loaders (28,
// 29), a loader's companions (25, 30, 31) and network boot entries (40 to 44) are written, but not into
// flash at their burn address; every other image's bytes go to flash; nothing else is erased.
BurnListRule DefaultBurnListRule();
bool DefaultImageGoesToFlash(const BinFileInfo& image);

// Empty when the list can be burnt; otherwise the reason, for the user. `mustWrite` false: the run has
// other work (a read-back, an eFuse read, a hash check), so a list that writes nothing is no fault.
QString BurnListProblem(const BinFileMap& images, const BurnListRule& rule, bool mustWrite = true);
// The first image whose flash writes or erase would land on bytes of an image written before it, with
// the range they share; empty when none would. `work[i]` is what the board does with `images[i]`.
QString FlashOverlapProblem(const QVector<BinFileInfo>& images, const QVector<ImageFlashWork>& work);
// The first image the board would write past what it erases for it (an image longer than its burn
// size, say), naming both; empty when every such image lies in its erase.
QString WrittenPastEraseProblem(const QVector<BinFileInfo>& images, const QVector<ImageFlashWork>& work);
