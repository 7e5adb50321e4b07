/*
 * Turns address texts into numbers and cuts address ranges around protected ones. Ranges are
 * half-open, so two that only touch do not overlap. The text readers build on ParseHex, whose
 * 32-bit cap leaves room for the 64-bit sums of address and length.
 */
#include "windows/mcu/mcuranges.h"

#include <algorithm>

namespace BurnDlg {
namespace McuRanges {

bool ParseHex(const QString& text, uint64_t& value)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    bool ok = false;
    const qulonglong parsed = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty() || parsed > 0xFFFFFFFFULL) {
        // value is left untouched on failure, so a caller's preset stays in force.
        return false;
    }
    value = parsed;
    return true;
}

uint64_t HexOrZero(const QString& text)
{
    uint64_t value = 0;
    return ParseHex(text, value) ? value : 0;
}

SplitPlan PlanSplit(uint64_t address, uint64_t size, uint64_t protectStart, uint64_t protectEnd)
{
    SplitPlan plan;
    const uint64_t imageEnd = address + size;
    if (size == 0 || protectStart >= protectEnd || imageEnd <= protectStart || address >= protectEnd) {
        return plan;
    }
    // An image wholly inside the range is also a split, with both pieces empty; the caller then
    // lists nothing.
    plan.split = true;
    if (address < protectStart) {
        plan.before = {address, 0, protectStart - address};
    }
    if (imageEnd > protectEnd) {
        const uint64_t from = std::max(protectEnd, address);
        // The offset skips the protected bytes too: an image at 0x1000 with the range ending at
        // 0x2800 goes on from file offset 0x1800.
        plan.after = {from, from - address, imageEnd - from};
    }
    return plan;
}

bool WithinArea(uint64_t address, uint64_t length, uint64_t areaStart, uint64_t areaEnd)
{
    return address >= areaStart && address + length <= areaEnd;
}

QList<AddrRange> ProtectRanges(const QString& firstStart, const QString& firstEnd, const QString& secondStart,
                               const QString& secondEnd)
{
    QList<AddrRange> ranges;
    if (firstStart.isEmpty()) {
        return ranges;
    }
    const QString texts[2][2] = {{firstStart, firstEnd}, {secondStart, secondEnd}};
    for (const auto& area : texts) {
        const uint64_t start = HexOrZero(area[0]);
        const uint64_t end = HexOrZero(area[1]);
        if (start < end) {
            // HexOrZero never exceeds 32 bits, so the casts lose nothing.
            ranges.append({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    return ranges;
}

QList<Range64> EraseGaps(uint64_t start, uint64_t length, QList<AddrRange> protect)
{
    QList<Range64> gaps;
    const uint64_t end = start + length;
    std::sort(protect.begin(), protect.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    // Everything below cursor is dealt with. For 0 to 100 with areas 20 to 30 and 50 to 120, the
    // gaps are 0 to 20 and 30 to 50. An area ending at or below cursor is skipped, so a nested one
    // cannot move it back.
    uint64_t cursor = start;
    for (const AddrRange& area : protect) {
        if (area.end <= cursor) {
            continue;
        }
        if (area.start >= end) {
            break;
        }
        if (area.start > cursor) {
            gaps.append({cursor, area.start});
        }
        cursor = area.end;
        if (cursor >= end) {
            break;
        }
    }
    if (cursor < end) {
        gaps.append({cursor, end});
    }
    return gaps;
}

}  // namespace McuRanges
}  // namespace BurnDlg
