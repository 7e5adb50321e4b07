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

void DrawUsbMoves(Plan& plan, const Pace& pace)
{
    QRandomGenerator rng(plan.seed * kSeedFactor + kSeedOffset);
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
            }
            visit.sharedSerial = twins && pace.sharedSerials && twin;
        }
    }
}

std::string UsbKinds(const Plan& plan)
{
    int slow = 0;
    int verySlow = 0;
    int twins = 0;
    for (const auto& visits : plan.visits) {
        for (const Visit& visit : visits) {
            if (visit.putBack) {
                continue;  // counted as the board taken out
            }
            slow += visit.reenumerateMs >= kSlowMs && visit.reenumerateMs < kVerySlowMs ? 1 : 0;
            verySlow += visit.reenumerateMs >= kVerySlowMs ? 1 : 0;
            twins += visit.sharedSerial ? 1 : 0;
        }
    }
    const bool timed = std::any_of(plan.visits.cbegin(), plan.visits.cend(), [](const std::vector<Visit>& visits) {
        return std::any_of(visits.cbegin(), visits.cend(), [](const Visit& v) { return v.reenumerateMs > 0; });
    });
    std::ostringstream out;
    if (timed) {
        out << ", re-enumerating in 1-4 s " << slow << ", in 4-8 s " << verySlow;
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
