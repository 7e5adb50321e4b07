// The COM-then-DFU line (chip type 41, and 42 where a row says so): the real multi-station window,
// opened from the COM-then-DFU window, drives its stations with the family's real two-stage
// controller. Each board place is a board
// simulator on the station's port (the serial side, which takes the loader and the switch to USB DFU)
// and a simulated USB DFU board at the station's USB location, which appears once the serial side has
// switched (the USB side, which takes the images). A row plugs boards in, leaves them in place and
// swaps them (both sides at once, as an operator does), with and without "Reopen com everytime", and
// checks from both sides' journals and the USB flash, the window's figures and the burn records that
// each plug-in is burnt exactly once, counted once and recorded once.
#include "comdfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using comdfuline::kChip;
using usbrows::Board;
using usbrows::FailsAsItsFaultStrikes;
using usbrows::Hold;
using usbrows::kGood;
using usbrows::Pulled;
using usbrows::Rearmed;
using usbrows::Results;
using usbrows::Row;
using usbrows::Stays;
using usbrows::SwapIn;
using usbrows::SwappedAsItsUsbSideShows;
using usbrows::Unmarked;

// ---- The rows ---------------------------------------------------------------------------------------------

const Board kRefuses{"status@frame#1=errTARGET", false};  // the USB side refuses the first image's frame
const Board kStuck{"stuck@dnbusy", false};                // never leaves dfuDNBUSY: the status wait runs out
const Board kPulled{"unplug@block#2", false};             // the whole board is pulled out during an image
const Board kSwitchRefused{"", false, "refuse@dfu"};      // the serial side refuses the switch to USB DFU
const Board kSerialSilent{"", false, "silent@blk2"};      // the serial side falls silent during the loader
const Board kLoaderRefused{"", false, "refuse@end#1"};    // the serial side refuses its loader's end (A5 01)
// The serial side refuses every handshake: the board is sent nothing.
const Board kHandshakeRefused = [] {
    Board board{"", false, "refuse@hs"};
    board.handshakeRefused = true;
    return board;
}();
// Pulled out (both sides) as the station opens its USB side again while it connects, just after it found
// it, and at the first DFU frame.
const Board kPulledAsItsUsbSideIsTaken{"unplug@open#3", false, "", false};
const Board kPulledAtTheFirstFrame{"unplug@frame#1", false, "", false};
// A board that refuses every handshake fails within the line's refusal limit (3 s; the product's is the
// command line's connect time-out), counted from its first refusal.
constexpr int kRefusedHandshakeFailsWithinMs = 3000 + 20000;
// Its first image block keeps its USB side busy a while: a board pulled out just after its USB side
// showed is pulled in the middle of its burn, however quickly its images would go.
const Board kSlowToTakeItsFirstBlock{"busy@block#1=1000", false};

