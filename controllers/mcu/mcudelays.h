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

// A station watches the board it has ended with a presence probe: a board away for a single probe
// (gap plus answer) is seen, so the two together stay well under the 0.1 s the quickest swap of a
// fixture takes (the chip id of the next board is the ended one's: only its absence tells them apart).
constexpr Delay kProbeGap{"mcu.probeGap", 20};         // between two probes of a board that answered
constexpr Delay kProbeAnswer{"mcu.probeAnswer", 40};   // how long a probe waits for the board, also to open
// Once a station's board has answered its open, a call of its burn waits for a handshake no longer
// than this: one that needs a handshake again talks to a board that left or restarted (pulled in the
// middle of its burn), and must not wait for the next board put in its place, which would take the
// images of the board that has just ended.
constexpr Delay kBoardHandshake{"mcu.boardHandshake", 20};
// A board may take this long to answer an open (the library's connect wait): where a board that answers
// can only be the ended one (after a call given up on it), a probe's open waits this long before it
// takes the board for gone.
constexpr Delay kFirstAnswer{"mcu.firstAnswer", 30000};
// A library that still holds the link this long after a call was given up keeps holding it: the
// board's failure shows then, though the station cannot see its place.
constexpr Delay kHoldGrace{"mcu.holdGrace", 1000};
// A station looking for its next board tries again after an open that found none.
constexpr Delay kStationSearchRetry{"mcu.stationSearchRetry", 250};

}  // namespace McuDelay
