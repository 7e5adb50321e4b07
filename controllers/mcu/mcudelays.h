#pragma once
// The fixed pauses of the MCU controller, read through its time-out table (TimeoutTable::familyDelays,
// by name) so tests can shrink them. Every one of them ends early on a cancel.
namespace McuDelay {

struct Delay {
    const char* name;
    int defaultMs;
};

constexpr Delay kAfterChipId{"mcu.afterChipId", 300};             // after the chip id was read
constexpr Delay kBeforeReopen{"mcu.beforeReopen", 500};           // a debugger reopen, between close and open
constexpr Delay kCancelToDestroy{"mcu.cancelToDestroy", 100};     // closing: between Cancel and DestroyDevice
constexpr Delay kAfterUnprotect{"mcu.afterUnprotect", 1000};      // after lifting protection
constexpr Delay kBeforeReopenAfterUnprotect{"mcu.reopenAfterUnprotect", 500};
constexpr Delay kVerifyPerBlock{"mcu.verifyPerBlock", 1000};      // before comparing, per started block below
constexpr int kVerifyBlockBytes = 20480;

}  // namespace McuDelay
