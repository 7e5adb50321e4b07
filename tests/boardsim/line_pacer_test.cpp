#include "core/line_pacer.h"

#include <gtest/gtest.h>

using boardsim::LinePacer;

TEST(BoardLinePacer, CarriesBytesAtTheLineRateWithoutBankingPauses)
{
    LinePacer line(100000);  // 10 us per byte
    EXPECT_EQ(line.Allowance(1000000), 1) << "an idle line delivers the first byte of a burst";
    line.Use(1);
    EXPECT_EQ(line.Allowance(1000000), 0);
    EXPECT_EQ(line.MsUntilNextByte(1000000), 1);
    // Input already waiting is taken once its last byte has crossed, to the microsecond.
    EXPECT_EQ(line.UsUntilBytes(1000000, 100), 1000);
    EXPECT_EQ(line.UsUntilBytes(1000000, 0), 10) << "nothing waiting: the next byte";
    EXPECT_EQ(line.Allowance(1001000), 100);
    line.Use(100);
    // A late wake-up loses nothing: 5 ms later 500 bytes have crossed the line.
    EXPECT_EQ(line.Allowance(1006000), 500);
    line.Use(500);
    line.MarkIdle();
    // A pause is not credit: after a second of silence the next burst starts from one byte.
    EXPECT_EQ(line.Allowance(2006000), 1);
}

TEST(BoardLinePacer, AnIdleLineLetsItsFirstByteThroughAtAnyTime)
{
    // At 92160 bytes/s rounding once kept every idle line shut from 4.2 s to 33.5 s of uptime.
    for (const qint64 rate : {92160, 46080, 11520, 115200}) {
        LinePacer line(rate);
        for (qint64 nowUs = 1000; nowUs < 400000000; nowUs = nowUs * 5 / 4 + 997) {
            ASSERT_EQ(line.Allowance(nowUs), 1) << rate << " bytes/s at " << nowUs << " us";
            line.Use(1);
            line.MarkIdle();
        }
    }
}

TEST(BoardLinePacer, UnlimitedWithoutARate)
{
    LinePacer line(0);
    EXPECT_FALSE(line.Limited());
    EXPECT_GT(line.Allowance(0), 1 << 30);
}
