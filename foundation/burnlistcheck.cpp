/*
 * Judges a burn list before it is burnt. The rule's plan turns the images into a parallel list of
 * what the board writes and erases for each, and a chain of checks goes through both lists by the
 * same index, so the plan must return one entry per image in the same order. The first check that
 * finds a problem supplies the text for the user, and an empty string means none was found. Ranges
 * are half-open in the calculations and shown with their last byte in the messages.
 */
#include "foundation/burnlistcheck.h"

#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_sources.h"
#include "foundation/globalhelpers.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr int kNamesShown = 4;

bool NotWrittenByDefault(int type)
{
    return type == fwpkg::kTypeLoader || type == fwpkg::kTypeDroppedForBurning;
}

// These images still count as written, so an empty one is reported, but they take no part in the
// flash range checks of the default rule.
bool OutsideFlashByDefault(int type)
{
    switch (type) {
    case 3: case 4: case 7:                      // RAM, eFuse
    case 13: case 14: case 15: case 17: case 32:  // calibration and parameter areas
    case fwpkg::kTypeKeptInFront28: case fwpkg::kTypeKeptInFront29:  // pre-loaders
    case 25: case 30: case 31:                                      // a loader's companions
    case 40: case 41: case 42: case 43: case 44:                    // network boot entries
        return true;
    default:
        return false;
    }
}

QString Described(const BinFileInfo& image)
{
    const QString name = FwpkgEntryName(image);
    return image.fileType == fwpkg::kTypeLoader ? QStringLiteral("%1 (type 0, a loader)").arg(name)
                                                : QStringLiteral("%1 (type %2)").arg(name).arg(image.fileType);
}

quint64 SizeOf(const BinFileInfo& image)
{
    // A negative size becomes 0 before the unsigned cast; otherwise -1 would turn into an enormous
    // length. As 0 it is reported as an empty image if the image is written.
    return static_cast<quint64>(std::max<qint64>(StrToLongLong(image.fileSize), 0));
}

QString Hex(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// [start, end) as the user reads it: an erase to the end of the flash has no end of its own.
QString EraseText(const ImageFlashWork& work)
{
    if (work.ErasesToFlashEnd()) {
        return QStringLiteral("from %1 to the end of the flash").arg(Hex(work.eraseStart));
    }
    // The last erased byte is shown: [0x1000, 0x3000) reads 0x1000-0x2fff. The range must not be
    // empty, which both callers make sure of first.
    return QStringLiteral("%1-%2").arg(Hex(work.eraseStart), Hex(work.eraseEnd - 1));
}

// The leading blank belongs to the result, so a message without a reason closes up with no stray
// space or brackets.
QString WhyText(const ImageFlashWork& work)
{
    return work.eraseWhy.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(work.eraseWhy);
}

QString NothingWrittenProblem(const QVector<BinFileInfo>& images, const QVector<ImageFlashWork>& work,
                              const QString& writtenTypes)
{
    if (std::any_of(work.cbegin(), work.cend(), [](const ImageFlashWork& w) { return w.written; })) {
        return QString();
    }
    QStringList held;
    for (const BinFileInfo& image : images) {
        // Tested before appending, so four images are all named and a fifth adds only the dots.
        if (held.size() == kNamesShown) {
            held.append(QStringLiteral("..."));
            break;
        }
        held.append(Described(image));
    }
    const QString writes = writtenTypes.isEmpty()
                               ? QStringLiteral("it writes every image but a loader")
                               : QStringLiteral("it writes images of types %1").arg(writtenTypes);
    return QStringLiteral("No valid flash file. Nothing would be written to the board: this chip type does not write "
                          "%1; %2.")
        .arg(held.isEmpty() ? QStringLiteral("an empty list") : held.join(QStringLiteral(", ")), writes);
}

// An empty image is no image: a board told to burn 0 bytes still erases what the image's burn size
// names, and then waits for data that never comes.
QString EmptyImageProblem(const QVector<BinFileInfo>& images, const QVector<ImageFlashWork>& work)
{
    for (int i = 0; i < images.size(); ++i) {
        if (work[i].written && work[i].size == 0) {
            return QStringLiteral("%1 is empty: it holds no bytes to burn. Remove it from the burn list, or give it "
                                  "its image.")
                .arg(Described(images[i]));
        }
    }
    return QString();
}

}  // namespace

