/*
 * Checks the packed date and time stamp against Qt's calendar and against hand-computed numbers.
 * Stamp builds the input, QtMs gives the expected milliseconds since 2000-01-01, and the
 * conversions between stamp and milliseconds are tested in both directions before FormatElapsed
 * turns such counts into text. FakeClock replaces the process-wide local clock while it lives, so
 * it has to go out of scope before a test reads the system clock.
 */
#include "foundation/datetimestamp.h"
#include "platform/localtime.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

constexpr int64_t kDayMs = 86400000;

// The year sits above bit 16, the month above bit 8 and the day below; the time is seconds of the
// day above bit 12 with the milliseconds below, where 0 to 999 fits. For 01:02:03.004 that is 3723
// << 12 | 4. Nothing is range-checked, which lets OddDates pass month 0 or 13.
DateTimeStamp Stamp(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0)
{
    DateTimeStamp s;
    s.date = static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(m) << 8 | static_cast<uint32_t>(d);
    s.time = static_cast<uint32_t>(hh * 3600 + mm * 60 + ss) << 12 | static_cast<uint32_t>(ms);
    return s;
}

// The day count comes from QDate, so the expected value does not depend on the code under test.
// The product needs 64 bits: 60 days are already 5184000000 ms.
int64_t QtMs(int y, int m, int d, int hh, int mm, int ss, int ms)
{
    return QDate(2000, 1, 1).daysTo(QDate(y, m, d)) * kDayMs + QTime(hh, mm, ss, ms).msecsSinceStartOfDay();
}

class FakeClock {
public:
    explicit FakeClock(platform::LocalTimeFields now, bool ok = true)
    {
        // The lambda copies now and ok, so it does not depend on the FakeClock object. It fills
        // out even when ok is false, so a caller that ignored the result would pass on a plausible
        // time.
        platform::SetLocalClock([now, ok](platform::LocalTimeFields& out) {
            out = now;
            return ok;
        });
    }
    // Without this the fixed time would outlast the test, and SystemClockAgreesWithQt would
    // compare it with the real one.
    ~FakeClock() { platform::SetLocalClock({}); }
};

TEST(DateTimeStamp, NewStampIsZero)
{
    const DateTimeStamp s;
    EXPECT_EQ(s.epochYear, 2000);
    EXPECT_EQ(s.ToMilliseconds(), 0);
    EXPECT_EQ(FormatElapsed(s, false), QStringLiteral("00:00:00"));
}

TEST(DateTimeStamp, PacksLocalTime)
{
    FakeClock clock({2024, 5, 17, 10, 20, 30, 456});
    uint32_t date = 0;
    uint32_t time = 0;
    ASSERT_EQ(GetPackedLocalTime(&date, &time), 0);
    EXPECT_EQ(date, 132646161u);  // 2024 * 65536 + 5 * 256 + 17
    EXPECT_EQ(time, 152494536u);  // 37230 * 4096 + 456
    DateTimeStamp s;
    ASSERT_EQ(s.SetNow(), 0);
    EXPECT_EQ(s.date, date);
    EXPECT_EQ(s.time, time);
}

TEST(DateTimeStamp, ClockFailureLeavesOutputsUntouched)
{
    FakeClock clock({2024, 5, 17, 10, 20, 30, 456}, false);
    uint32_t date = 11;
    uint32_t time = 22;
    EXPECT_EQ(GetPackedLocalTime(&date, &time), -1);
    EXPECT_EQ(date, 11u);
    EXPECT_EQ(time, 22u);
    EXPECT_EQ(GetPackedLocalTime(nullptr, &time), -1);
}

TEST(DateTimeStamp, SystemClockAgreesWithQt)
{
    // The stamp is taken between two Qt readings, so it must lie within them and needs no
    // tolerance.
    const QDateTime before = QDateTime::currentDateTime();
    DateTimeStamp s;
    ASSERT_EQ(s.SetNow(), 0);
    const QDateTime after = QDateTime::currentDateTime();
    auto ms = [](const QDateTime& t) {
        return QtMs(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                    t.time().second(), t.time().msec());
    };
    EXPECT_GE(s.ToMilliseconds(), ms(before));
    EXPECT_LE(s.ToMilliseconds(), ms(after));
}

