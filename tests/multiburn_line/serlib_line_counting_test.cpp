// The serial library line's counting (chip type 9): the COM-then-DFU counting row's sequence on the
// family's stations. A refused and a timed-out board, held a while; then both get good boards, the
// second one after a while, and it keeps its passed board while the first is swapped four times: its
// board is burnt once, its tile keeps its "Pass" (it is never told to wait or marked for the other
// station's boards), and the failures counted are the boards' and the marks of its empty place.
#include "serlib_line_fixture.h"

#include "line_tiles.h"

namespace serlibline {
namespace {

constexpr int kQuickSwapMs = 300;
// Boards that take their images at a serial line's pace: the package's burn takes about a second, so
// the second station's place is empty when the first one's board passes.
constexpr int kLinePace = 60000;

using SerialLibraryCounting = SerialLibraryLine;

TEST_F(SerialLibraryCounting, AFailurePairThenAHoldCountsEachBoardOnceAndKeepsAHeldStationsPass)
{
    MakeBench(2, {{0, QStringLiteral("fail@BootDownload#1")}, {1, QStringLiteral("leave@DownloadToFlash#1=40")}},
              kLinePace);
    OpenLine(2, false, false);
    ASSERT_NE(line, nullptr);
    linetiles::TileTimelines tiles;
    tiles.Watch(*line, true);
    ConnectAll(line, 2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitProbes(0, 20));
    ASSERT_TRUE(WaitProbes(1, 20));
    const auto swap = [&](int station, int awayMs) {
        tiles.Note(station, linetiles::kOut);
        Swap(station, awayMs);
        tiles.Note(station, linetiles::kIn);
    };
    swap(0, kQuickSwapMs);
    swap(1, 4000);
    ASSERT_TRUE(WaitCounted(4)) << Tiles().toStdString();
    for (int board = 1; board <= 4; ++board) {
        swap(0, kQuickSwapMs);
        ASSERT_TRUE(WaitCounted(4 + board + tiles.Marks())) << board << ": " << Tiles().toStdString();
    }
    ASSERT_TRUE(WaitProbes(1, 20));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({1, 1}));
    EXPECT_EQ(Tile(1), QStringLiteral("Pass"));
    EXPECT_EQ(Passes(), 6);
    EXPECT_EQ(Failures(), 2 + tiles.Marks()) << Tiles().toStdString();
    tiles.Check();
}

}  // namespace
}  // namespace serlibline
