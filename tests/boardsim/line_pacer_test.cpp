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

// The run loop's reads of a burst larger than the pseudo-terminal holds: it sleeps until the input
// waiting may be read, wakes late, reads what has crossed the line, and takes a short read as the
// end of the burst. The kernel refills the terminal from the host's further bytes after each read.
TEST(BoardLinePacer, ABurstLargerThanTheTerminalKeepsTheLineClockRunning)
{
    constexpr qint64 kTerminal = 4095;
    constexpr qint64 kLateUs = 300;
    for (const qint64 burst : {qint64{1029}, qint64{8197}, qint64{3 * 4096 + 5}}) {
        LinePacer line(92160);
        const qint64 startUs = 1000000;
        qint64 nowUs = startUs;
        qint64 left = burst;
        int shortReads = 0;
        line.Use(line.Allowance(nowUs));  // the burst's first byte, read as it shows up
        --left;
        while (left > 0) {
            const qint64 held = qMin(left, kTerminal);
            nowUs += line.UsUntilReadable(nowUs, held) + kLateUs;
            const qint64 allowed = line.Allowance(nowUs);
            const qint64 got = qMin(allowed, held);
            ASSERT_GT(got, 0);
            line.Use(got);
            left -= got;
            if (got < allowed) {
                ++shortReads;
                line.MarkIdle();
            }
        }
        EXPECT_EQ(shortReads, 1) << burst << " bytes: only the burst's end may find the terminal empty";
        const double lineUs = burst * 1e6 / 92160;
        EXPECT_LT(nowUs - startUs, lineUs + kLateUs + 1) << burst << " bytes: one late wake-up is all it loses";
    }
}

TEST(BoardLinePacer, SmallInputIsReadInOneGoWhenItsLastByteHasCrossed)
{
    LinePacer line(100000);  // 10 us per byte
    line.Use(line.Allowance(0));
    for (const qint64 waiting : {qint64{1}, qint64{1029}, 2 * LinePacer::kRefillReserve}) {
        EXPECT_EQ(line.UsUntilReadable(0, waiting), line.UsUntilBytes(0, waiting)) << waiting;
    }
    EXPECT_EQ(line.UsUntilReadable(0, 4095), (4095 - LinePacer::kRefillReserve) * 10);
}
