#pragma once
// The USB boards' own moves in the random line (line_random.h): each board's time away when it
// re-enumerates (most a moment, some 1-4 s, a few 4-8 s: a slow hub), and boards that share one USB
// serial with boards at other places, as fresh boards in their ROM do. They are drawn from the plan's
// seed by a generator of their own, so the rest of every plan stays as it was; a family's line plays
// them where its pace says it can (Pace::reenumerationTimes, Pace::sharedSerials).
//
// What they add to the oracle: a slow board that stays passes once and is held after its pass, so the
// line stands still at the end until the slowest board in place has come back from its last frame and
// a while longer; a twin's burn begins within the family's bound for twins (Pace::twinBeginBoundMs),
// never waiting for its twins' burns at other places. Where the family gives its bound for a board its
// station sent away (Pace::slowBoundMs), now and then a board takes longer, up to 25 s: it fails once
// and stays until it is back in the loader it was sent, and a while longer, never taken again.
#include <QString>

#include <functional>
#include <string>

namespace linerandom {

struct Pace;
struct Plan;
struct Visit;

// The longest time a board drawn here is away when it re-enumerates, within its family's bound.
constexpr int kSlowestReenumerationMs = 8000;
// The longest time a board drawn past its family's bound is away.
constexpr int kSlowestPastTheBoundMs = 25000;

// The serial the plan's twins carry.
QString SharedSerial();
// The serial a visit's board carries: its twins', or (empty) one of its own.
QString SerialOf(const Visit& visit);
// How long a visit's board is away when it re-enumerates: its own drawn time, else the family's usual
// time and its answer delay.
int ReenumerateMs(const Visit& visit, int usualMs);
// The visit's board is away longer than its family's bound: it fails.
bool PastTheBound(const Pace& pace, const Visit& visit);

// Draws the moves the pace lets the family play into `plan` (already made from its seed): in two plans
// in three every board re-enumerates in its own time (a slow one that passes stays, in half the cases,
// until it has come back); in half the plans every place's first board and most boards after share one
// serial. A board put back is the board taken out before: it keeps its time and its serial.
void DrawUsbMoves(Plan& plan, const Pace& pace);

// What a failure's printed plan says of them: ", re-enumerating in 1-4 s N, in 4-8 s M, past the
// bound P, sharing a serial K" (empty when the plan has none), and per visit " reenumerate MS twin".
std::string UsbKinds(const Plan& plan);
std::string UsbVisit(const Visit& visit);

// How long the line stands still after the last results: a board taken again after its last frame's
// re-enumeration would be so by then.
int StillMs(const Plan& plan, int stillMs);

// How long the place stays empty after `visit`'s board before `next` goes in: a fresh twin is not put
// in before the station can see its place empty when the board before is a twin it cannot tell from
// it (`toldFromTwin`, asked only then), as that board put back so soon may be held.
int GapMs(const Pace& pace, const Visit& visit, const Visit& next, const std::function<bool()>& toldFromTwin);

// The bound within which the visit's board, once in place, begins its burn.
int BeginBoundMs(const Pace& pace, const Visit& visit);

}  // namespace linerandom
