// The MCU window's address arithmetic: the split of an image around a protect area, the pieces an
// erase leaves between protect areas and the range check against the main area, all in 64 bits.
#include "windows/mcu/mcuranges.h"

#include <gtest/gtest.h>

namespace {

using namespace BurnDlg::McuRanges;

// One image, one protect area and the expected plan. Both ranges exclude their end; a piece's
// offset counts from the start of the image, not from address 0.
struct SplitCase {
    const char* what;
    uint64_t address, size, protectStart, protectEnd;
    bool split;
    Piece before, after;
};

// Covers each way an image can lie against the area, including both touching positions, which
// count as no overlap.
TEST(McuSplit, ImagesAreCutOnlyWhereTheyOverlapTheArea)
{
    // In the row that starts inside, the image runs from 0x9000 to 0xC000. Its rest begins at
    // 0xA000, so the offset is 0x1000 and the length 0x2000. An image wholly inside is still
    // split, but with two empty pieces: nothing of it remains, unlike split == false, where it
    // stays whole.
    const SplitCase cases[] = {
        {"ends where the area starts", 0x0, 0x8000, 0x8000, 0xA000, false, {}, {}},
        {"starts where the area ends", 0xA000, 0x1000, 0x8000, 0xA000, false, {}, {}},
        {"straddles the area", 0x0, 0x10000, 0x8000, 0xA000, true, {0x0, 0x0, 0x8000}, {0xA000, 0xA000, 0x6000}},
        {"ends inside the area", 0x4000, 0x5000, 0x8000, 0xA000, true, {0x4000, 0x0, 0x4000}, {}},
        {"starts inside the area", 0x9000, 0x3000, 0x8000, 0xA000, true, {}, {0xA000, 0x1000, 0x2000}},
        {"lies inside the area", 0x8800, 0x800, 0x8000, 0xA000, true, {}, {}},
        {"no area (end not above start)", 0x0, 0x10000, 0x8000, 0x0, false, {}, {}},
        {"ends at the top of the 32-bit space", 0xFFFFE000, 0x2000, 0xFFFFF000, 0xFFFFF800, true,
         {0xFFFFE000, 0x0, 0x1000}, {0xFFFFF800, 0x1800, 0x800}},
        {"runs past 4 GiB: never wraps onto a low area", 0xFFFFF000, 0x2000, 0x800, 0x1000, false, {}, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // For the last row the end is 0x100001000 in 64 bits, well above the area; cut to 32 bits
        // it would be 0x1000.
        const SplitPlan plan = PlanSplit(c.address, c.size, c.protectStart, c.protectEnd);
        EXPECT_EQ(plan.split, c.split);
        EXPECT_EQ(plan.before.address, c.before.address);
        EXPECT_EQ(plan.before.offset, c.before.offset);
        EXPECT_EQ(plan.before.length, c.before.length);
        EXPECT_EQ(plan.after.address, c.after.address);
        EXPECT_EQ(plan.after.offset, c.after.offset);
        EXPECT_EQ(plan.after.length, c.after.length);
    }
}

// Runs the texts of the protect areas through parsing and gap building together, as start and end
// of the first area, then of the second.
TEST(McuErase, GapsLeaveEveryProtectAreaOut)
{
    struct Case {
        const char* what;
        QStringList texts;
        uint64_t start, length;
        QList<Range64> gaps;
    };
    // Gaps are expected in ascending order with exclusive ends. A missing first start drops the
    // second area too, even though its texts are complete. The top row needs 64 bits: 0xFFFF0000 +
    // 0x10000 is 0x100000000.
    const Case cases[] = {
        {"two areas", {"0x8000", "0x9000", "0xA000", "0xB000"}, 0x0, 0x10000,
         {{0x0, 0x8000}, {0x9000, 0xA000}, {0xB000, 0x10000}}},
        {"hexadecimal without prefix, as the dialog writes it", {"8000", "9000", "", ""}, 0x0, 0x10000,
         {{0x0, 0x8000}, {0x9000, 0x10000}}},
        {"a leading zero is no octal", {"08000", "09000", "", ""}, 0x0, 0x10000, {{0x0, 0x8000}, {0x9000, 0x10000}}},
        {"no first area: nothing protected", {"", "0x9000", "0xA000", "0xB000"}, 0x0, 0x10000, {{0x0, 0x10000}}},
        {"an area covering the range", {"0x0", "0x20000", "", ""}, 0x4000, 0x1000, {}},
        {"length 0", {"0x8000", "0x9000", "", ""}, 0x0, 0x0, {}},
        {"areas given out of order", {"0xA000", "0xB000", "0x8000", "0x9000"}, 0x0, 0x10000,
         {{0x0, 0x8000}, {0x9000, 0xA000}, {0xB000, 0x10000}}},
        {"up to the top of the 32-bit space", {"0xFFFF8000", "0xFFFFC000", "", ""}, 0xFFFF0000, 0x10000,
         {{0xFFFF0000, 0xFFFF8000}, {0xFFFFC000, 0x100000000ULL}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<AddrRange> areas = ProtectRanges(c.texts.at(0), c.texts.at(1), c.texts.at(2), c.texts.at(3));
        // Comparing whole lists also checks the order and that no empty gap is returned.
        EXPECT_EQ(EraseGaps(c.start, c.length, areas), c.gaps);
    }
}

TEST(McuRangeCheck, LengthsNearFourGibibytesDoNotWrapIntoTheArea)
{
    const uint64_t start = 0x08000000;
    const uint64_t end = start + 256 * 1024;
    // The end is exclusive: 256 KiB from 0x08000000 reach exactly 0x08040000 and fit, one byte
    // more does not.
    EXPECT_TRUE(WithinArea(start, 256 * 1024, start, end));
    EXPECT_FALSE(WithinArea(start, 256 * 1024 + 1, start, end));
    // Starting one byte too low fails although the end lies inside the area.
    EXPECT_FALSE(WithinArea(start - 1, 16, start, end));
    // 0x08000000 + 4294966272 wraps to 0x07FFFC00 in 32 bits, below the end.
    EXPECT_FALSE(WithinArea(start, 4294966272ULL, start, end));
    uint64_t value = 0;
    // Nine digits give 2^32, which is refused even though the result variable could hold it. A
    // stray letter after valid digits is refused as well, while an upper-case 0X prefix is
    // accepted.
    EXPECT_FALSE(ParseHex(QStringLiteral("100000000"), value));
    EXPECT_FALSE(ParseHex(QStringLiteral("0x8g"), value));
    EXPECT_TRUE(ParseHex(QStringLiteral("0X0803f000"), value));
    EXPECT_EQ(value, 0x0803F000U);
}

}  // namespace
