// The USB DFU line (chip types 36 and 20): the real multi-station window, opened from the USB DFU
// window, drives 2-4 stations with the family's real controller against simulated boards, which the
// row plugs in, leaves in place and swaps as an operator does. Each row checks, from every board's own
// journal and flash, the tiles, the window's figures and the burn records, that each plug-in is burnt
// exactly once by the station at its place, counted once and recorded once there with the package, and
// that a station whose board has gone shows that it waits.
#include "dfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using usbrows::Board;
using usbrows::Hold;
using usbrows::kEmpty;
using usbrows::kGood;
using usbrows::PlugInto;
using usbrows::Pulled;
using usbrows::PutBack;
using usbrows::Rearmed;
using usbrows::Reconnect;
using usbrows::ReconnectSwapping;
using usbrows::Results;
using usbrows::Row;
using usbrows::Stays;
using usbrows::SwapIn;
using usbrows::Unmarked;

// ---- The rows ---------------------------------------------------------------------------------------------

const Board kRefuses{"status@frame#2=errTARGET", false};  // the board refuses the first image's frame
const Board kStuck{"stuck@dnbusy", false};                // never leaves dfuDNBUSY: the status wait runs out
const Board kPulled{"unplug@block#3", false};             // pulled out while an image goes to it
const Board kGone{"noreturn@loader", false};              // reboots into its loader and never comes back

constexpr int kGoneAfterMs = 800;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 2500;
constexpr int kHoldMs = 1500;
constexpr int kBoundMs = 60000;

std::vector<Row> Rows()
{
    std::vector<Row> rows{
        Row{"Chip36BoardsStayAndAreSwapped", 36, {kGood, kGood, kGood},
            {Results(), Stays(0, 1), Stays(0, 2), SwapIn(1, kQuickSwapMs), SwapIn(2, kSlowSwapMs), Results(),
             Stays(1, 0), Hold()}},
        Row{"Chip36RefusedAndTimedOutBoards", 36, {kRefuses, kStuck},
            {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kSlowSwapMs), Results(), Hold()}},
        Row{"Chip36PulledAndVanishedBoards", 36, {kPulled, kGone},
            {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}},
        Row{"Chip36FourStations", 36, {kGood, kGood, kGood, kRefuses},
            {Results(), SwapIn(3, kQuickSwapMs), SwapIn(0, kQuickSwapMs), Results(), Stays(1, 0), Hold()}},
        Row{"Chip20BoardsStayAndAreSwapped", 20, {kGood, kGood},
            {Results(), Stays(1, 0), SwapIn(1, kSlowSwapMs), Results(), Hold()}},
        Row{"Chip20FailedBoardsAndGoodOnes", 20, {kRefuses, kPulled},
            {Results(), SwapIn(0, kSlowSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}},
    };
    // Every place empty, then one board at a time, none at the place of the station that looks first:
    // each is burnt by its own place's station, recorded there and shown on its tile.
    const std::vector<Board> empty{kEmpty, kEmpty, kEmpty, kEmpty};
    const std::vector<usbrows::Step> oneAtATime{PlugInto(2), Results(), PlugInto(0), Results(), PlugInto(3), Results(),
                                                PlugInto(1, kRefuses), Results(), Hold()};
    rows.push_back(Row{"Chip36BoardsComeOneAtATime", 36, empty, oneAtATime});
    rows.push_back(Row{"Chip20BoardsComeOneAtATime", 20, empty, oneAtATime});
    // One station keeps its passed board while the other burns three; then that board leaves and its
    // place stays empty a while: no station is ever counted as never started.
    const std::vector<usbrows::Step> held{Results(), Stays(0, 1), Stays(0, 1), Stays(0, 1), SwapIn(0, kSlowSwapMs),
                                          Results(), Hold(), Unmarked()};
    rows.push_back(Row{"Chip36AHeldBoardMakesNoFailures", 36, {kGood, kGood}, held});
    rows.push_back(Row{"Chip20AHeldBoardMakesNoFailures", 20, {kGood, kGood}, held});
    // "Disconnect all" then "Connect all" with ended boards (a pass, a failure) in place: each station
    // holds its board again instead of burning it, and burns the next one once it has left. A board
    // swapped while the stations are stopped is a new board and is burnt.
    const std::vector<usbrows::Step> reconnected{Results(), Reconnect(), Hold(), SwapIn(0, kQuickSwapMs),
                                                 SwapIn(1, kSlowSwapMs), Results(), ReconnectSwapping(0, kQuickSwapMs),
                                                 Results(), Hold()};
    rows.push_back(Row{"Chip36EndedBoardsStayHeldThroughDisconnectAll", 36, {kGood, kRefuses}, reconnected});
    rows.push_back(Row{"Chip20EndedBoardsStayHeldThroughDisconnectAll", 20, {kGood, kRefuses}, reconnected});
    return rows;
}

// ---- The fixture ------------------------------------------------------------------------------------------

class DfuLine : public dfuline::DfuRowLine {
protected:
    explicit DfuLine(int goneAfterMs = kGoneAfterMs)
        : DfuRowLine({goneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs})
    {
    }
};

TEST_P(DfuLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

// ---- Boards put back ----------------------------------------------------------------------------------
// The same boards (same serial) taken out and put back, with the line's real re-enumeration time, so a
// board put back after 1 s comes back while the station could still take it for a re-enumeration.

const Board kPulledAsItsLoaderStarts{"unplug@loader", false};  // taken out while its loader re-enumerates
const Board kPulledInItsLoader{"unplug@block#1", false};       // taken out as its loader image goes

constexpr int kRealGoneAfterMs = 3000;

std::vector<Row> PutBackRows()
{
    std::vector<Row> rows;
    for (const int chip : {36, 20}) {
        const bool is36 = chip == 36;
        // Back after 1 s in its ROM, not running the loader it took: burnt from the start. Then taken
        // out again and back after 5 s, after 10 s once it has passed: burnt each time.
        rows.push_back(Row{is36 ? "Chip36PutBackAfterItsLoaderStarted" : "Chip20PutBackAfterItsLoaderStarted", chip,
                           {kPulledAsItsLoaderStarts, kGood},
                           {Pulled(0), PutBack(0, 1000), Results(), Hold(), PutBack(0, 5000), Results(),
                            PutBack(0, 10000), Results(), Hold()}});
        // Its burn failed as it was taken out; back after 5 s (longer than a re-enumeration), it is a
        // board like any other.
        rows.push_back(Row{is36 ? "Chip36PutBackAfterItsLoaderWasCut" : "Chip20PutBackAfterItsLoaderWasCut", chip,
                           {kPulledInItsLoader, kGood},
                           {Pulled(0), Results(), PutBack(0, 5000), Results(), Stays(0, 1), Hold()}});
    }
    // A passed board in place keeps its tile when the window puts its station back to Waiting, as the
    // batch does for a station it marked "never started" a moment before the station took its board.
    rows.push_back(Row{"Chip20PassedTileKeepsItsWordWhenTheWindowRearmsIt", 20, {kGood, kGood},
                       {Results(), Rearmed(0), Stays(0, 1), Rearmed(0), Hold()}});
    return rows;
}

class DfuPutBackLine : public DfuLine {
protected:
    DfuPutBackLine() : DfuLine(kRealGoneAfterMs) {}
};

TEST_P(DfuPutBackLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuPutBackLine, ::testing::ValuesIn(PutBackRows()), usbrows::RowName);

}  // namespace
