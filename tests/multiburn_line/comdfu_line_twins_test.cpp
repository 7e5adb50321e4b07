// The COM-then-DFU line with boards whose USB sides share one serial, as fresh boards often do: each
// station's DFU stage takes the USB side at its own place, side by side with the other stations.
#include "comdfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using comdfuline::kChip;
using usbrows::Board;
using usbrows::Hold;
using usbrows::Results;
using usbrows::Row;
using usbrows::SideBySide;
using usbrows::SwapIn;

const Board kTwin{"", true, "", true, "TWIN0041"};
// Its first image block keeps it busy a while, so that burns side by side overlap however quick the rest.
const Board kBusyTwin{"busy@block#1=1500", true, "", true, "TWIN0041"};

constexpr int kGoneAfterMs = 1500;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 3000;

std::vector<Row> Rows()
{
    return {Row{"TwinsBurnSideBySide", kChip, {kBusyTwin, kBusyTwin},
                {SideBySide(), SwapIn(1, kSlowSwapMs, kTwin), SwapIn(0, kQuickSwapMs, kTwin), Results(), Hold()}}};
}

class ComDfuTwinsLine : public comdfuline::ComDfuRowLine {
protected:
    ComDfuTwinsLine() : ComDfuRowLine({kGoneAfterMs, kQuickSwapMs, 2000, 90000}) {}
};

TEST_P(ComDfuTwinsLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuTwinsLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
