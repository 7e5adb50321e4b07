// The USB DFU line while its package file cannot be read, and while it is rebuilt in place: a board put
// in while the file is away fails at once, before anything is written to it, with one record that says
// why; once the file is back the next board is burnt once and passes. A package rebuilt with the layout
// it was loaded with is burnt as it is then; one with another layout is refused naming the file.
#include "dfu_line_rows.h"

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

constexpr int kGoneAfterMs = 800;
constexpr int kSlowSwapMs = 1200;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const int chip : {36, 20}) {
        rows.push_back(Row{chip == 36 ? "Chip36PackageAwayBackAndRebuilt" : "Chip20PackageAwayBackAndRebuilt", chip,
                           {kGood, kGood},
                           {Results(), PackageAway(), SwapIn(0, kSlowSwapMs, kRefused), Results(), PackageBack(),
                            SwapIn(0, kSlowSwapMs), Results(), PackageRebuilt(), SwapIn(1, kSlowSwapMs), Results(),
                            PackageRebuilt(true), SwapIn(0, kSlowSwapMs, kRefused), Results(), PackageRebuilt(),
                            SwapIn(0, kSlowSwapMs), Results(), Hold()}});
    }
    return rows;
}

class DfuPackageLine : public dfuline::DfuRowLine {
protected:
    DfuPackageLine() : DfuRowLine({kGoneAfterMs, 300, 1500, 60000}) {}
};

TEST_P(DfuPackageLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuPackageLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
