// The USB DFU line while its package file cannot be read, and while it is rebuilt in place: a board put
// in while the file is away fails at once, before anything is written to it, with one record that says
// why; once the file is back the next board is burnt once and passes. A package rebuilt with the layout
// it was loaded with is burnt as it is then; one with another layout, or with an image for another
// address, is refused naming the file.
#include "dfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DfuPackageLine : public dfuline::DfuRowLine {
protected:
    DfuPackageLine() : DfuRowLine({800, 300, 1500, 60000}) {}
};

TEST_P(DfuPackageLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

const std::vector<usbrows::Row> kRows{
    {"Chip36PackageAwayBackAndRebuilt", 36, {usbrows::kGood, usbrows::kGood}, usbrows::PackageAwayBackAndRebuilt(1200)},
    {"Chip20PackageAwayBackAndRebuilt", 20, {usbrows::kGood, usbrows::kGood}, usbrows::PackageAwayBackAndRebuilt(1200)},
};

INSTANTIATE_TEST_SUITE_P(Rows, DfuPackageLine, ::testing::ValuesIn(kRows), usbrows::RowName);

}  // namespace
