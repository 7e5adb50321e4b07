#pragma once
// The fixed pauses and bounds of the serial library controller, read through its time-out table
// (TimeoutTable::familyDelays, by name) so tests can shrink them.
namespace Z9Delay {

struct Delay {
    const char* name;
    int defaultMs;
};

// A station watches the board it has ended with a presence probe: a board away for a single probe
// (gap plus handshake) is seen, so the two together stay well under the 0.1 s the quickest swap of a
// fixture takes. A board that failed before its flash was written reads as a fresh one: only its
// absence tells the next board from it.
constexpr Delay kProbeGap{"z9.probeGap", 20};              // between two probes of a board that answered
constexpr Delay kProbeHandshake{"z9.probeHandshake", 40};  // how long a probe waits for the board's answer
// A board may take this long to answer a link opened afresh (the library's connect wait): where a board
// that answers can only be the ended one, or is told apart from it by what its burn wrote, a probe on
// a fresh link waits this long before it takes the board for gone.
constexpr Delay kFirstAnswer{"z9.firstAnswer", 30000};
// A library that still holds the port this long after a call was given up keeps holding it: the
// board's failure shows then, though the station cannot see its place.
constexpr Delay kHoldGrace{"z9.holdGrace", 1000};
// A station looking for its next board on a port the library cannot open tries again after this.
constexpr Delay kSearchRetry{"z9.searchRetry", 250};
// A station's burn waits for its board without limit only until the board has answered (its loader).
// From then on a call waits for a handshake no longer than this: the board of the burn has answered
// already, and one that needs a handshake again has left or restarted (a board pulled in the middle of
// its burn), so the burn must not wait for the next board put in its place, which it would then take
// for the board that has just ended.
constexpr Delay kBoardHandshake{"z9.boardHandshake", 20};

}  // namespace Z9Delay
