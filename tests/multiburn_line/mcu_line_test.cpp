// The MCU's line: each row runs 2-3 stations of the multi-station window, opened from the MCU window,
// through plug-ins and swaps of simulated MCU boards, and checks that every plug-in is burnt exactly
// once (its journal), counted once (the window's figures) and recorded once (optLog), that a good
// board's flash holds the image, and that an empty station shows that it waits.
#include "mcu_line_fixture.h"

#include "common/testpackage.h"
#include "multiburn/multipleburndlgforone.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace mculine {
namespace {

using benchline::LeftInPlaceCase;

constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 2500;
// Boards that take their image at a serial line's pace: its download takes about a second.
constexpr int kLinePace = 12000;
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

using McuLineRows = McuLine;

// With the program started after the burn the board runs it and the library sees no board; without,
// the board stays in its boot ROM and answers the station's probe.
class McuBoardLeftInPlace : public McuLineRows, public ::testing::WithParamInterface<bool> {};

TEST_P(McuBoardLeftInPlace, IsBurntOnceWhileTheNextStationBurnsThreeMoreBoards)
{
    const bool run = GetParam();
    MakeBench(2);
    OpenLine(2, run);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    EXPECT_EQ(Passes(), 2);
    EXPECT_TRUE(FlashHoldsImage(0));
    for (int swap = 1; swap <= 3; ++swap) {
        Swap(1, swap == 2 ? kQuickSwapMs : 800);
        ASSERT_TRUE(WaitCounted(2 + swap)) << swap << ": " << Tiles().toStdString();
        EXPECT_TRUE(testsupport::WaitFor([&] { return FlashHoldsImage(1); }, kEventBoundMs)) << swap;
    }
    if (run) {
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

INSTANTIATE_TEST_SUITE_P(RunAfterBurn, McuBoardLeftInPlace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("On") : std::string("Off");
                         });

TEST_F(McuLineRows, AQuickSwapIsSeenAndTheNewBoardBurntOnce)
{
    MakeBench(3);
    OpenLine(3);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    for (int round = 1; round <= 2; ++round) {
        for (int station = 0; station < 3; ++station) {
            ASSERT_TRUE(WaitTile(station, QStringLiteral("Pass"))) << Tiles().toStdString();
            Unplug(station);
        }
        QTest::qWait(kQuickSwapMs);
        for (int station = 0; station < 3; ++station) {
            Plug(station);
        }
        ASSERT_TRUE(WaitCounted(3 + 3 * round)) << round << ": " << Tiles().toStdString();
        for (int station = 0; station < 3; ++station) {
            EXPECT_TRUE(WaitTile(station, QStringLiteral("Pass"))) << Tiles().toStdString();
            EXPECT_TRUE(FlashHoldsImage(station)) << station;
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

TEST_F(McuLineRows, AnEmptyStationWaitsAndBurnsTheBoardOfASlowSwap)
{
    MakeBench(2);
    OpenLine(2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Pass")));
    Unplug(0);
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Waiting"))) << Tiles().toStdString();
    QTest::qWait(kSlowSwapMs);
    EXPECT_EQ(Tile(0), QStringLiteral("Waiting"));
    EXPECT_EQ(Passes(), 2);
    Plug(0);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass")));
    EXPECT_TRUE(FlashHoldsImage(0));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({1}));
    EXPECT_EQ(Records(0), AllPass(2));
    EXPECT_EQ(Passes(), 3);
}

// A board that refuses its image, and one whose chip never answers the id request: each fails once,
// stays without being burnt again, and the good board put in after it is burnt once.
TEST_F(McuLineRows, ARefusedAndASilentBoardFailOnceAndAGoodBoardFollowsEach)
{
    MakeBench(3, {{0, QStringLiteral("fail@DownloadToFlash#1")}, {1, QStringLiteral("cmdfail@B7#1")}});
    OpenLine(3);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Fail")));
    ASSERT_TRUE(WaitTile(1, QStringLiteral("Fail")));
    ASSERT_TRUE(WaitTile(2, QStringLiteral("Pass")));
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
    EXPECT_TRUE(FlashHoldsImage(0));
    EXPECT_TRUE(FlashHoldsImage(1));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({0, 1}));  // the silent chip was never written
    EXPECT_EQ(BurnsPerPlugIn(2), QList<int>({1}));
    EXPECT_EQ(Records(0), "fail -16, pass");
    EXPECT_EQ(Records(1), "fail -16, pass");
    EXPECT_EQ(Passes(), 3);
    EXPECT_EQ(Failures(), 2);
}

// A board that is taken away in the middle of its download fails once; the next one passes.
TEST_F(McuLineRows, ABoardLostInItsBurnFailsOnceAndTheNextPasses)
{
    MakeBench(2, {{0, QStringLiteral("leave@DownloadToFlash#1=40")}});
    OpenLine(2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Fail")));
    ASSERT_TRUE(WaitProbes(0, 10));
    EXPECT_EQ(Failures(), 1);
    Swap(0, kQuickSwapMs);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass")));
    EXPECT_TRUE(FlashHoldsImage(0));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1}));
    EXPECT_EQ(Records(0), "fail -16, pass");
    EXPECT_EQ(Passes(), 2);
    EXPECT_EQ(Failures(), 1);
}

// Every station would burn the same list: b.bin (0x100 bytes at the main area's start), burnt after
// a.bin (0x100 bytes at 0x200), would be erased for the model's whole 1 KiB unit from its address, over
// a.bin. "Connect all" refuses it once, with a box naming both images and the range, and no station
// takes a board.
TEST_F(McuLineRows, AListWhoseRoundedEraseWouldWipeAnImageIsRefusedBeforeAnyStationTakesABoard)
{
    imagePath = app.path() + QStringLiteral("/files/pair.fwpkg");
    QMap<int, BinFileInfo> rows;
    ASSERT_TRUE(testsupport::WriteTestPackage(
        imagePath,
        {{QStringLiteral("a.bin"), 1, kImageAddress + 0x200, QByteArray(0x100, '\x5A')},
         {QStringLiteral("b.bin"), 1, kImageAddress, QByteArray(0x100, '\x3C')}},
        rows));
    MakeBench(2);
    OpenLine(2, false, false);
    const int before = prompt.Texts().size();
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    ASSERT_EQ(prompt.Texts().size(), before + 1) << prompt.Texts().join('\n').toStdString();
    EXPECT_TRUE(prompt.Texts().last().startsWith(QStringLiteral("a.bin and b.bin overlap in flash at 0x8000200-0x80002ff: "
                                                                 "the board erases 0x8000000-0x80003ff")))
        << prompt.Texts().last().toStdString();
    EXPECT_TRUE(line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->isEnabled());
    for (int station = 0; station < 2; ++station) {
        for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
            EXPECT_EQ(Calls(plugIn, QStringLiteral("OpenSerialPort")), 0) << station;
        }
    }
}

// The MCU window has no setting for the number of stations, so the line opens as many as the window
// has it, more than the fixture's three boards: the stations without a port say so and are left out,
// the three with one burn their boards and fill their batches by themselves.
TEST_F(McuLineRows, StationsWithoutAPortSaySoAndAreLeftOut)
{
    MakeBench(3);
    OpenLine(0, false, false);
    ASSERT_GT(line->Stations().size(), 3);
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    EXPECT_EQ(line->GetStationCount(), 3);
    for (int station = 3; station < line->Stations().size(); ++station) {
        EXPECT_EQ(Tile(station).toStdString(), "No port") << station;
        EXPECT_FALSE(line->Stations().at(station)->IsStarted()) << station;
    }
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    for (int station = 0; station < 3; ++station) {
        EXPECT_TRUE(WaitTile(station, QStringLiteral("Pass"))) << Tiles().toStdString();
    }
    // A second batch: every board swapped, each burnt and counted once; no station is marked as
    // never started.
    for (int station = 0; station < 3; ++station) {
        Swap(station, kQuickSwapMs);
    }
    ASSERT_TRUE(WaitCounted(6)) << Tiles().toStdString();
    for (int station = 0; station < 3; ++station) {
        EXPECT_TRUE(WaitTile(station, QStringLiteral("Pass"))) << Tiles().toStdString();
        EXPECT_EQ(BurnsPerPlugIn(station), QList<int>({1, 1})) << station;
        EXPECT_EQ(Records(station), AllPass(2)) << station;
    }
    EXPECT_EQ(Passes(), 6);
    EXPECT_EQ(Failures(), 0);
    for (int station = 3; station < line->Stations().size(); ++station) {
        EXPECT_EQ(Tile(station).toStdString(), "No port") << station;
    }
}

// A board pulled out in the middle of its burn has ended its turn: it fails, and the fresh board put
// in its place a moment later is a new board, burnt from the start (the burn of the pulled board never
// reaches it). Pulled in the middle of its download (the boards take their image at a serial line's
// pace), or between two calls of its burn: in the product's pause after the chip id, with the fresh
// board in before the library's wait for a board would have run out.
struct PullCase {
    const char* name;
    int bytesPerSecond;
    bool pauseAfterChipId;
    int atPercent;
    int gapMs;
};

class McuBoardPulledInItsBurn : public McuLine, public ::testing::WithParamInterface<PullCase> {};

TEST_P(McuBoardPulledInItsBurn, FailsAndTheNextBoardIsBurntFromTheStart)
{
    const PullCase& c = GetParam();
    pauseAfterChipId = c.pauseAfterChipId;
    MakeBench(2, {}, c.bytesPerSecond);
    OpenLine(2);
    PlayAPullInTheMiddleOfABurn(c.atPercent, c.gapMs);
}

INSTANTIATE_TEST_SUITE_P(Pulls, McuBoardPulledInItsBurn,
                         ::testing::Values(PullCase{"InItsDownload", kLinePace, false, 35, 300},
                                           PullCase{"BetweenTwoCalls", 0, true, 0, 1000}),
                         [](const ::testing::TestParamInfo<PullCase>& info) { return std::string(info.param.name); });

// A library call that stalls is given up after its bound and the board counts as a failure; the
// station is not dead then: it watches the stalled board as any ended one (not burnt again while it
// stays) and burns the next board.
TEST_F(McuLineRows, AStalledCallIsGivenUpAndTheStationBurnsItsNextBoard)
{
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
    MakeBench(2, {{0, QStringLiteral("stall@DownloadToFlash#1")}});
    OpenLine(2);
    PlayACallGivenUp(false);
}

// Where the library holds on to the call past the give-up, the link stays held: the tile says so
// (never "Waiting") and the station cannot see its place; the failed board is swapped meanwhile. Once
// the library lets go, the board in place is taken for the next one and burnt.
TEST_F(McuLineRows, ABoardSwappedInWhileTheLibraryHoldsTheLinkIsBurntOnceItLetsGo)
{
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
    MakeBench(2, {{0, QStringLiteral("deaf@DownloadToFlash#1=%1").arg(kDeafMs)}});
    OpenLine(2);
    PlayASwapWhileTheLibraryHoldsThePort();
}

// Boards that answer a while after each open (the bench's answer delay): a board whose turn has ended
// and that stays in place is not taken for gone when it answers late, and the board swapped in for it
// within 0.1 s is still seen and burnt.
class McuBoardAnsweringLate : public McuLine, public ::testing::WithParamInterface<LeftInPlaceCase> {
protected:
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};
};

