// The COM-then-DFU line with boards whose USB side takes long to show (a slow hub): after the switch its
// serial side sends, and again after the last frame of its burn. Each passes once and is held while it
// stays in place; the next board is burnt once it has left. One whose USB side shows later than the
// station waits for it fails once, and is not burnt again when its USB side shows at last.
#include "comdfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using comdfuline::kChip;
using usbrows::Board;
using usbrows::Hold;
using usbrows::Results;
using usbrows::Row;
using usbrows::SwapIn;

// Its USB side shows 3 s after each switch: longer than a board that left by itself is waited for.
const Board kSlowUsbSide{"", true, "", true, nullptr, 3000};
// Its USB side shows 8 s after the switch: later than the station waits for it (the switch and the
// slow bound), and later than a board that left by itself counts as gone after that. It fails there.
const Board kUsbSidePastTheBound{"", false, "", false, nullptr, 8000};

constexpr int kGoneAfterMs = 1500;
constexpr int kSlowMs = 5000;
constexpr int kQuickSwapMs = 300;

std::vector<Row> Rows()
{
    return {Row{"SlowUsbSidesPassOnceAndAreHeld", kChip, {kSlowUsbSide, kSlowUsbSide},
                {Results(), Hold(), SwapIn(0, kQuickSwapMs, kSlowUsbSide), Results(), Hold()}},
            // Left in place, its USB side shows long after its failure: it is never given its loader
            // again; a fresh board swapped in for it is burnt at once.
            Row{"UsbSideLongPastTheBoundFailsOnce", kChip, {kUsbSidePastTheBound},
                {Results(), Hold(), SwapIn(0, kQuickSwapMs, kSlowUsbSide), Results(), Hold()}}};
}

class ComDfuSlowLine : public comdfuline::ComDfuRowLine {
protected:
    ComDfuSlowLine() : ComDfuRowLine({kGoneAfterMs, kQuickSwapMs, 4000, 90000, kSlowMs}) {}
};

TEST_P(ComDfuSlowLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuSlowLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
