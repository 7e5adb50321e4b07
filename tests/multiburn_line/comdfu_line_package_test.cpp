// The COM-then-DFU line while its package file cannot be read, and while it is rebuilt in place: a board put
// in while the file is away fails at once, before anything is written to it, with one record that says
// why; once the file is back the next board is burnt once and passes. A package rebuilt with the layout
// it was loaded with is burnt as it is then; one with another layout is refused naming the file.
#include "comdfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using usbrows::Board;
using usbrows::Hold;
using usbrows::kGood;
using usbrows::PackageAway;
using usbrows::PackageBack;
using usbrows::PackageRebuilt;
using usbrows::Results;
using usbrows::Row;
using usbrows::SwapIn;

const Board kRefused{"", false, "", false, nullptr, 0, true};

constexpr int kGoneAfterMs = 1500;
constexpr int kSlowSwapMs = 2000;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const int chip : {comdfuline::kChip}) {
        rows.push_back(Row{"PackageAwayBackAndRebuilt", chip, {kGood, kGood},
                           {Results(), PackageAway(), SwapIn(0, kSlowSwapMs, kRefused), Results(), PackageBack(),
                            SwapIn(0, kSlowSwapMs), Results(), PackageRebuilt(), SwapIn(1, kSlowSwapMs), Results(),
                            PackageRebuilt(true), SwapIn(0, kSlowSwapMs, kRefused), Results(), PackageRebuilt(),
                            SwapIn(0, kSlowSwapMs), Results(), Hold()}});
    }
    return rows;
}

class ComDfuPackageLine : public comdfuline::ComDfuRowLine {
protected:
    ComDfuPackageLine() : ComDfuRowLine({kGoneAfterMs, 300, 2000, 90000}) {}
};

TEST_P(ComDfuPackageLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuPackageLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
