// A Wi-Fi station on a production line, with its writes recorded and the board's bytes fed in: a board
// the station has ended keeps the station until it has left. Every refusal ends the board's turn and
// the station watches the board (the presence probe of state 8) instead of stopping or taking the same
// board again; a probe left unanswered means the board has left (it is never sent twice); the window's
// batch calls do not make the station forget a probe the board has just missed.
#include "controllers/wifi/wifidelays.h"
#include "controllers/wifi/wififrames.h"
#include "engine/timeouttable.h"
#include "foundation/chiptype.h"
#include "wifictrl_fixture.h"

#include <QThread>
#include <gtest/gtest.h>

using testsupport::WaitFor;

namespace {

constexpr uint kWaiting = static_cast<uint>(-3);
constexpr uint kDoing = static_cast<uint>(-2);
constexpr uint kRefused = 15;
constexpr uint kNoConnect = 1;

class StationLine : public wifitest::CtrlFixture {
protected:
    void SetUp() override
    {
        CtrlFixture::SetUp();
        ctrl->SetMultipleBurn(true);
        ctrl->SetAutoBurn(true);
        Connected();
    }

    QByteArray Probe() const
    {
        return QByteArray(reinterpret_cast<const char*>(g_baudSwitchFrames[0]), WifiFrames::kSettingsFrameSize);
    }

    // The board answers the probes `n` times; the station keeps probing it.
    void AnswerProbes(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().endsWith(Probe()); })) << i;
            ctrl->ClearSent();
            ctrl->Feed(Reply(0x5A));
        }
        ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().endsWith(Probe()); }));
    }
};

TEST_F(StationLine, ARefusedBoardIsWatchedUntilItLeavesThenTheStationLooksForTheNext)
{
    struct Case {
        const char* name;
        int state;  // what the station waits for when the board refuses
        uint8_t status;
    };
    for (const Case& c : {Case{"command", 22, 0xA5}, Case{"end reply", 15, 0xA5}, Case{"end reply status 0", 15, 0x00},
                          Case{"baud switch", 27, 0xA5}, Case{"die id read", 28, 0xA5}, Case{"erase", 26, 0xA5}}) {
        SCOPED_TRACE(c.name);
        Make(3);
        ctrl->SetMultipleBurn(true);
        ctrl->SetAutoBurn(true);
        Connected();
        SetState(c.state);
        ctrl->ClearSent();
        ctrl->Feed(Reply(c.status, 4));
        ASSERT_TRUE(WaitForState(8)) << ctrl->GetState();
        ASSERT_TRUE(WaitFor([&] { return reports->results == QList<uint>{kRefused}; }));
        AnswerProbes(3);
        EXPECT_EQ(ctrl->GetState(), 8);
        EXPECT_EQ(reports->results, QList<uint>{kRefused}) << "the board in place is neither burnt again nor waiting";
        // The board is taken out: its next probe goes unanswered.
        ASSERT_TRUE(WaitFor([&] { return reports->results == QList<uint>({kRefused, kWaiting}); }))
            << reports->results.size();
        ASSERT_TRUE(WaitFor([&] { return reports->AllText().endsWith(QStringLiteral("Waiting")); }));
        ASSERT_TRUE(WaitForState(2)) << "the station looks for its next board";
    }
}

TEST_F(StationLine, AnUnansweredProbeIsNeverSentAgainThoughItsAnswerIsAwaitedTwice)
{
    ctrl->OnWorker([&] { ctrl->EnterConfirmConnect(); });
    AnswerProbes(2);
    ctrl->ClearSent();
    const auto retries = [&] {
        int count = 0;
        ctrl->OnWorker([&] { count = ctrl->confirmRetryCount; });
        return count;
    };
    // The first wait runs out: no second probe, which the next board of a quick swap could answer.
    ASSERT_TRUE(WaitFor([&] { return retries() == 1; }));
    EXPECT_TRUE(ctrl->Sent().isEmpty()) << ctrl->Sent().toHex().constData();
    // A late answer (a loaded machine) still keeps the board.
    ctrl->Feed(Reply(0x5A));
    ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().endsWith(Probe()); }));
    EXPECT_EQ(ctrl->GetState(), 8);
    EXPECT_NE(ctrl->GetResult(), -3);
    // This probe is never answered: the board has left.
    ctrl->ClearSent();
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == -3; }));
    EXPECT_TRUE(ctrl->Sent().isEmpty()) << ctrl->Sent().toHex().constData();
}

TEST_F(StationLine, TheWindowsBatchCallsNeitherEndTheWatchNorForgetAMissedProbe)
{
    ctrl->OnWorker([&] {
        ctrl->SetResult(0);
        ctrl->EnterConfirmConnect();
    });
    AnswerProbes(1);
    // The window starts its next batch and marks the station as not started.
    ctrl->OnWorker([&] {
        ctrl->SetResult(-3);
        ctrl->SetResultFromAToB(-3, 1);
    });
    EXPECT_EQ(ctrl->GetState(), 8);
    AnswerProbes(2);
    // The board leaves; the window's batch marks the station again while its probe is unanswered.
    ctrl->ClearSent();
    ctrl->OnWorker([&] {
        ctrl->SetResult(-3);
        ctrl->SetResultFromAToB(-3, 1);
    });
    // No new probe: a fresh board plugged in meanwhile would answer it and be taken for the old one.
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == -3 && ctrl->GetState() == 2; }));
    EXPECT_TRUE(ctrl->Sent().isEmpty()) << ctrl->Sent().toHex().constData();
}