// The erase fields stay empty and erasedForImage false. A plan for a board that erases per image
// has to call one of the Erase methods on the result, or WrittenPastEraseProblem will skip the
// image.
ImageFlashWork FlashBytesOf(const BinFileInfo& image, int area)
{
    ImageFlashWork work;
    work.written = true;
    work.toFlash = true;
    work.area = area;
    work.address = StrToUInt(image.burnAddr);
    work.size = SizeOf(image);
    return work;
}

// The size is carried along although no flash range uses it, because the check for empty images
// looks at every written image.
ImageFlashWork KeptOutsideFlash(quint64 size)
{
    ImageFlashWork work;
    work.written = true;
    work.size = size;
    return work;
}

std::function<QVector<ImageFlashWork>(const QVector<BinFileInfo>&)> PlanEachImage(
    std::function<ImageFlashWork(const BinFileInfo&)> work)
{
    // The returned function owns its copy of the callback, so it can outlive this call. Each image
    // is seen alone: a board whose erase for one image depends on the others needs a plan of its
    // own.
    return [work = std::move(work)](const QVector<BinFileInfo>& images) {
        QVector<ImageFlashWork> planned;
        planned.reserve(images.size());
        for (const BinFileInfo& image : images) {
            planned.append(work(image));
        }
        return planned;
    };
}

bool DefaultImageGoesToFlash(const BinFileInfo& image)
{
    return !NotWrittenByDefault(image.fileType) && !OutsideFlashByDefault(image.fileType);
}

BurnListRule DefaultBurnListRule()
{
    BurnListRule rule;
    rule.plan = PlanEachImage([](const BinFileInfo& image) {
        if (NotWrittenByDefault(image.fileType)) {
            // A default entry has written false and no ranges, which keeps the list indexes
            // aligned while the checks pass over the image.
            return ImageFlashWork();
        }
        return DefaultImageGoesToFlash(image) ? FlashBytesOf(image) : KeptOutsideFlash(SizeOf(image));
    });
    return rule;
}

// Compares each flash image with those after it, first against the later image's write and then
// against its erase. The order matters: an erase made for the earlier image is over before the
// later one is written, so it does no harm and is not compared.
QString FlashOverlapProblem(const QVector<BinFileInfo>& images, const QVector<ImageFlashWork>& work)
{
    // In list order: the first pair named is the one the user meets first in the table.
    for (int i = 0; i < images.size(); ++i) {
        const ImageFlashWork& earlier = work[i];
        // Only the earlier image must hold flash bytes to be damaged. The later one is not
        // filtered this way, since its erase can do damage even if it writes nothing to flash.
        if (!earlier.toFlash || earlier.size == 0) {
            continue;
        }
        const quint64 earlierEnd = earlier.address + earlier.size;
        const QString earlierName = FwpkgEntryName(images[i]);
        for (int j = i + 1; j < images.size(); ++j) {
            const ImageFlashWork& later = work[j];
            if (later.area != earlier.area) {
                continue;
            }
            const QString laterName = FwpkgEntryName(images[j]);
            if (later.toFlash) {
                // The shared part runs from the larger start to the smaller end. Images at
                // [0x1000, 0x3000) and [0x2000, 0x4000) share 0x2000-0x2fff; if the second starts
                // at 0x3000, both values are equal and nothing overlaps.
                const quint64 from = std::max(earlier.address, later.address);
                const quint64 to = std::min(earlierEnd, later.address + later.size);
                if (from < to) {
                    return QStringLiteral("%1 and %2 overlap in flash at %3-%4: the later one would overwrite the "
                                          "other. Give them burn addresses that do not overlap.")
                        .arg(earlierName, laterName, Hex(from), Hex(to - 1));
                }
            }
            // The later image's erase comes after the earlier image is written.
            if (later.wholeChip) {
                return QStringLiteral("%1 would make the board erase the whole chip before it is written (its burn "
                                      "size is %2), which would wipe %3, written before it at %4-%5. Give %1 the "
                                      "burn size of its own range.")
                    .arg(laterName, images[j].burnSize, earlierName, Hex(earlier.address), Hex(earlierEnd - 1));
            }
            // The erase can reach further than the write because of sector rounding: 0x100 bytes
            // at 0x1800 with 0x1000-byte sectors erase 0x1000-0x1fff, which wipes an earlier image
            // ending at 0x17ff although the writes are apart.
            const quint64 from = std::max(earlier.address, later.eraseStart);
            const quint64 to = std::min(earlierEnd, later.eraseEnd);
            if (from < to) {
                return QStringLiteral("%1 and %2 overlap in flash at %3-%4: the board erases %5 before it writes "
                                      "%2%6, which would wipe %1, written before it. Give them burn addresses and "
                                      "burn sizes that do not overlap.")
                    .arg(earlierName, laterName, Hex(from), Hex(to - 1), EraseText(later), WhyText(later));
            }
        }
    }
    return QString();
}

