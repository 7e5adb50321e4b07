#pragma once
// The fixed pauses of the serial library controller, read through its time-out table
// (TimeoutTable::familyDelays, by name) so tests can shrink them.
namespace Z9Delay {

struct Delay {
    const char* name;
    int defaultMs;
};

constexpr Delay kPassRestart{"z9.passRestart", 1500};  // a station after a pass, before waiting for the next board
constexpr Delay kFailRestart{"z9.failRestart", 1000};  // a station after a failure, before trying again

}  // namespace Z9Delay