TEST_F(StationLine, TheWindowsWaitingNeitherEndsNorRestartsABurn)
{
    ctrl->OnWorker([&] {
        ctrl->SetResult(-2);
        ctrl->SetState(11);
    });
    // The window's next batch marks its stations Waiting, then the ones still waiting as not started.
    ctrl->OnWorker([&] {
        ctrl->SlotSetResult(static_cast<WPARAM>(static_cast<qint64>(-3)));
        ctrl->SetResultFromAToB(-3, 1);
    });
    EXPECT_EQ(ctrl->GetResult(), -2);
    EXPECT_EQ(ctrl->GetState(), 11);
    // Without a board under way the window's Waiting is taken.
    ctrl->OnWorker([&] { ctrl->SetResult(15); });
    ctrl->OnWorker([&] { ctrl->SlotSetResult(static_cast<WPARAM>(static_cast<qint64>(-3))); });
    EXPECT_EQ(ctrl->GetResult(), -3);
}

// A board that refuses every handshake has answered: the station says "Doing" at its first refusal and
// fails it with 1 once: after its refusals have gone on for the limit (the command line's connect
// time-out), or as soon as they stop (the board was taken out). Either way it is then watched, not
// tried again; a station with no limit of its own otherwise waits for a board without one.
TEST_F(StationLine, ABoardRefusingEveryHandshakeIsDoingThenFailsOnce)
{
    struct Case {
        const char* name;
        int limitMs;      // of its refusals
        int goneMs;       // of the silence after its last refusal
        bool refusesOn;   // it answers every handshake with a refusal (else only the first)
    };
    for (const Case& c : {Case{"refusals go on past the limit", 400, 60000, true},
                          Case{"refusals stop", 60000, 100, false}}) {
        SCOPED_TRACE(c.name);
        Make(3);
        ctrl->SetMultipleBurn(true);
        ctrl->SetAutoBurn(true);
        ctrl->SetConnectTimeout(-1);
        TimeoutTable table = ctrl->GetTimeoutTable();
        table.familyDelays.insert(QString::fromLatin1(WifiDelay::kRefusedHandshakeLimit.name), c.limitMs);
        table.familyDelays.insert(QString::fromLatin1(WifiDelay::kRefusingBoardGone.name), c.goneMs);
        table.familyDelays.insert(QString::fromLatin1(WifiDelay::kRestartStartUp.name), 1);
        ctrl->SetTimeoutTable(table);
        ctrl->OnWorker([&] { ctrl->StartConnect(); });
        ASSERT_EQ(ctrl->GetState(), 2);
        // Nothing answers yet: the station waits for its board, however long.
        QThread::msleep(100);
        EXPECT_TRUE(reports->results.isEmpty());
        ctrl->Feed("\r\nboot rom\r\n" + Reply(0xA5, 1));
        ASSERT_TRUE(WaitFor([&] { return reports->results == QList<uint>{kDoing}; })) << reports->results.size();
        EXPECT_EQ(ctrl->GetState(), 2);
        const auto failed = [&] { return reports->results.mid(0, 2) == QList<uint>({kDoing, kNoConnect}); };
        while (c.refusesOn && !failed() && WaitFor([&] { return !ctrl->Sent().isEmpty(); })) {
            ctrl->ClearSent();
            ctrl->Feed(Reply(0xA5, 1));
        }
        ASSERT_TRUE(WaitFor(failed)) << reports->results.size();
        if (c.refusesOn) {
            // Held: its refusals answer the probes, and it is neither tried again nor failed again.
            ASSERT_TRUE(WaitForState(8)) << ctrl->GetState();
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().endsWith(Probe()); })) << i;
                ctrl->ClearSent();
                ctrl->Feed(Reply(0xA5, 1));
            }
            EXPECT_EQ(ctrl->GetState(), 8);
            EXPECT_EQ(reports->results, QList<uint>({kDoing, kNoConnect}));
        } else {
            // Gone: its probe goes unanswered, and the station looks for its next board.
            ASSERT_TRUE(WaitFor([&] { return reports->results == QList<uint>({kDoing, kNoConnect, kWaiting}); }))
                << reports->results.size();
            ASSERT_TRUE(WaitForState(2)) << ctrl->GetState();
        }
        EXPECT_EQ(reports->results.count(kNoConnect), 1);
    }
}

// After a pass with "reset after success" the board restarts in its boot ROM, at the start-up speed:
// the probe goes there, so the board in place answers and is not taken for a new one.
TEST_F(StationLine, AfterAResetAfterSuccessTheProbeGoesAtTheStartupSpeed)
{
    g_baudSwitchFrames[1][8] = 0x00;  // the configured speed: 921600 (0x000E1000)
    g_baudSwitchFrames[1][9] = 0x10;
    g_baudSwitchFrames[1][10] = 0x0E;
    ctrl->SetResetAfterSuccess(true);
    ctrl->AddJob(2, BinFileInfo{}, QStringLiteral("\n"));
    ctrl->OnWorker([&] { ctrl->SetComParams(921600, 8, 1, 0, 0); });
    Connected();
    ctrl->ClearSent();
    EXPECT_EQ(StartNext(), 0);
    ASSERT_TRUE(WaitForState(8));
    EXPECT_EQ(ctrl->GetResult(), 0);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().endsWith(Probe()); })) << ctrl->Sent().toHex().constData();
    EXPECT_TRUE(ctrl->Sent().contains(WifiFrames::ResetFrame(g_frameMagic)));
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flow = 0;
    ctrl->GetComParams(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(baud, 115200);
}

}  // namespace