QString WrittenPastEraseProblem(const QVector<BinFileInfo>& images, const QVector<ImageFlashWork>& work)
{
    for (int i = 0; i < images.size(); ++i) {
        const ImageFlashWork& w = work[i];
        // Images without a per-image erase have no range to be measured against, and a whole-chip
        // erase covers any address. An empty image writes no byte that could fall outside.
        if (!w.written || !w.toFlash || !w.erasedForImage || w.wholeChip || w.size == 0) {
            continue;
        }
        const quint64 end = w.address + w.size;
        if (w.address >= w.eraseStart && end <= w.eraseEnd) {
            continue;
        }
        // The bytes written outside the erase: past its end, or (never seen) before its start.
        const bool past = end > w.eraseEnd;
        // An image of 0x1800 bytes at 0x1000 with an erase of [0x1000, 0x2000) ends at 0x2800, so
        // 0x2000-0x27ff is named. The maximum matters when the erase ends below the address: then
        // the report starts at the image's first byte.
        const quint64 from = past ? std::max(w.address, w.eraseEnd) : w.address;
        const quint64 to = past ? end : std::min(end, w.eraseStart);
        // An empty erase, as from a burn size of 0, gets its own wording, because EraseText would
        // show an end before its start.
        const QString erased = w.eraseEnd > w.eraseStart
                                   ? QStringLiteral("erases only %1 bytes, %2%3")
                                         .arg(Hex(w.eraseEnd - w.eraseStart), EraseText(w), WhyText(w))
                                   : QStringLiteral("erases nothing for it%1").arg(WhyText(w));
        // All nine values go into one arg call, which replaces the markers in a single pass, so a
        // percent sign in an image name is not taken for a marker.
        return QStringLiteral("%1 is %2 bytes (%3), more than the board erases for it: it writes %4-%5 but %6, so "
                              "%7-%8 would be written over bytes it never erased. Give %9 a burn size of at least %3.")
            .arg(Described(images[i]), QString::number(w.size), Hex(w.size), Hex(w.address), Hex(end - 1), erased,
                 Hex(from), Hex(to - 1), FwpkgEntryName(images[i]));
    }
    return QString();
}

// The checks run from the plainest cause to the most involved. Emptiness comes before the range
// checks because those skip images of size 0, and an image too long for its own erase is named
// before any overlap with a neighbour. With mustWrite false only the first check is dropped; the
// others still apply to whatever is written.
QString BurnListProblem(const BinFileMap& images, const BurnListRule& rule, bool mustWrite)
{
    // The map's order becomes the burn order that the plan and the overlap check rely on.
    const QVector<BinFileInfo> list = images.values().toVector();
    const QVector<ImageFlashWork> work = rule.plan(list);
    if (QString nothing = mustWrite ? NothingWrittenProblem(list, work, rule.writtenTypes) : QString();
        !nothing.isEmpty()) {
        return nothing;
    }
    if (QString empty = EmptyImageProblem(list, work); !empty.isEmpty()) {
        return empty;
    }
    if (QString past = WrittenPastEraseProblem(list, work); !past.isEmpty()) {
        return past;
    }
    return FlashOverlapProblem(list, work);
}
