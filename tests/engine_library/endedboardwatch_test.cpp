// What a station knows of the board whose turn has just ended: when its result shows (once, and never
// after a Stop), how long a probe on a fresh link waits for it, and when silence on the kept link means
// that the board has left.
#include "engine/library/endedboardwatch.h"

#include <gtest/gtest.h>

namespace {

using Ending = EndedBoardWatch::Ending;

constexpr int kProbeMs = 40;
constexpr int kConnectWaitMs = 30000;
constexpr int kGraceMs = 1000;

class EndedBoardWatchTest : public ::testing::Test {
protected:
    void Begin(Ending ending) { watch.Begin(ending, [this] { ++shown; }, 0); }

    EndedBoardWatch watch;
    int shown = 0;
};

TEST_F(EndedBoardWatchTest, ABoardThatEndedOnAWorkingLinkShowsItsResultAtOnce)
{
    for (const Ending ending : {Ending::Passed, Ending::Failed}) {
        shown = 0;
        Begin(ending);
        EXPECT_EQ(shown, 1);
        watch.Answered();
        watch.ShowEnd();
        EXPECT_EQ(shown, 1);
        // Any board answering a fresh link could be the next one: only the content tells them apart.
        EXPECT_EQ(watch.FreshLinkWaitMs(false, kProbeMs, kConnectWaitMs), kProbeMs);
        EXPECT_EQ(watch.FreshLinkWaitMs(true, kProbeMs, kConnectWaitMs), kConnectWaitMs);
    }
}

TEST_F(EndedBoardWatchTest, SilenceOnTheKeptLinkIsALeavingUnlessTheBoardStoppedAnsweringInItsBurn)
{
    Begin(Ending::Passed);
    EXPECT_FALSE(watch.SilenceNeedsAFreshLink(true));

    Begin(Ending::Failed);
    EXPECT_FALSE(watch.SilenceNeedsAFreshLink(false));  // silent on a fresh link: gone
    EXPECT_TRUE(watch.SilenceNeedsAFreshLink(true));
    EXPECT_FALSE(watch.SilenceNeedsAFreshLink(true));  // once

    Begin(Ending::Failed);
    watch.Answered();
    EXPECT_FALSE(watch.SilenceNeedsAFreshLink(true));  // it answered the watch, then left
}

TEST_F(EndedBoardWatchTest, AHungCallShowsItsFailureOnceTheStationSeesItsPlace)
{
    Begin(Ending::Hung);
    EXPECT_EQ(shown, 0);
    // The board was in place as far as anyone could see: any board answering is the ended one.
    EXPECT_EQ(watch.FreshLinkWaitMs(false, kProbeMs, kConnectWaitMs), kConnectWaitMs);
    EXPECT_FALSE(watch.LibraryHolds(kGraceMs - 1, kGraceMs));
    EXPECT_EQ(shown, 0);
    watch.Answered();
    EXPECT_EQ(shown, 1);
    watch.ShowEnd();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(watch.HeldPastEnd());
}

TEST_F(EndedBoardWatchTest, ALibraryHoldingTheLinkPastTheGraceShowsTheFailureAndHidesTheSwap)
{
    Begin(Ending::Hung);
    EXPECT_TRUE(watch.LibraryHolds(kGraceMs, kGraceMs));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(watch.HeldPastEnd());
    EXPECT_TRUE(watch.LibraryHolds(kGraceMs + 5000, kGraceMs));
    EXPECT_EQ(shown, 1);
    // The failed board may have been swapped meanwhile: a long wait only where the content tells.
    EXPECT_EQ(watch.FreshLinkWaitMs(false, kProbeMs, kConnectWaitMs), kProbeMs);
    EXPECT_EQ(watch.FreshLinkWaitMs(true, kProbeMs, kConnectWaitMs), kConnectWaitMs);
}

TEST_F(EndedBoardWatchTest, AStoppedStationShowsNoResult)
{
    Begin(Ending::Hung);
    watch.Forget();
    watch.Answered();
    EXPECT_TRUE(watch.LibraryHolds(kGraceMs, kGraceMs));
    watch.ShowEnd();
    EXPECT_EQ(shown, 0);
}

}  // namespace
