// The serial library family's line: each row runs 2-3 stations of the multi-station window, opened
// from the serial library window, through plug-ins and swaps of simulated burn-library boards, and
// checks that every plug-in is burnt exactly once (its journal), counted once (the window's figures)
// and recorded once (optLog), that a good board's flash holds the images, and that an empty station
// shows that it waits.
#include "serlib_line_fixture.h"

#include <QPushButton>
#include <QTest>

namespace serlibline {
namespace {

using benchline::LeftInPlaceCase;

// How long a quick swap leaves a station empty (a fixture with a relay), and a slow one.
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 2500;
// Boards that take their images at a serial line's pace: the package's burn takes about a second.
constexpr int kLinePace = 60000;
// A hung call is given up 2 s after its wait; a library that holds on to it lets go 6 s after that
// (its failure shows 1 s after the give-up, leaving a loaded machine time to swap the board).
constexpr int kGiveUpMarginMs = 2000;
constexpr int kDeafMs = 8000;

// `count` passing records.
std::string AllPass(int count)
{
    std::string records;
    for (int i = 0; i < count; ++i) {
        records += i == 0 ? "pass" : ", pass";
    }
    return records;
}

using SerialLibraryLineRows = SerialLibraryLine;

// Reset after success decides what a burnt board does: with it the board runs its application (the
// library sees no board), without it the board stays in its loader and answers the probe.
class SerialLibraryBoardLeftInPlace : public SerialLibraryLineRows, public ::testing::WithParamInterface<bool> {};

TEST_P(SerialLibraryBoardLeftInPlace, IsBurntOnceWhileTheNextStationBurnsThreeMoreBoards)
{
    const bool reset = GetParam();
    MakeBench(2);
    OpenLine(2, reset);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    EXPECT_EQ(Passes(), 2);
    EXPECT_TRUE(FlashHoldsImages(0));
    // Station 1's boards come and go, each burnt in its turn, while station 0's board stays for
    // several burns' time.
    for (int swap = 1; swap <= 3; ++swap) {
        Swap(1, swap == 2 ? kQuickSwapMs : 800);
        ASSERT_TRUE(WaitCounted(2 + swap)) << swap << ": " << Tiles().toStdString();
        EXPECT_TRUE(testsupport::WaitFor([&] { return FlashHoldsImages(1); }, kEventBoundMs)) << swap;
    }
    if (reset) {
        EXPECT_EQ(Tile(0), QStringLiteral("Waiting"));
    } else {
        ASSERT_TRUE(WaitProbes(0, 20));  // still watched, never burnt again
        EXPECT_EQ(Tile(0), QStringLiteral("Pass"));
    }
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({1, 1, 1, 1}));
    EXPECT_EQ(Passes(), 5);
    EXPECT_EQ(Failures(), 0);
    EXPECT_EQ(Records(0), "pass");
    EXPECT_EQ(Records(1), AllPass(4));
}

INSTANTIATE_TEST_SUITE_P(ResetAfterSuccess, SerialLibraryBoardLeftInPlace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("On") : std::string("Off");
                         });

// Every station would burn the same list: a package whose flash images share a range is refused once, at
// "Connect all", with a box naming both images and the range, and no station takes a board. The
// package comes from the tests' own encoder: the program's writer refuses it.
TEST_F(SerialLibraryLineRows, APackageWhoseFlashImagesOverlapIsRefusedBeforeAnyStationTakesABoard)
{
    images = {{QStringLiteral("loader.bin"), 0, 0, z9wintest::Bytes(3000, 1)},
              {QStringLiteral("a.bin"), 20, 0x10000, z9wintest::Bytes(8192, 2)},
              {QStringLiteral("b.bin"), 20, 0x11000, z9wintest::Bytes(4096, 3)}};
    ASSERT_TRUE(z9wintest::WriteOwnPackage(package, images));
    MakeBench(2);
    OpenLine(2, false, false);
    const int before = prompts.Boxes().size();  // the line's own question as it opens
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    ASSERT_EQ(prompts.Boxes().size(), before + 1) << prompts.Boxes().join('\n').toStdString();
    EXPECT_TRUE(prompts.Boxes().last().startsWith(QStringLiteral("Embervox|a.bin and b.bin overlap in flash at "
                                                                   "0x11000-0x11fff")))
        << prompts.Boxes().last().toStdString();
    // "Connect all" stays offered: nothing was connected.
    EXPECT_TRUE(line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->isEnabled());
    // No station opened its port: the boards' journals hold no call.
    for (int station = 0; station < 2; ++station) {
        for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
            EXPECT_EQ(Calls(plugIn, QStringLiteral("OpenSerialPort")), 0) << station;
        }
    }
}

