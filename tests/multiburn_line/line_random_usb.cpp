#include "line_random_usb.h"

#include "line_random.h"

#include <QRandomGenerator>

#include <algorithm>
#include <sstream>

namespace linerandom {
namespace {

// The moves' own generator: seeded from the plan's seed, apart from the plan's and the other moves'.
constexpr quint32 kSeedFactor = 2246822519u;
constexpr quint32 kSeedOffset = 0x05B2u;
// A slow board is one away at least this long; a very slow one at least the second.
constexpr int kSlowMs = 1000;
constexpr int kVerySlowMs = 4000;
// Boards past the bound: their own generator (the other draws stay as they were), this many in a
// hundred of the boards that may be drawn so, away at least this much longer than the bound, so the
// station has seen them gone for a while before they come back.
constexpr quint32 kPastTheBoundSeedOffset = 0x2B0Fu;
constexpr int kPastTheBoundPercent = 3;
constexpr int kPastTheBoundMarginMs = 2000;

// Most boards are back in a moment (50 ms to 1 s), some take 1-4 s, a few 4-8 s.
int RandomReenumeration(QRandomGenerator& rng)
{
    const int pick = rng.bounded(100);
    return pick < 70 ? rng.bounded(50, kSlowMs) : pick < 92 ? rng.bounded(kSlowMs, kVerySlowMs)
                                                            : rng.bounded(kVerySlowMs, kSlowestReenumerationMs + 1);
}

}  // namespace

QString SharedSerial()
{
    return QStringLiteral("ROMTWIN0001");
}

QString SerialOf(const Visit& visit)
{
    return visit.sharedSerial ? SharedSerial() : QString();
}

int ReenumerateMs(const Visit& visit, int usualMs)
{
    return visit.reenumerateMs > 0 ? visit.reenumerateMs : usualMs + visit.answerMs;
}

bool PastTheBound(const Pace& pace, const Visit& visit)
{
    return pace.slowBoundMs > 0 && visit.reenumerateMs > pace.slowBoundMs;
}

void DrawUsbMoves(Plan& plan, const Pace& pace)
{
    QRandomGenerator rng(plan.seed * kSeedFactor + kSeedOffset);
    QRandomGenerator pastTheBound(plan.seed * kSeedFactor + kPastTheBoundSeedOffset);
    const bool timed = rng.bounded(3) != 0;
    const bool twins = rng.bounded(2) == 0;
    for (std::vector<Visit>& visits : plan.visits) {
        for (size_t v = 0; v < visits.size(); ++v) {
            Visit& visit = visits[v];
            // Every visit draws all, whether the plan plays it or not, so each move's draws stay as they
            // are when the family plays only the other.
            const int reenumerateMs = RandomReenumeration(rng);
            const bool waitsToComeBack = rng.bounded(2) == 0;
            const int afterBackMs = rng.bounded(500, 3001);
            const bool twin = v == 0 || rng.bounded(10) < 7;
            const bool beyond = pastTheBound.bounded(100) < kPastTheBoundPercent;
            const double beyondAt = pastTheBound.generateDouble();  // where between the bound's margin and 25 s
            if (visit.putBack && v > 0) {
                visit.reenumerateMs = visits[v - 1].reenumerateMs;
                visit.sharedSerial = visits[v - 1].sharedSerial;
                continue;
            }
            if (timed && pace.reenumerationTimes) {
                visit.reenumerateMs = reenumerateMs;
                // A slow good board stays, now and then, until it is back from its last frame: held.
                if (visit.board == Board::Good && reenumerateMs >= kSlowMs && waitsToComeBack) {
                    visit.stayMs = std::max(visit.stayMs, reenumerateMs + afterBackMs);
                }
                // A board past the bound fails as its loader starts and stays until it is back in that
                // loader (its failure comes at the bound), and a while longer. Not one that bounces or
                // is put back, which would be burnt again from the start and fail again.
                const bool putBackNext = v + 1 < visits.size() && visits[v + 1].putBack;
                const int fromMs = pace.slowBoundMs + kPastTheBoundMarginMs;
                const int pastMs = fromMs + static_cast<int>(beyondAt * (kSlowestPastTheBoundMs - fromMs));
                if (beyond && pace.slowBoundMs > 0 && fromMs <= kSlowestPastTheBoundMs && visit.board == Board::Good
                    && visit.bounceMs == 0 && !putBackNext) {
                    visit.reenumerateMs = pastMs;
                    visit.stayMs = std::max(visit.stayMs, pastMs - pace.slowBoundMs + afterBackMs);
                }
            }
            visit.sharedSerial = twins && pace.sharedSerials && twin;
        }
    }
}

std::string UsbKinds(const Plan& plan)
{
    int slow = 0;
    int verySlow = 0;
    int past = 0;
    int twins = 0;
    for (const auto& visits : plan.visits) {
        for (const Visit& visit : visits) {
            if (visit.putBack) {
                continue;  // counted as the board taken out
            }
            slow += visit.reenumerateMs >= kSlowMs && visit.reenumerateMs < kVerySlowMs ? 1 : 0;
            verySlow += visit.reenumerateMs >= kVerySlowMs && visit.reenumerateMs <= kSlowestReenumerationMs ? 1 : 0;
            past += visit.reenumerateMs > kSlowestReenumerationMs ? 1 : 0;
            twins += visit.sharedSerial ? 1 : 0;
        }
    }
    const bool timed = std::any_of(plan.visits.cbegin(), plan.visits.cend(), [](const std::vector<Visit>& visits) {
        return std::any_of(visits.cbegin(), visits.cend(), [](const Visit& v) { return v.reenumerateMs > 0; });
    });
    std::ostringstream out;
    if (timed) {
        out << ", re-enumerating in 1-4 s " << slow << ", in 4-8 s " << verySlow;
        if (past > 0) {
            out << ", past the bound " << past;
        }
    }
    if (twins > 0) {
        out << ", sharing a serial " << twins;
    }
    return out.str();
}

std::string UsbVisit(const Visit& visit)
{
    std::ostringstream out;
    if (visit.reenumerateMs > 0) {
        out << " reenumerate " << visit.reenumerateMs;
    }
    if (visit.sharedSerial) {
        out << " twin";
    }
    return out.str();
}

int StillMs(const Plan& plan, int stillMs)
{
    int most = stillMs;
    for (const auto& visits : plan.visits) {
        if (!visits.empty()) {
            most = std::max(most, visits.back().reenumerateMs + stillMs);
        }
    }
    return most;
}

int GapMs(const Pace& pace, const Visit& visit, const Visit& next, const std::function<bool()>& toldFromTwin)
{
    const bool twins = visit.sharedSerial && next.sharedSerial && !next.putBack;
    return twins && visit.gapMs < pace.seenAwayMs && !toldFromTwin() ? pace.seenAwayMs : visit.gapMs;
}

int BeginBoundMs(const Pace& pace, const Visit& visit)
{
    return visit.sharedSerial && pace.twinBeginBoundMs > 0 ? std::min(pace.twinBeginBoundMs, pace.beginBoundMs)
                                                            : pace.beginBoundMs;
}

}  // namespace linerandom
