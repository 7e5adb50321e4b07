#pragma once
// A local date and time of day in two packed words, convertible to and from milliseconds since
// 1 January of the epoch year; used to show how long a batch has been running.
#include <QString>
#include <cstdint>

// Reads the local clock: date = year << 16 | month << 8 | day,
// time = (second of the day) << 12 | milliseconds. Returns 0, or -1 with both outputs untouched.
int GetPackedLocalTime(uint32_t* date, uint32_t* time);

class DateTimeStamp {
public:
    DateTimeStamp() = default;

    int SetNow();
    int64_t ToMilliseconds() const;
    // Negative counts (a clock set back between two stamps) count as 0; counts beyond the end of
    // the year 6000 give the last millisecond of 6000.
    void FromMilliseconds(int64_t ms);
    int64_t DiffMs(const DateTimeStamp& other) const;

    bool operator==(const DateTimeStamp& o) const { return date == o.date && time == o.time; }
    bool operator!=(const DateTimeStamp& o) const { return !(*this == o); }
    bool operator<(const DateTimeStamp& o) const { return date != o.date ? date < o.date : time < o.time; }
    bool operator<=(const DateTimeStamp& o) const { return !(o < *this); }
    bool operator>(const DateTimeStamp& o) const { return o < *this; }
    bool operator>=(const DateTimeStamp& o) const { return !(*this < o); }

    int64_t epochYear = 2000;
    uint32_t date = 0;  // 0: no date, the stamp holds a time of day or a duration below one day
    uint32_t time = 0;
};

// "hh:mm:ss" or "hh:mm:ss.ms", every field at least two digits; hours are not reduced modulo 24.
QString FormatElapsed(const DateTimeStamp& stamp, bool withMilliseconds);