TEST_P(McuBoardAnsweringLate, IsBurntOnceWhileItStaysAndItsSwapIsSeen)
{
    answerDelayMs = GetParam().answerDelayMs;
    MakeBench(2, {{0, EndingFaults(GetParam().ending)}});
    OpenLine(2);
    PlayABoardLeftInPlace(GetParam().ending);
}

INSTANTIATE_TEST_SUITE_P(
    LeftInPlace, McuBoardAnsweringLate,
    ::testing::ValuesIn(benchline::LeftInPlaceCases()), benchline::LeftInPlaceName);

// The quickest swap of a fixture (0.1 s) after a board that refused its image: the fresh board reads
// as the failed one (the same chip id), so only the failed board's absence tells them apart, and the
// station's probe sees it.
TEST_F(McuLineRows, TheQuickestSwapOfAFailedBoardIsSeenAndTheNextBoardBurnt)
{
    MakeBench(2, {{0, QStringLiteral("fail@DownloadToFlash#1")}});
    OpenLine(2);
    PlayTheQuickestSwapAfterAFailure();
}

// A station's port is not to be chosen while the station burns on it (its tile would name a port it
// does not use); after "Disconnect all" it is, and the next "Connect all" burns at the port chosen.
TEST_F(McuLineRows, AConnectedStationsPortCannotBeChosenUntilDisconnectAll)
{
    MakeBench(2);
    OpenLine(2);
    auto* combo = line->Stations().at(0)->findChild<QComboBox*>(QStringLiteral("comCombo"));
    const auto chooseNext = [combo] {
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    };
    chooseNext();
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM3"));
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    chooseNext();
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM3"));
    line->findChild<QPushButton*>(QStringLiteral("btnDisconnectAll"))->click();
    EXPECT_TRUE(combo->isEnabled());
    chooseNext();
    EXPECT_EQ(combo->currentText(), QStringLiteral("COM4"));
}

}  // namespace
}  // namespace mculine