TEST_F(SerialLibraryLineRows, AQuickSwapIsSeenAndTheNewBoardBurntOnce)
{
    MakeBench(3);
    OpenLine(3, false);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    for (int station = 0; station < 3; ++station) {
        ASSERT_TRUE(WaitTile(station, QStringLiteral("Pass"))) << Tiles().toStdString();
    }
    // Two quick swaps on every station, at the same time.
    for (int round = 1; round <= 2; ++round) {
        for (int station = 0; station < 3; ++station) {
            Unplug(station);
        }
        QTest::qWait(kQuickSwapMs);
        for (int station = 0; station < 3; ++station) {
            Plug(station);
        }
        ASSERT_TRUE(WaitCounted(3 + 3 * round)) << round << ": " << Tiles().toStdString();
        for (int station = 0; station < 3; ++station) {
            EXPECT_TRUE(WaitTile(station, QStringLiteral("Pass"))) << Tiles().toStdString();
            EXPECT_TRUE(FlashHoldsImages(station)) << station;
        }
    }
    // The last boards stay: watched, not burnt again.
    for (int station = 0; station < 3; ++station) {
        ASSERT_TRUE(WaitProbes(station, 10)) << station;
    }
    for (int station = 0; station < 3; ++station) {
        EXPECT_EQ(BurnsPerPlugIn(station), QList<int>({1, 1, 1})) << station;
        EXPECT_EQ(Records(station), AllPass(3)) << station;
    }
    EXPECT_EQ(Passes(), 9);
    EXPECT_EQ(Failures(), 0);
}

TEST_F(SerialLibraryLineRows, AnEmptyStationWaitsAndBurnsTheBoardOfASlowSwap)
{
    MakeBench(2);
    OpenLine(2, false);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Pass")));
    Unplug(0);
    // The empty station no longer shows the green word of the board that was there.
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Waiting"))) << Tiles().toStdString();
    QTest::qWait(kSlowSwapMs);
    EXPECT_EQ(Tile(0), QStringLiteral("Waiting"));
    EXPECT_EQ(Passes(), 2);
    Plug(0);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass")));
    EXPECT_TRUE(FlashHoldsImages(0));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({1}));
    EXPECT_EQ(Records(0), AllPass(2));
    EXPECT_EQ(Passes(), 3);
}

// A board that refuses its loader, and one that stops answering in the middle of an image (the
// handshake of the retry runs out): each fails once, stays without being burnt again, and the good
// board put in after it is burnt once.
TEST_F(SerialLibraryLineRows, ARefusedAndATimedOutBoardFailOnceAndAGoodBoardFollowsEach)
{
    MakeBench(3, {{0, QStringLiteral("fail@BootDownload#1")}, {1, QStringLiteral("leave@DownloadToFlash#1=40")}});
    OpenLine(3, false);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Fail")));
    ASSERT_TRUE(WaitTile(1, QStringLiteral("Fail")));
    ASSERT_TRUE(WaitTile(2, QStringLiteral("Pass")));
    EXPECT_EQ(Passes(), 1);
    EXPECT_EQ(Failures(), 2);
    // The failed boards stay for a while: watched, not burnt again, still showing their failure.
    ASSERT_TRUE(WaitProbes(0, 20));
    ASSERT_TRUE(WaitProbes(1, 20));
    EXPECT_EQ(Tile(0), QStringLiteral("Fail"));
    EXPECT_EQ(Tile(1), QStringLiteral("Fail"));
    EXPECT_EQ(Failures(), 2);
    Swap(0, kQuickSwapMs);
    Swap(1, 800);
    ASSERT_TRUE(WaitCounted(5)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass")));
    EXPECT_TRUE(WaitTile(1, QStringLiteral("Pass")));
    EXPECT_TRUE(FlashHoldsImages(0));
    EXPECT_TRUE(FlashHoldsImages(1));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({1, 1}));
    EXPECT_EQ(BurnsPerPlugIn(2), QList<int>({1}));
    EXPECT_EQ(Records(0), "fail 15, pass");
    EXPECT_EQ(Records(1), "fail 15, pass");
    EXPECT_EQ(Passes(), 3);
    EXPECT_EQ(Failures(), 2);
}

