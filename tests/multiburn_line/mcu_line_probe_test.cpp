// The MCU's line with an image that begins with erased bytes (0xFF), as many images do (a vector table
// left blank, padding before the program): a board the station has burnt must still be told from a
// fresh, erased board by what its burn wrote. Each plug-in is burnt exactly once, counted once and
// recorded once; a fresh board is never taken for the one before.
#include "mcu_line_fixture.h"

#include <QTest>

namespace mculine {
namespace {

constexpr int kQuickSwapMs = 100;
// Boards that take their image at a serial line's pace: its download takes about a second.
constexpr int kLinePace = 12000;

class McuBlankStart : public McuLine {
protected:
    // The image's first `blank` bytes read as erased flash does.
    void BlankStart(int blank)
    {
        image.replace(0, blank, QByteArray(blank, '\xFF'));
        imagePath = app.writeFile(QStringLiteral("files/app.bin"), image);
    }
};

struct BlankCase {
    const char* name;
    int blank;    // bytes of 0xFF the image begins with; -1: all of them
    int awayMs;   // how long the place stays empty in the swap
};

class McuBlankStartSwap : public McuBlankStart, public ::testing::WithParamInterface<BlankCase> {};

// A board passes and stays a while (watched, not burnt again); then a fresh board is put in its place:
// it is burnt, once.
TEST_P(McuBlankStartSwap, AFreshBoardPutInAfterAPassIsBurnt)
{
    BlankStart(GetParam().blank < 0 ? image.size() : GetParam().blank);
    MakeBench(2);
    OpenLine(2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    ASSERT_TRUE(WaitProbes(0, 10)) << Tiles().toStdString();
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1}));
    Swap(0, GetParam().awayMs);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString() << JournalSummary(0, 2).toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(FlashHoldsImage(0));
    // The fresh board stays: watched, never burnt again.
    ASSERT_TRUE(WaitProbes(0, 10)) << Tiles().toStdString();
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1})) << JournalSummary(0, 2).toStdString();
    EXPECT_EQ(Records(0), "pass, pass");
    EXPECT_EQ(Records(1), "pass");
    EXPECT_EQ(Passes(), 3);
    EXPECT_EQ(Failures(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, McuBlankStartSwap,
    ::testing::Values(BlankCase{"NoBlankBytesSwappedAtOnce", 0, 0}, BlankCase{"SixteenBlankBytesSwappedAtOnce", 16, 0},
                      BlankCase{"SixteenBlankBytesSwappedQuickly", 16, kQuickSwapMs},
                      BlankCase{"AKibibyteBlankSwappedAtOnce", 1024, 0},
                      BlankCase{"AKibibyteBlankSwappedQuickly", 1024, kQuickSwapMs},
                      BlankCase{"AllBlankSwappedQuickly", -1, kQuickSwapMs}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

// An image of blank bytes only: what a burn writes cannot tell the board from a fresh, erased one. A
// fresh board put in at once is burnt when the station saw the place empty (a probe may fall into the
// swap), else it reads blank over the whole image as the burnt one did and holds what the burn would
// write: it is not burnt again (no record of its own). Either way the tile's pass is true of the board
// in place, and every burn has its one record.
TEST_F(McuBlankStart, AnAllBlankImageKeepsItsPassOnlyForABoardThatHoldsIt)
{
    BlankStart(image.size());
    MakeBench(2);
    OpenLine(2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    ASSERT_TRUE(WaitProbes(0, 10)) << Tiles().toStdString();
    Swap(0, 0);
    ASSERT_TRUE(WaitProbes(0, 20)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(FlashHoldsImage(0)) << "a pass shown for a board that does not hold the image";
    const QList<int> burns = BurnsPerPlugIn(0);
    ASSERT_EQ(burns.size(), 2) << JournalSummary(0, 2).toStdString();
    EXPECT_EQ(burns.first(), 1);
    EXPECT_LE(burns.last(), 1) << JournalSummary(0, 2).toStdString();
    EXPECT_EQ(Records(0), burns.last() == 1 ? "pass, pass" : "pass");
    EXPECT_EQ(Passes(), 2 + burns.last());
    EXPECT_EQ(Failures(), 0);
}

// The board is pulled out in the middle of its download (the image's blank start already written) and
// a fresh, erased board is put in: the pulled board fails, the fresh one is burnt from the start.
TEST_F(McuBlankStart, AFreshBoardPutInForOnePulledInItsBurnIsBurnt)
{
    BlankStart(16);
    MakeBench(2, {}, kLinePace);
    OpenLine(2);
    PlayAPullInTheMiddleOfABurn(35, 300);
}

}  // namespace
}  // namespace mculine
