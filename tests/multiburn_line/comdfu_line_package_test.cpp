// The COM-then-DFU line while its package file cannot be read, and while it is rebuilt in place: a board
// put in while the file is away fails as its serial side answers, before its loader goes, with one
// record that says why, and is held until it has left; once the file is back the next board is burnt
// once and passes. A package rebuilt with the layout it was loaded with is burnt as it is then, both
// stages from one read; one with another layout, or with an image for another address, is refused
// naming the file.
#include "comdfu_line_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ComDfuPackageLine : public comdfuline::ComDfuRowLine {
protected:
    ComDfuPackageLine() : ComDfuRowLine({1500, 300, 2000, 90000}) {}
};

TEST_P(ComDfuPackageLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

const std::vector<usbrows::Row> kRows{{"PackageAwayBackAndRebuilt", comdfuline::kChip, {usbrows::kGood, usbrows::kGood},
                                       usbrows::PackageAwayBackAndRebuilt(2000)}};

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuPackageLine, ::testing::ValuesIn(kRows), usbrows::RowName);

}  // namespace