// A board swapped in with a fault of its own fails once, and the next good one passes.
TEST_F(SerialLibraryLineRows, AFaultyBoardSwappedInFailsOnceAndTheNextPasses)
{
    MakeBench(2);
    OpenLine(2, true);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    Swap(0, kQuickSwapMs, {QStringLiteral("fail@DownloadToFlash#1"), QStringLiteral("fail@DownloadToFlash#2")});
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Fail")));
    ASSERT_TRUE(WaitProbes(0, 20));
    EXPECT_EQ(Failures(), 1);
    Swap(0, 800);
    ASSERT_TRUE(WaitCounted(4)) << Tiles().toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return FlashHoldsImages(0); }, kEventBoundMs));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1, 1}));
    EXPECT_EQ(Records(0), "pass, fail 15, pass");
    EXPECT_EQ(Passes(), 3);
    EXPECT_EQ(Failures(), 1);
}

// A board pulled out in the middle of its burn has ended its turn: it fails, and the fresh board the
// operator puts in its place a moment or a while later is a new board, burnt from the start (the
// burn of the pulled board never reaches it). The boards take their images at a serial line's pace,
// so the pull lands in the middle of the application image (the tile's bar near 40 %), or right after
// the loader, before anything of the board's flash was written: then only its absence tells the next
// board from it, so the next comes a moment after the station shows that it waits. A fixture that
// swaps at once puts the fresh board in before anything could notice the absence: what the burn wrote
// tells them apart.
struct PullCase {
    const char* name;
    int atPercent;
    int gapMs;
    bool gapAfterSeenGone = false;
};

class SerialLibraryBoardPulledInItsBurn : public SerialLibraryLine, public ::testing::WithParamInterface<PullCase> {};

TEST_P(SerialLibraryBoardPulledInItsBurn, FailsAndTheNextBoardIsBurntFromTheStart)
{
    MakeBench(2, {}, kLinePace);
    OpenLine(2, false);
    PlayAPullInTheMiddleOfABurn(GetParam().atPercent, GetParam().gapMs, GetParam().gapAfterSeenGone);
}

INSTANTIATE_TEST_SUITE_P(Pulls, SerialLibraryBoardPulledInItsBurn,
                         ::testing::Values(PullCase{"InItsImage", 35, 300}, PullCase{"InItsImageForAWhile", 35, 3000},
                                           PullCase{"RightAfterItsLoader", 0, 300, true}, PullCase{"SwappedAtOnceInItsImage", 35, 0}),
                         [](const ::testing::TestParamInfo<PullCase>& info) { return std::string(info.param.name); });

// A library call that stalls is given up after its bound and the board counts as a failure; the
// station is not dead then: it watches the stalled board as any ended one (not burnt again while it
// stays) and burns the next board. Where the library holds on to the call past the give-up, the port
// stays held: the tile says so (never "Waiting") until the library lets go, and the station goes on.
class SerialLibraryStalledCall : public SerialLibraryLine, public ::testing::WithParamInterface<bool> {
protected:
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
};

TEST_P(SerialLibraryStalledCall, IsGivenUpAndTheStationBurnsItsNextBoard)
{
    const bool held = GetParam();
    // The held call is the second image's, so the board left in place reads as the one whose first
    // image was written once the library lets go.
    MakeBench(2, {{0, held ? QStringLiteral("deaf@DownloadToFlash#2=%1").arg(kDeafMs) : QStringLiteral("stall@DownloadToFlash#1")}});
    OpenLine(2, false);
    PlayACallGivenUp(held);
}