TEST(DateTimeStamp, AgreesWithQDateOverRandomDates)
{
    // The fixed seed gives the same dates in every run, so a failure can be repeated.
    QRandomGenerator rng(2000);
    const QDate first(2000, 1, 1);
    const int span = static_cast<int>(first.daysTo(QDate(6000, 12, 31)));
    for (int i = 0; i < 2000; ++i) {
        // bounded() excludes its upper limit; the + 1 lets 6000-12-31 be drawn too.
        const QDate d = first.addDays(rng.bounded(span + 1));
        const int msOfDay = static_cast<int>(rng.bounded(static_cast<quint32>(kDayMs)));
        const QTime t = QTime::fromMSecsSinceStartOfDay(msOfDay);
        const int64_t expected = QtMs(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
        const DateTimeStamp s = Stamp(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
        ASSERT_EQ(s.ToMilliseconds(), expected) << d.toString(Qt::ISODate).toStdString();

        DateTimeStamp back;
        back.FromMilliseconds(expected);
        ASSERT_EQ(back.date, s.date) << d.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(back.time, s.time);
    }
}

TEST(DateTimeStamp, LeapYearEdges)
{
    EXPECT_EQ(Stamp(2000, 3, 1).ToMilliseconds(), 60 * kDayMs);  // 2000 is a leap year
    struct Edge {
        int y, m, d;
    };
    const Edge edges[] = {{2000, 2, 29}, {2000, 12, 31}, {2001, 1, 1},  {2004, 2, 29}, {2100, 2, 28},
                          {2100, 3, 1},  {2400, 2, 29},  {2400, 3, 1}, {6000, 12, 31}};
    for (const Edge& e : edges) {
        SCOPED_TRACE(QDate(e.y, e.m, e.d).toString(Qt::ISODate).toStdString());
        // The last millisecond of the day: a conversion back that is one too high lands on the
        // next date.
        const DateTimeStamp s = Stamp(e.y, e.m, e.d, 23, 59, 59, 999);
        EXPECT_EQ(s.ToMilliseconds(), QtMs(e.y, e.m, e.d, 23, 59, 59, 999));
        DateTimeStamp back;
        back.FromMilliseconds(s.ToMilliseconds());
        EXPECT_EQ(back, s);
    }
    // 2100 is no leap year: its 1 March follows 28 February directly.
    EXPECT_EQ(Stamp(2100, 3, 1).ToMilliseconds() - Stamp(2100, 2, 28).ToMilliseconds(), kDayMs);
}

TEST(DateTimeStamp, OddDates)
{
    // A date before the epoch year counts only its month and day.
    EXPECT_EQ(Stamp(1999, 3, 1).ToMilliseconds(), 59 * kDayMs);
    // A month outside 1-12 counts one day less instead of the months.
    EXPECT_EQ(Stamp(2000, 13, 5).ToMilliseconds(), 3 * kDayMs);
    // Day 5 alone would count 4 days after the first; the invalid month takes off one more, giving
    // 3.
    EXPECT_EQ(Stamp(2000, 0, 5).ToMilliseconds(), 3 * kDayMs);
    // Without a date only the time of day counts.
    EXPECT_EQ(Stamp(0, 0, 0, 1, 0, 0, 5).ToMilliseconds(), 3600005);
}

TEST(DateTimeStamp, DurationsBelowOneDayGetTheEpochDate)
{
    DateTimeStamp s;
    s.FromMilliseconds(3723004);
    EXPECT_EQ(s.date, Stamp(2000, 1, 1).date);
    // 3723004 ms are 3723 whole seconds, or 01:02:03, and 4 ms left over.
    EXPECT_EQ(s.time >> 12, 3723u);
    EXPECT_EQ(s.time & 0xFFF, 4u);
}

TEST(DateTimeStamp, NegativeAndHugeCountsAreFixed)
{
    DateTimeStamp s;
    s.FromMilliseconds(-5000);  // clock set back between two stamps
    EXPECT_EQ(s.ToMilliseconds(), 0);
    EXPECT_EQ(FormatElapsed(s, false), QStringLiteral("00:00:00"));

    // The last moment a stamp made from milliseconds can reach; larger counts end here instead of
    // wrapping.
    const int64_t lastMs = QtMs(6000, 12, 31, 23, 59, 59, 999);
    s.FromMilliseconds(lastMs + kDayMs * 400);
    EXPECT_EQ(s.ToMilliseconds(), lastMs);
    s.FromMilliseconds(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(s.ToMilliseconds(), lastMs);
}

TEST(DateTimeStamp, ComparisonsOrderByDateThenTime)
{
    // The earlier date has the later time of day, so comparing the time first would reverse the
    // order.
    const DateTimeStamp a = Stamp(2024, 1, 1, 23, 0, 0);
    const DateTimeStamp b = Stamp(2024, 1, 2, 1, 0, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == Stamp(2024, 1, 1, 23, 0, 0));
    EXPECT_EQ(b.DiffMs(a), 2 * 3600000);
}

TEST(FormatElapsed, Table)
{
    struct Case {
        int64_t ms;
        const char* withMs;
        const char* withoutMs;
    };
    // Milliseconds get at least two digits, not three: 4 gives .04 and 40 gives .40. Hours run on
    // past 24 and may take three digits.
    const Case cases[] = {
        {0, "00:00:00.00", "00:00:00"},
        {4, "00:00:00.04", "00:00:00"},
        {40, "00:00:00.40", "00:00:00"},
        {999, "00:00:00.999", "00:00:00"},
        {3723004, "01:02:03.04", "01:02:03"},
        {59 * 60000 + 59999, "00:59:59.999", "00:59:59"},
        {26 * 3600000LL, "26:00:00.00", "26:00:00"},
        {100 * 3600000LL + 61001, "100:01:01.01", "100:01:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        DateTimeStamp s;
        s.FromMilliseconds(c.ms);
        EXPECT_EQ(FormatElapsed(s, true), QString::fromLatin1(c.withMs));
        EXPECT_EQ(FormatElapsed(s, false), QString::fromLatin1(c.withoutMs));
    }
}

TEST(FormatElapsed, RunningDisplayAcrossMidnightAndLeapDay)
{
    DateTimeStamp start;
    DateTimeStamp now;
    {
        FakeClock clock({2024, 2, 28, 23, 59, 58, 500});
        ASSERT_EQ(start.SetNow(), 0);
    }
    {
        FakeClock clock({2024, 3, 1, 0, 0, 1, 0});
        ASSERT_EQ(now.SetNow(), 0);
    }
    DateTimeStamp elapsed;
    elapsed.FromMilliseconds(now.ToMilliseconds() - start.ToMilliseconds());
    // From 23:59:58.500 to midnight are 1.5 s, then all of 29 February and 1 s more: 24:00:02.5,
    // with the half second cut off.
    EXPECT_EQ(FormatElapsed(elapsed, false), QStringLiteral("24:00:02"));
    // Clock set back: the display stays at zero instead of showing garbage.
    elapsed.FromMilliseconds(start.ToMilliseconds() - now.ToMilliseconds());
    EXPECT_EQ(FormatElapsed(elapsed, true), QStringLiteral("00:00:00.00"));
}

}  // namespace