constexpr int kGoneAfterMs = 1500;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 3000;
constexpr int kHoldMs = 2000;
constexpr int kBoundMs = 90000;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const bool reopen : {false, true}) {
        rows.push_back(Row{reopen ? "BoardsStayAndAreSwappedReopening" : "BoardsStayAndAreSwapped", kChip, {kGood, kGood},
                           {Results(), Stays(0, 1), SwapIn(1, kSlowSwapMs), Results(), Stays(1, 0), Hold()}, reopen});
        rows.push_back(Row{reopen ? "RefusedAndTimedOutBoardsReopening" : "RefusedAndTimedOutBoards", kChip,
                           {kRefuses, kStuck},
                           {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kSlowSwapMs), Results(), Hold()}, reopen});
    }
    rows.push_back(Row{"PulledBoard", kChip, {kPulled, kGood},
                       {Pulled(0), Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}});
    // A board that leaves ends its run at once, whatever its stage; the fresh board put in 0.3 s later
    // is burnt.
    for (const bool reopen : {false, true}) {
        rows.push_back(Row{reopen ? "PulledAsItsUsbSideIsTakenReopening" : "PulledAsItsUsbSideIsTaken", kChip,
                           {kPulledAsItsUsbSideIsTaken, kGood},
                           {Pulled(0), SwapIn(0, kQuickSwapMs), Results(), Hold()}, reopen});
    }
    // A passed board in place keeps its tile when the window puts its station back to Waiting.
    rows.push_back(Row{"PassedTileKeepsItsWordWhenTheWindowRearmsIt", kChip, {kGood, kGood},
                       {Results(), Rearmed(0), Stays(0, 1), Rearmed(0), Hold()}});
    rows.push_back(Row{"PulledAtTheFirstDfuFrame", kChip, {kPulledAtTheFirstFrame, kGood},
                       {Pulled(0), SwapIn(0, kQuickSwapMs), Results(), Hold()}});
    // Pulled out (both sides) 0.2 s after its USB side came on the bus, which may be before the DFU stage
    // has looked for it, and a fresh board put in 0.3 s later: the pulled board fails and the fresh one
    // is burnt.
    struct ChipAndPort {
        const char* name;
        int chip;
        bool reopen;
    };
    for (const ChipAndPort& c : {ChipAndPort{"PulledAsItsUsbSideShows41", 41, false},
                                 ChipAndPort{"PulledAsItsUsbSideShows41Reopening", 41, true},
                                 ChipAndPort{"PulledAsItsUsbSideShows42", 42, false},
                                 ChipAndPort{"PulledAsItsUsbSideShows42Reopening", 42, true}}) {
        rows.push_back(Row{c.name, c.chip, {kSlowToTakeItsFirstBlock, kGood},
                           {SwappedAsItsUsbSideShows(0, 200, kQuickSwapMs), Results(), Hold()}, c.reopen});
    }
    // Boards that fail on their serial side (their USB side never shows) stay in place a while and are
    // not burnt again; once they have gone, the stations show that they wait and burn the next boards.
    rows.push_back(Row{"BoardsFailingOnTheirSerialSideAreHeldUntilTheyLeave", kChip, {kGood, kGood},
                       {Results(), SwapIn(0, kQuickSwapMs, kSwitchRefused), SwapIn(1, kQuickSwapMs, kSerialSilent),
                        Results(), Hold(), SwapIn(0, kSlowSwapMs), SwapIn(1, kSlowSwapMs), Results(), Hold()}});
    // A board whose serial side refuses its loader's end fails as it refuses, as a Wi-Fi station's does;
    // once it has gone, the next board is burnt.
    rows.push_back(Row{"ARefusedLoaderFailsAsItIsRefused", kChip, {kGood, kGood},
                       {Results(), SwapIn(0, kQuickSwapMs, kLoaderRefused), FailsAsItsFaultStrikes(0), Results(),
                        SwapIn(0, kSlowSwapMs), Results(), Hold()}});
    // A board whose serial side refuses the switch to USB DFU fails as it refuses, and the fresh board put
    // in 0.3 s after the failure shows is burnt, with and without reopening the port.
    for (const bool reopen : {false, true}) {
        rows.push_back(Row{reopen ? "ARefusedSwitchFailsAsItIsRefusedReopening" : "ARefusedSwitchFailsAsItIsRefused",
                           kChip, {kGood, kGood},
                           {Results(), SwapIn(0, kQuickSwapMs, kSwitchRefused), FailsAsItsFaultStrikes(0),
                            SwapIn(0, kQuickSwapMs), Results(), Hold()}, reopen});
    }
    // A board whose serial side refuses every handshake fails once, with its record, within the refusal
    // limit; it is held until it leaves, and the next board is burnt.
    rows.push_back(Row{"ARefusedHandshakeFailsWithinTheLimit", kChip, {kGood, kGood},
                       {Results(), SwapIn(0, kQuickSwapMs, kHandshakeRefused),
                        FailsAsItsFaultStrikes(0, kRefusedHandshakeFailsWithinMs), Results(), Hold(),
                        SwapIn(0, kSlowSwapMs), Results(), Hold()}});
    // One station keeps its passed board while the other burns three; then that board leaves and its
    // place stays empty a while: no station is ever counted as never started.
    rows.push_back(Row{"AHeldBoardMakesNoFailures", kChip, {kGood, kGood},
                       {Results(), Stays(0, 1), Stays(0, 1), Stays(0, 1), SwapIn(0, kSlowSwapMs), Results(), Hold(),
                        Unmarked()}});
    return rows;
}

// ---- The fixture ------------------------------------------------------------------------------------------

class ComDfuLine : public comdfuline::ComDfuRowLine {
protected:
    ComDfuLine() : ComDfuRowLine({kGoneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs}) {}
};

TEST_P(ComDfuLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
