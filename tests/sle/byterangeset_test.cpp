// The byte ranges the upgrade keeps of an image (what waits to leave, what has left): adding counts
// only new bytes, and the missing parts of a range are exactly what no range covers.
#include "controllers/sle/byterangeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using BurnCtrlSleClass::ByteRangeSet;
using Range = ByteRangeSet::Range;

TEST(ByteRangeSet, AddingCountsOnlyNewBytesAndMergesTouchingRanges)
{
    ByteRangeSet set;
    EXPECT_EQ(set.Add(100, 50), 50);   // [100,150)
    EXPECT_EQ(set.Add(120, 10), 0);    // inside
    EXPECT_EQ(set.Add(150, 10), 10);   // touching the end: [100,160)
    EXPECT_EQ(set.Add(90, 10), 10);    // touching the start: [90,160)
    EXPECT_EQ(set.Add(200, 20), 20);   // apart: [90,160) [200,220)
    EXPECT_EQ(set.Add(80, 200), 200 - 70 - 20);  // over both: [80,280)
    EXPECT_EQ(set.Size(), 200);
    EXPECT_EQ(set.Add(0, 0), 0);
    EXPECT_EQ(set.Add(5, -3), 0);
    EXPECT_EQ(set.Missing(0, 300), (QList<Range>{{0, 80}, {280, 20}}));
    set.Clear();
    EXPECT_EQ(set.Size(), 0);
    EXPECT_EQ(set.Missing(10, 5), (QList<Range>{{10, 5}}));
}

TEST(ByteRangeSet, MissingPartsAreWhatNoRangeCovers)
{
    ByteRangeSet set;
    set.Add(200, 200);  // [200,400)
    set.Add(600, 100);  // [600,700)
    struct Case {
        qint64 start, length;
        QList<Range> missing;
    };
    const Case cases[] = {
        {0, 100, {{0, 100}}},
        {0, 200, {{0, 200}}},
        {0, 201, {{0, 200}}},
        {199, 2, {{199, 1}}},
        {200, 200, {}},
        {250, 50, {}},
        {399, 2, {{400, 1}}},
        {300, 500, {{400, 200}, {700, 100}}},
        {0, 1000, {{0, 200}, {400, 200}, {700, 300}}},
        {700, 10, {{700, 10}}},
        {650, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        EXPECT_EQ(set.Missing(c.start, c.length), c.missing);
    }
}

// A seeded random walk: against a byte map, Add's counts and Missing's parts agree.
TEST(ByteRangeSet, AgreesWithAByteMapOverRandomRanges)
{
    for (const unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        ByteRangeSet set;
        std::vector<bool> bytes(600, false);
        for (int step = 0; step < 300; ++step) {
            const qint64 start = std::rand() % 550;
            const qint64 length = std::rand() % 50;
            if (std::rand() % 2 == 0) {
                qint64 fresh = 0;
                for (qint64 b = start; b < start + length; ++b) {
                    fresh += bytes[b] ? 0 : 1;
                    bytes[b] = true;
                }
                ASSERT_EQ(set.Add(start, length), fresh) << "step " << step;
            } else {
                QList<Range> expected;
                for (qint64 b = start; b < start + length; ++b) {
                    if (bytes[b]) {
                        continue;
                    }
                    if (!expected.isEmpty() && expected.last().start + expected.last().length == b) {
                        ++expected.last().length;
                    } else {
                        expected.append({b, 1});
                    }
                }
                ASSERT_EQ(set.Missing(start, length), expected) << "step " << step;
            }
        }
    }
}

}  // namespace
