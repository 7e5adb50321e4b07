// The USB DFU line's robotic arm (chip type 36), read by a peer on a pseudo-terminal: one command per
// batch, whose word describes the boards in front of the stations. Two full batches; then the second
// place stands empty while the first station burns three boards alone (each of those batches marks the
// empty station as never started and gets FAIL); then a board goes into the empty place (its batch waits
// for the first station's next board: the one in place there had its command); then full batches with
// mixed results. And a board of the batch before taken out after the other station's next board has
// passed: its batch ends a swap's time later, with the empty place marked.
#include "dfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using usbrows::ArmSent;
using usbrows::Board;
using usbrows::Hold;
using usbrows::PlugInto;
using usbrows::Results;
using usbrows::Row;
using usbrows::SwapAll;
using usbrows::SwapIn;
using usbrows::TakenOut;

// Boards whose first block keeps them busy a while, so that boards put in together have all begun
// before the first of them ends: a good one, and one that then refuses the first image's frame.
const Board kSlowGood{"busy@block#1=1500", true};
const Board kSlowRefused{"busy@block#1=1500 status@frame#2=errTARGET", false};

constexpr int kGoneAfterMs = 800;
constexpr int kQuickSwapMs = 300;
constexpr int kHoldMs = 1500;
constexpr int kBoundMs = 60000;

std::vector<Row> Rows()
{
    Row row{"Chip36ArmWordsFollowTheBoardsThroughAnEmptyStation", 36, {kSlowGood, kSlowGood},
            {Results(), ArmSent("P"),
             SwapAll(kQuickSwapMs, kSlowGood), Results(), ArmSent("PP"),
             TakenOut(1),
             SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSent("PPF"),
             SwapIn(0, kQuickSwapMs, kSlowRefused), Results(), ArmSent("PPFF"),
             SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSent("PPFFF"),
             PlugInto(1, kSlowGood), Results(), Hold(), ArmSent("PPFFF"),
             SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSent("PPFFFP"),
             SwapAll(kQuickSwapMs, kSlowGood, 0, kSlowRefused), Results(), ArmSent("PPFFFPF"),
             SwapAll(kQuickSwapMs, kSlowGood), Results(), ArmSent("PPFFFPFP"),
             SwapAll(kQuickSwapMs, kSlowGood, 1, kSlowRefused), Results(), ArmSent("PPFFFPFPF"),
             SwapAll(kQuickSwapMs, kSlowGood), Results(), ArmSent("PPFFFPFPFP"),
             Hold(), ArmSent("PPFFFPFPFP")}};
    // The second board is taken out only after the first place's next board has passed: its leave is
    // the last thing that batch waited for. The place stays empty, so the batch ends a swap's time later
    // with it marked (FAIL); the board put in then waits, with the first place's next board, for the batch
    // after.
    Row heldLeaves{"Chip36AHeldBoardTakenOutAfterTheOthersResultEndsItsBatch", 36, {kSlowGood, kSlowGood},
                   {Results(), ArmSent("P"),
                    SwapIn(0, kQuickSwapMs, kSlowGood), Results(), Hold(), ArmSent("P"),
                    TakenOut(1), ArmSent("PF"),
                    PlugInto(1, kSlowGood), Results(), Hold(), ArmSent("PF"),
                    SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSent("PFP")}};
    row.arm = true;
    heldLeaves.arm = true;
    return {row, heldLeaves};
}

class DfuArm : public dfuline::DfuRowLine {
protected:
    DfuArm() : DfuRowLine({kGoneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs}) {}
};

TEST_P(DfuArm, SortsTheBoardsInFrontOfItOneCommandPerBatch)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuArm, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
