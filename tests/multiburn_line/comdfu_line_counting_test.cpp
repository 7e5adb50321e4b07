// The COM-then-DFU line's counting (chip type 41): rows that mix failures, empty stations and held
// boards on two stations, played against the real multi-station window and the family's two-stage
// controller and judged as every USB row is (each plug-in burnt, counted and recorded once), and by
// their tiles: a station with its passed board in place is never told that it waits, nor marked as
// never started (line_tiles.h).
#include "comdfu_line_rows.h"
#include "line_tiles.h"

#include "multiburn/multipleburndlg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using comdfuline::kChip;
using usbrows::Board;
using usbrows::kGood;
using usbrows::Results;
using usbrows::Row;
using usbrows::Stays;
using usbrows::SwapIn;

const Board kRefuses{"status@frame#1=errTARGET", false};  // the USB side refuses the first image's frame
const Board kSerialSilent{"", false, "silent@blk3"};      // the serial side falls silent during the loader
// A good board whose first image block keeps it busy a while: the other station's board leaves
// meanwhile, so the batch it ends marks that empty station.
const Board kSlowGood{"busy@block#1=1500", true};

constexpr int kGoneAfterMs = 1500;
constexpr int kQuickSwapMs = 300;
constexpr int kHoldMs = 2000;
constexpr int kBoundMs = 90000;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    // A failure on each station (one on the board's USB side, one on its serial side) and a hold;
    // then both get good boards, the second one after a while (marked as never started meanwhile),
    // and keeps its passed board while the first is swapped four times.
    rows.push_back(Row{"AFailurePairThenAHold", kChip, {kGood, kGood},
                       {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, 6000), Results(),
                        SwapIn(0, kQuickSwapMs, kRefuses), SwapIn(1, kQuickSwapMs, kSerialSilent), Results(),
                        usbrows::Hold(), SwapIn(0, kQuickSwapMs, kSlowGood), SwapIn(1, 4000), Results(), Stays(1, 0),
                        Stays(1, 0), Stays(1, 0), Stays(1, 0), Results(), usbrows::Hold()}});
    return rows;
}

// Watches the tiles besides, with the row's swaps.
class ComDfuCounting : public comdfuline::ComDfuRowLine {
protected:
    ComDfuCounting() : ComDfuRowLine({kGoneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs}) {}

    void Opened(MultipleBurnDlg& opened) override { tiles.Watch(opened, true); }
    void Swapped(int place, bool in) override { tiles.Note(place, in ? linetiles::kIn : linetiles::kOut); }

    linetiles::TileTimelines tiles;
};

TEST_P(ComDfuCounting, KeepsAHeldStationsPassAndCountsEachBoardOnce)
{
    Play(GetParam());
    tiles.Check();
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuCounting, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
