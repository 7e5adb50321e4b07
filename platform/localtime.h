#pragma once
// The local wall-clock time with milliseconds, read once from the system clock.
#include <functional>

namespace platform {

struct LocalTimeFields {
    int year = 0;
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0-60 (a leap second may show as 60)
    int millisecond = 0;
};

// Fills `out` and returns true; returns false (leaving `out` untouched) when the clock or the
// conversion to local time fails.
bool CurrentLocalTime(LocalTimeFields& out);

// Tests replace the clock; an empty function restores the system clock.
using LocalClock = std::function<bool(LocalTimeFields&)>;
void SetLocalClock(LocalClock clock);

}  // namespace platform
