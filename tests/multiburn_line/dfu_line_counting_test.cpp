// The USB DFU line's counting (chip types 36 and 20): the COM-then-DFU counting row's sequence on the
// family's own stations. A failure on each station and a hold; then both get good boards, the second
// one after a while (marked as never started meanwhile), and it keeps its passed board while the first
// is swapped four times: it is never told to wait or marked again for those boards, its tile keeps its
// "Pass", and the failures counted are the boards' and that one mark.
#include "dfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using usbrows::Board;
using usbrows::Hold;
using usbrows::kGood;
using usbrows::Results;
using usbrows::Row;
using usbrows::Stays;
using usbrows::SwapIn;

const Board kRefuses{"status@frame#2=errTARGET", false};  // the board refuses the first image's frame
const Board kStuck{"stuck@dnbusy", false};                // never leaves dfuDNBUSY: the status wait runs out
// A good board whose first image block keeps it busy a while: the other station's board leaves
// meanwhile, so the batch it ends marks that empty station.
const Board kSlowGood{"busy@block#1=1500", true};

constexpr int kGoneAfterMs = 800;
constexpr int kQuickSwapMs = 300;
constexpr int kHoldMs = 1500;
constexpr int kBoundMs = 60000;

std::vector<Row> Rows()
{
    const std::vector<usbrows::Step> steps{Results(),    Hold(),       SwapIn(0, kQuickSwapMs, kSlowGood),
                                           SwapIn(1, 4000), Results(), Stays(1, 0),
                                           Stays(1, 0),  Stays(1, 0),  Stays(1, 0),
                                           Results(),    Hold()};
    return {Row{"Chip36AFailurePairThenAHold", 36, {kRefuses, kStuck}, steps},
            Row{"Chip20AFailurePairThenAHold", 20, {kRefuses, kStuck}, steps}};
}

class DfuCounting : public dfuline::DfuRowLine {
protected:
    DfuCounting() : DfuRowLine({kGoneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs}) {}
};

TEST_P(DfuCounting, CountsEachBoardOnceAndKeepsAHeldStationsPass)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuCounting, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
