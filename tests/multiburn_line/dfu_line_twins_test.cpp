// The USB DFU line with boards that share one USB serial, as fresh boards in their ROM often do: each
// station burns the twin at its own place, side by side with the others, and tells a fresh twin put in
// its place from the board it has ended.
#include "dfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using usbrows::Board;
using usbrows::Hold;
using usbrows::Results;
using usbrows::Row;
using usbrows::SideBySide;
using usbrows::SwapIn;

const Board kTwin{"", true, "", true, "TWIN0001"};
// Its first image block keeps it busy a while, so that burns side by side overlap however quick the rest
// (the refusing twin's too, which else ends within some 50 ms: on a loaded machine, before a twin
// started a moment later has taken its first frame).
const Board kBusyTwin{"busy@block#1=1500", true, "", true, "TWIN0001"};
const Board kRefusingTwin{"busy@block#1=1500 status@frame#2=errTARGET", false, "", true, "TWIN0001"};

constexpr int kGoneAfterMs = 800;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 2500;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const int chip : {36, 20}) {
        const bool is36 = chip == 36;
        rows.push_back(Row{is36 ? "Chip36TwinsBurnSideBySide" : "Chip20TwinsBurnSideBySide", chip,
                           {kBusyTwin, kBusyTwin, kRefusingTwin},
                           {SideBySide(), SwapIn(2, kSlowSwapMs, kTwin), SwapIn(0, kSlowSwapMs, kTwin), Results(),
                            Hold()}});
    }
    return rows;
}

class DfuTwinsLine : public dfuline::DfuRowLine {
protected:
    DfuTwinsLine() : DfuRowLine({kGoneAfterMs, kQuickSwapMs, 1500, 60000}) {}
};

TEST_P(DfuTwinsLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuTwinsLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
