#pragma once
// The fixed pauses of the network boot controller, read through its time-out table
// (TimeoutTable::familyDelays, by name) so tests can shrink them.
namespace UlvoDelay {

struct Delay {
    const char* name;
    int defaultMs;
};

constexpr Delay kLineGap{"ulvo.lineGap", 100};        // after each line sent to the U-Boot console
constexpr Delay kRefreshGap{"ulvo.refreshGap", 100};  // after U-Boot was refreshed, before the environment again
constexpr Delay kEraseGap{"ulvo.eraseGap", 1000};     // after each "mtd erase" line

}  // namespace UlvoDelay