namespace mculine {
namespace {

// Two stations can never burn at one port: station 1 set to station 2's port after "Disconnect all" is
// refused at "Connect all" with a box naming both, and no station is connected (before, station 1 burnt
// station 2's board while station 2 waited for ever on a port it could not open).
TEST_F(McuLineRows, TwoStationsOnOnePortAreRefusedAtConnectAllNamingBoth)
{
    MakeBench(2);
    OpenLine(2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    line->findChild<QPushButton*>(QStringLiteral("btnDisconnectAll"))->click();
    auto* connectAll = line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return connectAll->isEnabled(); }, kEventBoundMs));
    auto* combo = line->Stations().at(0)->findChild<QComboBox*>(QStringLiteral("comCombo"));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText(), QStringLiteral("COM4"));
    // Each board put back fresh: a station that connected would burn it.
    Swap(0, kQuickSwapMs);
    Swap(1, kQuickSwapMs);
    prompt.messages.clear();
    connectAll->click();
    const QString boxes = prompt.Texts().join(QLatin1Char('\n'));
    EXPECT_TRUE(boxes.contains(QLatin1String("Station 1")) && boxes.contains(QLatin1String("station 2")) &&
                boxes.contains(QLatin1String("COM4")))
        << boxes.toStdString();
    for (int station = 0; station < 2; ++station) {
        EXPECT_FALSE(line->Stations().at(station)->IsStarted()) << station;
    }
    // No station runs, so nothing reaches a board.
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 0}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({1, 0}));
    EXPECT_TRUE(connectAll->isEnabled());
}

}  // namespace
}  // namespace mculine
