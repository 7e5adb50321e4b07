#pragma once
// Address arithmetic of the MCU window, free of widgets: protect-area texts, the split of an image
// around the first protect area, range checks against the main area and the pieces of an erase that
// the protect areas leave. Everything is computed in 64 bits, so an address near the top of the
// 32-bit space plus a length never wraps below the area's end.
#include "engine/mcurecords.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace BurnDlg {
namespace McuRanges {

// A protect-area or address text read as hexadecimal, with or without "0x"; false for an empty or
// invalid text or one beyond 32 bits.
bool ParseHex(const QString& text, uint64_t& value);
// ParseHex, 0 when the text does not parse.
uint64_t HexOrZero(const QString& text);

// One half of a split image: `length` bytes from `offset` of the file, burnt at `address`.
struct Piece {
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// How an image [address, address + size) is burnt around the protected range [start, end).
struct SplitPlan {
    bool split = false;  // false: the image misses the range and burns whole
    Piece before;        // [address, start) when the image begins below the range; length 0 otherwise
    Piece after;         // [end, image end) when the image ends above the range; length 0 otherwise
};
SplitPlan PlanSplit(uint64_t address, uint64_t size, uint64_t protectStart, uint64_t protectEnd);

// Whether [address, address + length) lies within [areaStart, areaEnd).
bool WithinArea(uint64_t address, uint64_t length, uint64_t areaStart, uint64_t areaEnd);

// The protect areas as ranges, ascending; none when the first start text is empty. Areas whose texts
// do not form a non-empty range are left out.
QList<AddrRange> ProtectRanges(const QString& firstStart, const QString& firstEnd, const QString& secondStart,
                               const QString& secondEnd);

// A range of 64-bit addresses, [start, end).
struct Range64 {
    uint64_t start = 0;
    uint64_t end = 0;
    bool operator==(const Range64& other) const { return start == other.start && end == other.end; }
};
// The parts of [start, start + length) that no protect range covers, ascending.
QList<Range64> EraseGaps(uint64_t start, uint64_t length, QList<AddrRange> protect);

}  // namespace McuRanges
}  // namespace BurnDlg
