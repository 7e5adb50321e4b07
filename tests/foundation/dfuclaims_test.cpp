// The process-wide claims on DFU boards: two stations never hold one serial, a station takes its own
// board back after it re-enumerated, and clearing frees every board.
#include "foundation/dfuclaims.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

class DfuClaims : public testing::Test {
protected:
    void SetUp() override { ClearDfuDeviceClaims(); }
    void TearDown() override { ClearDfuDeviceClaims(); }
};

TEST_F(DfuClaims, TwoStationsAndTwoBoards)
{
    QString first;
    QString second;
    QSet<QString> members;
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("A"), first, &members), DfuClaim::Claimed);
    EXPECT_EQ(first, QStringLiteral("A"));
    EXPECT_EQ(members, QSet<QString>{QStringLiteral("A")});
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("A"), second), DfuClaim::TakenByAnother);
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("B"), second), DfuClaim::Claimed);
    // Board A came back in DFU mode: its station takes it again; B is not for it.
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("A"), first), DfuClaim::AlreadyMine);
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("C"), first), DfuClaim::NotMine);
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("B"), first), DfuClaim::TakenByAnother);
    // Serials compare with case.
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("a"), first), DfuClaim::NotMine);
    EXPECT_EQ(ClaimedDfuSerialsNow(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));

    // A new burn of the same station starts with an empty claim of its own, but the set still holds
    // its board until a window clears it.
    QString restarted;
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("A"), restarted), DfuClaim::TakenByAnother);
    ClearDfuDeviceClaims();
    EXPECT_TRUE(ClaimedDfuSerialsNow().isEmpty());
    EXPECT_EQ(ClaimDfuSerial(QStringLiteral("A"), restarted), DfuClaim::Claimed);
}

TEST_F(DfuClaims, StationsRacingForOneBoardNeverBothWin)
{
    constexpr int kRounds = 100;
    constexpr int kStations = 4;
    for (int round = 0; round < kRounds; ++round) {
        ClearDfuDeviceClaims();
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < kStations; ++i) {
            threads.emplace_back(QThread::create([&] {
                while (!go.load()) {
                    QThread::yieldCurrentThread();
                }
                QString mine;
                if (ClaimDfuSerial(QStringLiteral("SAME"), mine) == DfuClaim::Claimed) {
                    ++winners;
                }
            }));
            threads.back()->start();
        }
        go = true;
        for (auto& t : threads) {
            t->wait();
        }
        ASSERT_EQ(winners.load(), 1) << "round " << round;
    }
}

}  // namespace
