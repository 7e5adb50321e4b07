/*
 * Checks platform::CurrentLocalTime against Qt's clock and against clocks injected with
 * SetLocalClock. The injected clock outlives the call that sets it, so the test that installs one
 * ends by passing an empty function.
 */
#include "platform/localtime.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(LocalTime, MatchesQtLocalTime)
{
    platform::LocalTimeFields now;
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(platform::CurrentLocalTime(now));
    const QDateTime after = QDateTime::currentDateTime();
    // The reading must fall between two Qt readings taken around it. QTime rejects second 60,
    // hence the clamp to 59.
    const QDateTime read(QDate(now.year, now.month, now.day),
                         QTime(now.hour, now.minute, std::min(now.second, 59), now.millisecond));
    ASSERT_TRUE(read.isValid());
    EXPECT_GE(read, before.addMSecs(-1000));  // a leap second reads as :59
    EXPECT_LE(read, after);
}

TEST(LocalTime, InjectedClockAndFailure)
{
    platform::SetLocalClock([](platform::LocalTimeFields& out) {
        out = {2024, 2, 29, 23, 59, 59, 999};
        return true;
    });
    platform::LocalTimeFields now;
    ASSERT_TRUE(platform::CurrentLocalTime(now));
    EXPECT_EQ(now.year, 2024);
    EXPECT_EQ(now.millisecond, 999);

    platform::SetLocalClock([](platform::LocalTimeFields& out) {
        out.year = 1;  // a failing clock's scribbles must not reach the caller
        return false;
    });
    platform::LocalTimeFields untouched;
    untouched.year = 77;
    EXPECT_FALSE(platform::CurrentLocalTime(untouched));
    EXPECT_EQ(untouched.year, 77);
    // Without this the failing clock would stay in force for later readings.
    platform::SetLocalClock({});
    EXPECT_TRUE(platform::CurrentLocalTime(now));
}

}  // namespace
