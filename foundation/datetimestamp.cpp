/*
 * Keeps a local date and time of day in two packed words and turns them into a count of
 * milliseconds from the start of the stamp's epochYear, and back. Differences and elapsed texts go
 * through that count, never through the packed words. Each stamp counts from its own epochYear, so
 * two stamps need the same one before their difference means anything. Clock changes such as
 * daylight saving are not corrected for.
 */
#include "foundation/datetimestamp.h"

#include "platform/localtime.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMaxDays = 106751991167;  // beyond this the milliseconds would overflow 64 bits
constexpr int64_t kLastYear = 6000;

bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t DaysInYear(int64_t year)
{
    return IsLeapYear(year) ? 366 : 365;
}

int DaysInMonth(int64_t year, int month)
{
    switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
    }
}

uint32_t PackDate(int64_t year, int month, int day)
{
    // The year sits highest, so packed dates compare in calendar order as plain numbers. 5 March
    // 2024 becomes 0x07E80305.
    return static_cast<uint32_t>(year) << 16 | static_cast<uint32_t>(month) << 8 | static_cast<uint32_t>(day);
}

uint32_t PackTime(int64_t secondOfDay, int64_t millisecond)
{
    // Twelve bits hold the milliseconds, and the second of the day, at most 86399, needs 17 more,
    // so the word has room to spare.
    return static_cast<uint32_t>(secondOfDay) << 12 | static_cast<uint32_t>(millisecond & 0xFFF);
}

int64_t TimeOfDayMs(uint32_t time)
{
    return static_cast<int64_t>(time >> 12) * 1000 + (time & 0xFFF);
}

}  // namespace

int GetPackedLocalTime(uint32_t* date, uint32_t* time)
{
    platform::LocalTimeFields now;
    if (date == nullptr || time == nullptr || !platform::CurrentLocalTime(now)) {
        return -1;
    }
    *date = PackDate(now.year, now.month, now.day);
    *time = PackTime(now.hour * 3600 + now.minute * 60 + now.second, now.millisecond);
    return 0;
}

int DateTimeStamp::SetNow()
{
    return GetPackedLocalTime(&date, &time);
}

int64_t DateTimeStamp::ToMilliseconds() const
{
    const int64_t timeOfDay = TimeOfDayMs(time);
    // Without a date there are no days to count, and the epoch year plays no part.
    if (date == 0) {
        return timeOfDay;
    }
    const int64_t year = date >> 16;
    const int month = static_cast<int>((date >> 8) & 0xFF);
    const int day = static_cast<int>(date & 0xFF);

    // The first of a month adds no day. For 2 March 2000 with epoch 2000 the sum is 1 + 31 + 29 =
    // 61 days.
    int64_t days = day - 1;
    for (int64_t y = epochYear; y < year; ++y) {
        days += DaysInYear(y);
    }
    if (month >= 1 && month <= 12) {
        for (int m = 1; m < month; ++m) {
            days += DaysInMonth(year, m);
        }
    } else {
        days -= 1;
    }
    if (days > kMaxDays) {
        return 0;
    }
    return days * kMsPerDay + timeOfDay;
}

void DateTimeStamp::FromMilliseconds(int64_t ms)
{
    if (ms < 0) {
        ms = 0;
    }
    const int64_t days = ms / kMsPerDay;

    int64_t year = epochYear;
    int64_t dayOfYear = days;
    // The year limit also bounds the loop: a huge count stops just after the year 6000 instead of
    // stepping through millions of years.
    while (year <= kLastYear && dayOfYear >= DaysInYear(year)) {
        dayOfYear -= DaysInYear(year);
        ++year;
    }
    if (year > kLastYear) {
        date = PackDate(kLastYear, 12, 31);
        time = PackTime(86399, 999);
        return;
    }
    int month = 1;
    // dayOfYear is below the length of the year here, so the month cannot pass 12. Day 60 of 2000
    // leaves 29 after January and 0 after February, which is 1 March.
    while (dayOfYear >= DaysInMonth(year, month)) {
        dayOfYear -= DaysInMonth(year, month);
        ++month;
    }
    date = PackDate(year, month, static_cast<int>(dayOfYear) + 1);
    // Takes the whole days off the total seconds: 90061001 ms is 1 day, 90061 - 86400 = 3661
    // seconds and 1 ms.
    time = PackTime(ms / 1000 - days * 86400, ms % 1000);
}

int64_t DateTimeStamp::DiffMs(const DateTimeStamp& other) const
{
    return ToMilliseconds() - other.ToMilliseconds();
}

QString FormatElapsed(const DateTimeStamp& stamp, bool withMilliseconds)
{
    int64_t ms = stamp.ToMilliseconds();
    if (ms < 0) {
        ms = 0;
    }
    const int64_t hours = ms / 3600000;
    const int64_t minutes = ms / 60000 - hours * 60;
    // For 3723000 ms there are 62 whole minutes, so hours are 1, minutes 62 - 60 = 2 and seconds
    // 3723 - 3720 = 3: "01:02:03".
    const int64_t seconds = ms / 1000 - (ms / 60000) * 60;
    const QChar zero = QLatin1Char('0');
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(hours, 2, 10, zero)
                             .arg(minutes, 2, 10, zero)
                             .arg(seconds, 2, 10, zero);
    if (!withMilliseconds) {
        return text;
    }
    return text + QLatin1Char('.') + QStringLiteral("%1").arg(ms % 1000, 2, 10, zero);
}