INSTANTIATE_TEST_SUITE_P(Calls, SerialLibraryStalledCall, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HeldPastTheGiveUp" : "LetGoOnCancel");
                         });

// While the library holds the port after a call it was given up on, the station cannot see its place;
// the failed board is swapped meanwhile, before anything of it was written. Once the library lets go,
// the board in place is taken for the next one and burnt.
TEST_F(SerialLibraryLineRows, ABoardSwappedInWhileTheLibraryHoldsThePortIsBurntOnceItLetsGo)
{
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
    MakeBench(2, {{0, QStringLiteral("deaf@DownloadToFlash#1=%1").arg(kDeafMs)}});
    OpenLine(2, false);
    PlayASwapWhileTheLibraryHoldsThePort();
}

// The window closed and opened again while the library still holds a station's port after a call
// given up on: the new window's station says so and fails nothing (no record, no count), and burns the
// board swapped in meanwhile once the library lets go.
TEST_F(SerialLibraryLineRows, AWindowOpenedAgainWhileTheLibraryHoldsAPortWaitsForIt)
{
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
    // Held long enough for the window to close and open again before the library lets go.
    MakeBench(2, {{0, QStringLiteral("deaf@DownloadToFlash#1=%1").arg(2 * kDeafMs)}});
    OpenLine(2, false);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    const QString held = QStringLiteral("COM%1 is held").arg(firstCom);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Tile(0).contains(held); }, kEventBoundMs)) << Tiles().toStdString();
    Swap(0, kQuickSwapMs);
    line->close();
    window->Child<QPushButton>("btnMultipleBurn")->click();
    line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->multipleBurnDlg.data());
    ConnectAll(line, 2);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Tile(0).contains(held); }, kEventBoundMs)) << Tiles().toStdString();
    EXPECT_EQ(Failures(), 0) << Tiles().toStdString();
    // Its tile never shows a result it has not had.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Tile(0).startsWith(QStringLiteral("Doing")); }, kEventBoundMs)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(HoldsBurn(0));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1, 1})) << Tiles().toStdString();
    EXPECT_EQ(RecordsAt(0), FailRecord() + ", pass");
    EXPECT_EQ(Failures(), 0) << Tiles().toStdString();
}

// Boards that answer a while after each open (the bench's answer delay, as a slow adapter or a board
// reset by hand): a board whose turn has ended and that stays in place is not taken for gone when it
// answers late, whatever ended its turn, and the board swapped in for it within 0.1 s is still seen
// and burnt.
class SerialLibraryBoardAnsweringLate : public SerialLibraryLine, public ::testing::WithParamInterface<LeftInPlaceCase> {
protected:
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
};

TEST_P(SerialLibraryBoardAnsweringLate, IsBurntOnceWhileItStaysAndItsSwapIsSeen)
{
    answerDelayMs = GetParam().answerDelayMs;
    MakeBench(2, {{0, EndingFaults(GetParam().ending)}});
    OpenLine(2, false);
    PlayABoardLeftInPlace(GetParam().ending);
}

INSTANTIATE_TEST_SUITE_P(
    LeftInPlace, SerialLibraryBoardAnsweringLate,
    ::testing::ValuesIn(benchline::LeftInPlaceCases()), benchline::LeftInPlaceName);

// The quickest swap of a fixture (0.1 s) after a board that refused its loader: the fresh board reads
// as the failed one, so only the failed board's absence tells them apart, and the station's probe
// sees it.
TEST_F(SerialLibraryLineRows, TheQuickestSwapOfAFailedBoardIsSeenAndTheNextBoardBurnt)
{
    MakeBench(2, {{0, QStringLiteral("fail@BootDownload#1")}});
    OpenLine(2, false);
    PlayTheQuickestSwapAfterAFailure();
}

}  // namespace
}  // namespace serlibline
