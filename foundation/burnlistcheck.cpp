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

struct Extent {
    const BinFileInfo* image;
    quint64 start;
    quint64 end;       // one past the last byte written
    quint64 erasedEnd;  // one past the last byte erased before it is written (at least `end`)
};

}  // namespace

bool DefaultImageGoesToFlash(const BinFileInfo& image)
{
    return !NotWrittenByDefault(image.fileType) && !OutsideFlashByDefault(image.fileType);
}

BurnListRule DefaultBurnListRule()
{
    BurnListRule rule;
    rule.writes = [](const BinFileInfo& image) { return !NotWrittenByDefault(image.fileType); };
    rule.toFlash = DefaultImageGoesToFlash;
    return rule;
}

BurnListRule BurnSizeErasingRule()
{
    BurnListRule rule = DefaultBurnListRule();
    rule.erasesBurnSize = true;
    return rule;
}

QString NothingWrittenProblem(const BinFileMap& images, const BurnListRule& rule)
{
    if (std::any_of(images.cbegin(), images.cend(), rule.writes)) {
        return QString();
    }
    QStringList held;
    for (const BinFileInfo& image : images) {
        if (held.size() == kNamesShown) {
            held.append(QStringLiteral("..."));
            break;
        }
        held.append(Described(image));
    }
    const QString writes = rule.writtenTypes.isEmpty()
                               ? QStringLiteral("it writes every image but a loader")
                               : QStringLiteral("it writes images of types %1").arg(rule.writtenTypes);
    return QStringLiteral("No valid flash file. Nothing would be written to the board: this chip type does not write "
                          "%1; %2.")
        .arg(held.isEmpty() ? QStringLiteral("an empty list") : held.join(QStringLiteral(", ")), writes);
}

QString FlashOverlapProblem(const QVector<BinFileInfo>& images, const std::function<bool(const BinFileInfo&)>& toFlash,
                            bool erasesBurnSize)
{
    QVector<Extent> extents;
    for (const BinFileInfo& image : images) {
        const quint64 size = static_cast<quint64>(std::max<qint64>(StrToLongLong(image.fileSize), 0));
        if (size == 0 || !toFlash(image)) {
            continue;
        }
        const quint64 start = StrToUInt(image.burnAddr);
        const quint64 erased =
            erasesBurnSize ? std::max(size, static_cast<quint64>(std::max<qint64>(StrToLongLong(image.burnSize), 0))) : size;
        extents.append({&image, start, start + size, start + erased});
    }
    // In list order: the first pair named is the one the user meets first in the table.
    for (int i = 0; i < extents.size(); ++i) {
        for (int j = i + 1; j < extents.size(); ++j) {
            const quint64 from = std::max(extents[i].start, extents[j].start);
            const quint64 to = std::min(extents[i].end, extents[j].end);
            if (from < to) {
                return QStringLiteral("%1 and %2 overlap in flash at 0x%3-0x%4: the later one would overwrite the "
                                      "other. Give them burn addresses that do not overlap.")
                    .arg(FwpkgEntryName(*extents[i].image), FwpkgEntryName(*extents[j].image))
                    .arg(from, 0, 16)
                    .arg(to - 1, 0, 16);
            }
            // The later image's erase comes after the earlier image is written.
            const quint64 erasedTo = std::min(extents[i].end, extents[j].erasedEnd);
            if (from < erasedTo) {
                return QStringLiteral("%1 and %2 overlap in flash at 0x%3-0x%4: %2's burn size (0x%5) is erased "
                                      "before it is written, which would wipe %1, written before it. Give them burn "
                                      "addresses and burn sizes that do not overlap.")
                    .arg(FwpkgEntryName(*extents[i].image), FwpkgEntryName(*extents[j].image))
                    .arg(from, 0, 16)
                    .arg(erasedTo - 1, 0, 16)
                    .arg(extents[j].erasedEnd - extents[j].start, 0, 16);
            }
        }
    }
    return QString();
}

QString BurnListProblem(const BinFileMap& images, const BurnListRule& rule, bool mustWrite)
{
    if (QString nothing = mustWrite ? NothingWrittenProblem(images, rule) : QString(); !nothing.isEmpty()) {
        return nothing;
    }
    QVector<BinFileInfo> written;
    for (const BinFileInfo& image : images) {
        if (rule.writes(image)) {
            written.append(image);
        }
    }
    return FlashOverlapProblem(written, rule.toFlash, rule.erasesBurnSize);
}
