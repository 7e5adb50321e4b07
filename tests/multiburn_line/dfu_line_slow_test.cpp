// The USB DFU line with boards that take long to enumerate again (a slow hub): each passes once, sent
// away to start its loader and again by its last frame, and is then held while it stays in place. A
// board put back, or a fresh twin put in its place, shows its ROM rather than the loader the ended board
// ran, and is burnt at once from the start. A board slower than the bound fails once, and is held when it
// comes back running its loader, however long after the bound it comes.
#include "dfu_line_rows.h"

#include "controllers/dfu/dfudelays.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using usbrows::Board;
using usbrows::Hold;
using usbrows::Pulled;
using usbrows::PutBack;
using usbrows::Results;
using usbrows::Row;
using usbrows::SwapIn;

// The product's own times: a board away 4 s or 8 s after each reboot.
const Board kAway4s{"", true, "", true, nullptr, 4000};
const Board kAway8s{"", true, "", true, nullptr, 8000};
constexpr int kRealGoneAfterMs = DfuDelay::kBoardGoneAfter.defaultMs;
constexpr int kRealSlowMs = DfuDelay::kSlowReenumeration.defaultMs;

// Shrunk times: away longer than a board counts as gone when it left by itself, shorter than the bound
// of a board the station sent away.
constexpr int kGoneAfterMs = 800;
constexpr int kSlowMs = 3000;
const Board kSlow{"", true, "", true, "SLOWTWIN", 1500};
const Board kSlowPulledAsItsLoaderStarts{"unplug@loader", false, "", true, nullptr, 1500};
// Away longer than the slow bound, shorter than that bound and the time after which the board that
// failed for it counts as gone (a line whose boards count as gone later, so both margins hold under load).
constexpr int kPastTheBoundGoneAfterMs = 2000;
const Board kSlowerThanTheBound{"", false, "", true, "SLOWTWIN", 4000};
// Back in its loader long after the bound and the time after which an absent board counts as gone (a
// 20 s board against the product's 10 s), on a line whose boards count as gone soon: the station must
// still know it for the board that failed. Watched past its return.
const Board kLongPastTheBound{"", false, "", true, "SLOWTWIN", 5000};
constexpr int kLongPastTheBoundHoldMs = 4500;

constexpr int kQuickSwapMs = 300;

class DfuSlowLine : public dfuline::DfuRowLine {
protected:
    DfuSlowLine() : DfuRowLine(TimingOf(GetParam())) {}

    static usbrows::Timing TimingOf(const Row& row)
    {
        const QByteArray name(row.name);
        if (name.contains("Real")) {
            return usbrows::Timing{kRealGoneAfterMs, kQuickSwapMs, 10000, 90000, kRealSlowMs};
        }
        if (name.contains("LongPastTheBound")) {
            return usbrows::Timing{kGoneAfterMs, kQuickSwapMs, kLongPastTheBoundHoldMs, 60000, kSlowMs};
        }
        const int goneAfterMs = name.contains("PastTheBound") ? kPastTheBoundGoneAfterMs : kGoneAfterMs;
        return usbrows::Timing{goneAfterMs, kQuickSwapMs, 2500, 60000, kSlowMs};
    }
};

std::vector<Row> Rows()
{
    std::vector<Row> rows{
        // Passed once each, then held: the 8 s board is back from its last frame within the hold.
        Row{"Chip36RealSlowBoardsPassOnceAndAreHeld", 36, {kAway4s, kAway8s}, {Results(), Hold()}},
    };
    for (const int chip : {36, 20}) {
        const bool is36 = chip == 36;
        // Held once back from its last frame; put back 0.3 s after it was taken out (quicker than it
        // counts as gone), it shows its ROM and is burnt again; a fresh twin swapped in for the other is
        // burnt at once.
        rows.push_back(Row{is36 ? "Chip36SlowBoardsPutBackOrTwinsAreBurntAtOnce" : "Chip20SlowBoardsPutBackOrTwinsAreBurntAtOnce",
                           chip, {kSlow, kSlow},
                           {Results(), Hold(), PutBack(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs, kSlow), Results(),
                            Hold()}});
    }
    // Taken out while it re-enumerates to start its loader and put back 1 s later: it comes back in its
    // ROM, not the loader, and is burnt again from the start. The first boards have come back from their
    // loaders before, so the line knows its loader's release from its ROM's (until then it cannot tell).
    rows.push_back(Row{"Chip36SlowBoardPutBackWhileItsLoaderStarts", 36, {kSlow, kSlow},
                       {Results(), Hold(), SwapIn(0, kQuickSwapMs, kSlowPulledAsItsLoaderStarts), Pulled(0),
                        PutBack(0, 1000), Results(), Hold()}});
    // Slower than the bound as its loader starts, beside boards that come back in time: it fails once and
    // comes back running that loader, the board that failed, held (not sent the loader again); a fresh
    // twin swapped in for it shows its ROM and is burnt at once.
    rows.push_back(Row{"Chip36BoardBackPastTheBoundInItsLoaderIsHeld", 36,
                       {Board{"", true, "", true, "SLOWTWIN", 1000}, kSlow, kSlowerThanTheBound},
                       {Results(), Hold(), SwapIn(2, kQuickSwapMs, kSlow), Results(), Hold()}});
    // Alone on its line, and back in its loader long past the bound: one loader, one failure, held for
    // as long as it stays; a fresh twin swapped in for it shows its ROM and is burnt at once.
    rows.push_back(Row{"Chip36BoardBackLongPastTheBoundInItsLoaderIsHeld", 36, {kLongPastTheBound},
                       {Results(), Hold(), SwapIn(0, kQuickSwapMs, kSlow), Results(), Hold()}});
    return rows;
}

TEST_P(DfuSlowLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuSlowLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
