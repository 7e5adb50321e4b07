// The Wi-Fi controller's state machine with its writes recorded and the device's bytes fed in: the
// handshake, the receive buffer rules, the family's YMODEM steps, replies and the stage switch.
#include "controllers/wifi/wififrames.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "wifictrl_fixture.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using testsupport::WaitFor;
using wifitest::Reports;
using wifitest::TestWifiCtrl;

namespace {

constexpr char kAck = 0x06;
constexpr int kEraseBoundMs = 600000;

class WifiCtrl : public wifitest::CtrlFixture {
protected:
    bool WaitState7AndText(const QString& text)
    {
        return WaitFor([&] { return ctrl->GetState() == 7 && reports->AllText().contains(text); });
    }
    // Flash boot with an erase-all end job that the connect starts, one family delay set; the erase
    // waits long enough for a loaded machine to get round to feeding its reply.
    void EraseAllStartedByTheConnect(const WifiDelay::Delay& delay, int ms)
    {
        ctrl->SetBootMode(1);
        ctrl->SetAutoBurn(true);
        ctrl->SetOnlyEraseAll(true);
        ctrl->SetConnectTimeout(600000);
        ctrl->OnWorker([&] { ctrl->BuildBurnCmdList({}); });
        TimeoutTable table = ctrl->timeouts;
        table.familyDelays.insert(QString::fromLatin1(delay.name), ms);
        table.eraseMs = kEraseBoundMs;
        ctrl->SetTimeoutTable(table);
        SetState(2);
    }
};

TEST_F(WifiCtrl, ARefusedHandshakeKeepsConnectingAndAnAcceptedOneConnects)
{
    ctrl->SetConnectTimeout(600000);
    ctrl->OnWorker([&] { ctrl->StartConnect(); });
    EXPECT_EQ(ctrl->GetState(), 2);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().size() >= 36; }));
    EXPECT_EQ(ctrl->Sent().left(18), ConfiguredFrame(WifiFrames::kRomHandshake));

    ctrl->Feed("\r\nboot rom\r\n" + Reply(0xA5, 9));
    EXPECT_EQ(ctrl->GetState(), 2);
    EXPECT_FALSE(ctrl->IsConnected());
    ctrl->Feed("\r\nboot rom\r\n" + Reply(0x5A, 7));
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_TRUE(ctrl->IsConnected());
    EXPECT_EQ(ctrl->GetReplyProductType(), 7);
    EXPECT_EQ(ctrl->rxLength, 0);
    const int sentAtConnect = ctrl->Sent().size();
    QThread::msleep(50);
    EXPECT_EQ(ctrl->Sent().size(), sentAtConnect);  // the connect timer is gone
}

// The ROM asks for the loader with 'C' right behind its handshake reply. When both come in one block
// the loader goes out at once; the connect bytes themselves are still dropped, and a 'C' that is not
// right behind the reply (device text) starts nothing.
TEST_F(WifiCtrl, TheRomsRequestBehindTheHandshakeReplyStartsTheLoaderAtOnce)
{
    struct Case {
        const char* name;
        QByteArray behindReply;
        bool startsAtOnce;
    };
    const Case cases[] = {{"C in the same block", "C", true},
                          {"no C yet", "", false},
                          {"text with a C", "\r\nCRC ok\r\n", false}};
    const QByteArray content = wifitest::PatternBytes(1500);
    const QString path = WriteImage(QStringLiteral("loader.bin"), content);
    const QByteArray header = wifitest::ReferenceWifiHeader("loader.bin", "1500");
    for (const Case& c : cases) {
        Make(3);
        ctrl->AddJob(3, wifitest::ImageRecord(path, QStringLiteral("loader.bin"), 0, content.size(), 0),
                     QStringLiteral("\n"));
        ctrl->SetAutoBurn(true);
        ctrl->SetConnectTimeout(600000);
        SetState(2);
        ctrl->Feed("\r\nboot rom\r\n" + Reply(0x5A, 7) + c.behindReply);
        if (c.startsAtOnce) {
            ASSERT_TRUE(WaitForState(10)) << c.name;
            EXPECT_TRUE(WaitFor([&] { return ctrl->Sent().size() >= header.size(); })) << c.name;
            EXPECT_EQ(TakeSent(), header) << c.name;
            continue;
        }
        ASSERT_TRUE(WaitForState(9)) << c.name;
        EXPECT_TRUE(TakeSent().isEmpty()) << c.name;
        ctrl->Feed("C");  // the ROM's next request
        EXPECT_EQ(ctrl->GetState(), 10) << c.name;
        EXPECT_EQ(TakeSent(), header) << c.name;
    }
}

// The board answers every handshake that was under way when the first answer connected. Answers that
// arrive before the first job starts are dropped, never taken for the job's reply: an erase-all end
// job must wait for the erase, not pass on a late handshake answer (with the flash untouched).
TEST_F(WifiCtrl, LateHandshakeAnswersBeforeTheFirstJobAreNotItsReply)
{
    EraseAllStartedByTheConnect(WifiDelay::kStartAfterConnect, 300);
    // The late answer reaches the worker while it pauses after the connect.
    std::thread late([&] {
        QThread::msleep(80);
        ctrl->Feed(Reply(0x5A, 7));
    });
    ctrl->Feed(Reply(0x5A, 7));
    late.join();
    ASSERT_TRUE(WaitForState(26));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl->GetState(), 26);
    EXPECT_FALSE(reports->results.contains(0u)) << "passed without the erase";
    ctrl->Feed(Reply(0x5A));  // the loader has erased
    ASSERT_TRUE(WaitFor([&] { return reports->results.contains(0u); }));
}

// Three handshakes went out before the first answer connected; the other two answers come whenever the
// board gets to them, with the very bytes of the erase reply. However late they come, the erase-all
// goes out only after both, and only the reply after it passes the run.
TEST_F(WifiCtrl, AnswersOwedToHandshakesAreNeverTakenForTheFirstJobsReply)
{
    EraseAllStartedByTheConnect(WifiDelay::kSettleLimit, 600000);  // the limit only stops a hang
    Tick(3);
    ctrl->Feed(Reply(0x5A));
    ASSERT_TRUE(WaitForState(7));
    ctrl->Feed(Reply(0x5A));
    // Long past the quiet pause, one answer is still owed: the erase has not gone out.
    EXPECT_FALSE(WaitForState(26, 500));
    EXPECT_FALSE(TakeSent().contains(WifiFrames::EraseAllFrame(g_frameMagic)));
    ctrl->Feed(Reply(0x5A));
    ASSERT_TRUE(WaitForState(26));
    // The worker enters the state before it writes the frame (the reply must find it there): the
    // write is waited for, not assumed.
    EXPECT_TRUE(WaitFor([&] { return ctrl->Sent().contains(WifiFrames::EraseAllFrame(g_frameMagic)); }));
    EXPECT_FALSE(reports->results.contains(0u));
    ctrl->Feed(Reply(0x5A));  // the loader has erased
    ASSERT_TRUE(WaitFor([&] { return reports->results.contains(0u); }));
}

// A board that was not listening yet (or was busy) never answers some handshakes: the first job starts
// at the settle limit all the same.
TEST_F(WifiCtrl, HandshakesTheBoardNeverHeardDelayTheFirstJobOnlyToTheSettleLimit)
{
    EraseAllStartedByTheConnect(WifiDelay::kSettleLimit, 200);
    Tick(5);
    ctrl->Feed(Reply(0x5A));
    ASSERT_TRUE(WaitForState(26, 30000));
    ctrl->Feed(Reply(0x5A));
    ASSERT_TRUE(WaitFor([&] { return reports->results.contains(0u); }));
}

// The loader waits for the ROM's 'C', which no handshake answer carries: answers still owed never
// hold it back, whatever the settle limit.
TEST_F(WifiCtrl, AnswersOwedDoNotHoldBackTheLoader)
{
    const QByteArray content = wifitest::PatternBytes(1500);
    const QString path = WriteImage(QStringLiteral("loader.bin"), content);
    ctrl->AddJob(3, wifitest::ImageRecord(path, QStringLiteral("loader.bin"), 0, content.size(), 0), QStringLiteral("\n"));
    ctrl->SetAutoBurn(true);
    ctrl->SetConnectTimeout(600000);
    TimeoutTable table = ctrl->timeouts;
    table.familyDelays.insert(QString::fromLatin1(WifiDelay::kSettleLimit.name), 600000);
    ctrl->SetTimeoutTable(table);
    SetState(2);
    Tick(5);
    ctrl->Feed("\r\nboot rom\r\n" + Reply(0x5A, 7));
    ASSERT_TRUE(WaitForState(9));
    ctrl->Feed("C");
    EXPECT_EQ(ctrl->GetState(), 10);
}

TEST_F(WifiCtrl, AShortBufferEndingInCConnectsOthersWait)
{
    SetState(2);
    ctrl->Feed("xy");
    EXPECT_EQ(ctrl->GetState(), 2);
    ctrl->Feed("C");
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_TRUE(ctrl->IsConnected());
}

TEST_F(WifiCtrl, ConnectTicksGiveUpWithResultOneAtTheTickLimit)
{
    ctrl->SetConnectTimeout(50);
    ctrl->SetConnectInterval(0);  // taken as 10 ms: five ticks
    SetState(2);
    Tick(4);
    EXPECT_EQ(ctrl->GetState(), 2);
    Tick();
    EXPECT_EQ(ctrl->GetResult(), 1);
    EXPECT_EQ(ctrl->GetState(), 7);
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Wait connect success flag timeout.\n")); }));
}

// Stations connect with a time-out of -1: they wait for their next board as long as it takes.
TEST_F(WifiCtrl, ATimeOutOfZeroOrLessNeverEndsTheConnect)
{
    for (const int timeout : {0, -1}) {
        ctrl->SetConnectTimeout(timeout);
        ctrl->SetConnectInterval(0);
        SetState(2);
        Tick(500);
        EXPECT_EQ(ctrl->GetState(), 2) << timeout;
        EXPECT_NE(ctrl->GetResult(), 1) << timeout;
        EXPECT_FALSE(reports->AllText().contains(QStringLiteral("Wait connect success flag timeout."))) << timeout;
    }
}

// Stations connect with no time-out (-1): every tick asks again, none gives up (which would count a
// failure every 10 ms and reconnect forever).
TEST_F(WifiCtrl, AConnectTimeOutOfZeroOrLessNeverGivesUp)
{
    for (const int timeout : {-1, 0}) {
        Make(3);
        ctrl->SetConnectTimeout(timeout);
        SetState(2);
        Tick(500);
        EXPECT_EQ(ctrl->GetState(), 2) << timeout;
        EXPECT_EQ(ctrl->GetResult(), 0) << timeout;
        EXPECT_EQ(ctrl->Sent().size(), 500 * 18) << timeout;  // one handshake frame per tick
        ctrl->Feed(Reply(0x5A, 7));
        EXPECT_TRUE(ctrl->IsConnected()) << timeout;
    }
    EXPECT_FALSE(reports->AllText().contains(QStringLiteral("Wait connect success flag timeout.")));
}

TEST_F(WifiCtrl, Chips7And38FillWithFiveFfBytesBeforeEachFrame)
{
    Make(38);
    SetState(2);
    Tick(12);
    const QByteArray frame(reinterpret_cast<const char*>(g_baudSwitchFrames[1]), 18);
    const QByteArray cycle = QByteArray(5, '\xFF') + frame;
    EXPECT_EQ(ctrl->Sent(), cycle + cycle);
}

TEST_F(WifiCtrl, HandshakeFramesFollowBootModeAndTheSwitchAfterTheLoader)
{
    WifiFrames::SetSettingsCommand(g_baudSwitchFrames[1], WifiFrames::kRomHandshake);
    g_baudSwitchFrames[1][8] = 0x00;  // 921600 = 0x000E1000
    g_baudSwitchFrames[1][9] = 0x10;
    g_baudSwitchFrames[1][10] = 0x0E;
    WifiFrames::SetSettingsCommand(g_baudSwitchFrames[1], WifiFrames::kRomHandshake);
    SetState(2);
    Tick();
    EXPECT_EQ(TakeSent(), ConfiguredFrame(WifiFrames::kRomHandshake));
    ctrl->SetSwitchBaudRateAfterLoader(true);
    Tick();
    EXPECT_EQ(TakeSent(), QByteArray(reinterpret_cast<const char*>(g_baudSwitchFrames[0]), 18));
    ctrl->SetBootMode(1);
    Tick();
    EXPECT_EQ(TakeSent(), ConfiguredFrame(WifiFrames::kFlashHandshake));
    EXPECT_EQ(WifiFrames::SettingsOfFrame(g_baudSwitchFrames[1]).baudRate, 921600);
}

TEST_F(WifiCtrl, TheBootConsoleConnectsOnDeadbeefEvenWithTheOtherMagic)
{
    wifitest::UseChip(app, 4);
    Make(4);
    ASSERT_EQ(g_frameMagic, 0xF5E6D7C8u);
    ctrl->SetBootMode(2);
    ctrl->SetConnectTimeout(600000);
    ctrl->OnWorker([&] { ctrl->StartConnect(); });
    EXPECT_EQ(ctrl->GetState(), 3);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().size() >= 2; }));
    EXPECT_EQ(ctrl->Sent().left(2), QByteArray(2, '\x03'));
    ctrl->Feed(QByteArray(40, 'x'));
    EXPECT_EQ(ctrl->rxLength, 12);  // only what can still hold the start of the mark
    ctrl->Feed("\r\n# " + QByteArray::fromHex("EFBEAD"));
    EXPECT_EQ(ctrl->GetState(), 3);
    ctrl->Feed(QByteArray::fromHex("DE"));
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_TRUE(ctrl->IsConnected());
    const int sent = ctrl->Sent().size();
    EXPECT_TRUE(ctrl->Sent().endsWith('\x03'));
    QThread::msleep(50);
    EXPECT_EQ(ctrl->Sent().size(), sent);  // no more ticks
}

TEST_F(WifiCtrl, APassiveStationConnectsOnTheBoardsReply)
{
    ctrl->SetPassiveConnect(true);
    ctrl->SetConnectTimeout(600000);
    ctrl->OnWorker([&] { ctrl->StartConnect(); });
    EXPECT_EQ(ctrl->GetState(), 5);
    EXPECT_EQ(ctrl->GetWaitId(), 2);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Sent().size() >= 18; }));
    EXPECT_EQ(ctrl->Sent().left(18), ConfiguredFrame(WifiFrames::kRomHandshake));
    ctrl->Feed(Reply(0x5A, 1).left(5));
    EXPECT_EQ(ctrl->GetState(), 5);
    ctrl->Feed(Reply(0x5A, 1).mid(5));
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_TRUE(ctrl->IsConnected());
}

TEST_F(WifiCtrl, IdleRepliesAreDroppedAndTheTextAroundThemPrinted)
{
    Connected();
    ctrl->Feed("abc" + Reply(0x5A) + "def" + Reply(0xA5) + "\r\n" + QByteArray(1, kAck));
    ASSERT_TRUE(WaitFor([&] { return !reports->texts.isEmpty(); }));
    EXPECT_EQ(reports->AllText(), QStringLiteral("abcdef\r\n"));
    EXPECT_EQ(ctrl->rxLength, 0);
    EXPECT_EQ(ctrl->GetResult(), 0);
}

TEST_F(WifiCtrl, Chip29EchoesAreCutOutAndAPartEchoHoldsTheTextBack)
{
    Make(29);
    Connected();
    const QByteArray heartbeat = WifiFrames::HeartbeatBytes();
    ctrl->OnWorker([&] { ctrl->SlotHeartbeatTimer(); });
    EXPECT_EQ(TakeSent(), heartbeat);
    ctrl->Feed("erase " + heartbeat.left(8));
    EXPECT_EQ(ctrl->rxLength, 14);  // waiting for the rest of the echo
    ctrl->Feed(heartbeat.mid(8) + "ok\r\n");
    ASSERT_TRUE(WaitFor([&] { return !reports->texts.isEmpty(); }));
    EXPECT_EQ(reports->AllText(), QStringLiteral("erase ok\r\n"));

    SetState(15);  // a state that keeps its bytes
    ctrl->Feed(QByteArray(120, 'z'));
    EXPECT_EQ(ctrl->rxLength, 120);
    ctrl->Feed(QByteArray(1, kAck));
    EXPECT_EQ(ctrl->rxLength, 1);
}

// The window calls the tool commands on its own thread while the worker receives. Their frames must
// go out on the worker, which alone sets the echo the receive path cuts and the state that takes the
// reply: on the echoing chip the echo never reaches the log and the reply ends the command, with the
// line that says so after what the board printed (the window's "Erase all begin!" has no line end).
TEST_F(WifiCtrl, ToolCommandsFromTheWindowThreadGoOutOnTheWorkerAndTheirEchoIsCut)
{
    struct Case {
        const char* name;
        std::function<void(TestWifiCtrl&)> call;
        QByteArray frame;
        int waitState;
        QString log;
    };
    const Case cases[] = {
        {"erase all", [](TestWifiCtrl& c) { c.SendEraseAll(); }, WifiFrames::EraseAllFrame(g_frameMagic), 26,
         QStringLiteral("\ndone\r\nErase all done.\n")},
        {"eFuse", [](TestWifiCtrl& c) { c.ReadEfuse(8, 16); }, WifiFrames::ReadEfuseFrame(g_frameMagic, 8, 16), 23,
         QStringLiteral("done\r\nRead efuse done: 16 bits from start bit 0x8.\n")},
        {"reset", [](TestWifiCtrl& c) { c.ResetDevice(); }, WifiFrames::ResetFrame(g_frameMagic), 25,
         QStringLiteral("done\r\n")},
    };
    for (const Case& c : cases) {
        Make(29);
        Connected();
        QThread* workerThread = nullptr;
        ctrl->OnWorker([&] { workerThread = QThread::currentThread(); });
        c.call(*ctrl);
        ASSERT_TRUE(WaitFor([&] { return ctrl->Sent() == c.frame; })) << c.name;
        EXPECT_EQ(ctrl->ThreadsAtWrites(), QList<QThread*>{workerThread}) << c.name;
        EXPECT_EQ(ctrl->StatesAtWrites(), QList<int>{c.waitState}) << c.name;
        ctrl->Feed(c.frame + "done\r\n" + Reply(0x5A));
        ASSERT_TRUE(WaitState7AndText(c.log)) << c.name;
        EXPECT_EQ(reports->AllText(), c.log) << c.name;
        EXPECT_EQ(ctrl->GetResult(), 0) << c.name;
    }
}

// The family's YMODEM steps for a loader: block 0 names the job, the 'C' resend rules, the 'C' after
// EOT among device text, and the end reply.
TEST_F(WifiCtrl, ALoaderGoesOutBlockByBlockWithResendsOnRequest)
{
    ctrl->UseShortDelays(3000);  // the test waits out the resend debounce in state 11
    const QByteArray content = wifitest::PatternBytes(2500);
    const QString path = WriteImage(QStringLiteral("loader.bin"), content);
    ctrl->AddJob(3, wifitest::ImageRecord(path, QStringLiteral("loader.bin"), 0, content.size(), 0), QStringLiteral("\n"));
    Connected();
    EXPECT_EQ(StartNext(), 0);
    EXPECT_EQ(ctrl->GetState(), 9);
    EXPECT_EQ(ctrl->GetResult(), -2);
    EXPECT_EQ(ctrl->packageSize, 1024);

    const QByteArray header = wifitest::ReferenceWifiHeader("loader.bin", "2500");
    const QByteArray blocks = wifitest::ReferenceWifiBlocks(content, 1024);
    ctrl->Feed("C");
    EXPECT_EQ(ctrl->GetState(), 10);
    EXPECT_EQ(TakeSent(), header);
    ctrl->Feed("C");  // block 0 again
    EXPECT_EQ(TakeSent(), header);
    ctrl->Feed(QByteArray(1, kAck));
    EXPECT_EQ(ctrl->GetState(), 11);
    EXPECT_EQ(TakeSent(), blocks.left(1029));
    ctrl->Feed("C");  // too soon after the ACK: the loader repeats its request anyway
    EXPECT_TRUE(TakeSent().isEmpty());
    QThread::msleep(320);
    ctrl->Feed("C");
    EXPECT_EQ(TakeSent(), blocks.left(1029));
    ctrl->Feed(QByteArray(1, kAck));
    EXPECT_EQ(TakeSent(), blocks.mid(1029, 1029));
    ctrl->Feed(QByteArray(1, kAck));
    EXPECT_EQ(ctrl->GetState(), 12);
    EXPECT_EQ(TakeSent(), blocks.mid(2058));
    ctrl->Feed("C");  // the last block is resent at once
    EXPECT_EQ(TakeSent(), blocks.mid(2058));
    ctrl->Feed(QByteArray(1, kAck));
    EXPECT_EQ(ctrl->GetState(), 13);
    EXPECT_EQ(TakeSent(), QByteArray(1, '\x04'));
    ctrl->Feed("BOOT ABC\r\n");
    EXPECT_EQ(ctrl->GetState(), 13);
    ctrl->Feed("C");
    EXPECT_EQ(ctrl->GetState(), 14);
    EXPECT_EQ(TakeSent(), wifitest::ReferenceEndOfBatch());
    ctrl->Feed(QByteArray(1, kAck) + Reply(0x5A));
    EXPECT_EQ(ctrl->GetState(), 7);
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("All images burnt successfully.")); }));
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("\r\nloader.binStart burning ")));
    EXPECT_EQ(ctrl->ymodemBlockNumber, 0);
}

TEST_F(WifiCtrl, ImageJobsAwaitTheCommandReplyThenSendAtTheConfiguredBlockSize)
{
    struct Case {
        int configured;
        int used;
    };
    for (const Case c : {Case{4096, 4096}, Case{8192, 8192}, Case{1000, 1024}}) {
        Make(3);
        ctrl->UseShortDelays(3000);
        const QByteArray content = wifitest::PatternBytes(9000, c.configured);
        const QString path = WriteImage(QStringLiteral("pkg.bin"), QByteArray(100, 'h') + content);
        BinFileInfo image = wifitest::ImageRecord(path, QStringLiteral("app.bin"), 100, content.size(), 1);
        WifiFrames::WholeErases firstErase;
        ctrl->OnWorker([&] { ctrl->BuildImageCommand(image, firstErase); });
        ctrl->binFileMap[0] = image;
        ctrl->SetFilePath(0, path);
        ctrl->SetYmodemPackageSize(c.configured);
        Connected();
        EXPECT_EQ(StartNext(), 0);
        EXPECT_EQ(ctrl->GetState(), 22);
        EXPECT_EQ(TakeSent(), WifiFrames::JobTextToBytes(ctrl->commandList.at(0)));
        EXPECT_EQ(ctrl->packageSize, c.used);
        ctrl->Feed(Reply(0x00));  // status 0 is no refusal here
        EXPECT_EQ(ctrl->GetState(), 9);
        ctrl->Feed("C");
        EXPECT_EQ(TakeSent(), wifitest::ReferenceWifiHeader("app.bin", "9000"));
        const QByteArray blocks = wifitest::ReferenceWifiBlocks(content, c.used);
        while (ctrl->GetState() == 10 || ctrl->GetState() == 11) {
            ctrl->Feed(QByteArray(1, kAck));
        }
        EXPECT_EQ(ctrl->GetState(), 12) << c.configured;
        ctrl->Feed(QByteArray(1, kAck));
        EXPECT_EQ(TakeSent(), blocks + '\x04') << c.configured;
    }
}

// Without a loader (flash boot) the first image job is where the burn starts: it reports "Doing" once,
// as a loader job does, so a multi-station batch counts the board; later jobs report nothing new.
TEST_F(WifiCtrl, AFlashBootBurnReportsDoingAtItsFirstJobOnce)
{
    ctrl->SetBootMode(1);
    const QString path = WriteImage(QStringLiteral("app.bin"), QByteArray(10, 'a'));
    WifiFrames::WholeErases firstErase;
    for (int i = 0; i < 2; ++i) {
        BinFileInfo image = wifitest::ImageRecord(path, QStringLiteral("app%1.bin").arg(i), 0, 10, 1);
        image.burnAddr = QStringLiteral("0x%1").arg(i * 0x10000, 0, 16);  // apart in flash
        ctrl->OnWorker([&] { ctrl->BuildImageCommand(image, firstErase); });
        ctrl->binFileMap[i] = image;
        ctrl->SetFilePath(i, path);
    }
    Connected();
    EXPECT_EQ(StartNext(), 0);
    EXPECT_EQ(ctrl->GetState(), 22);
    EXPECT_EQ(ctrl->GetResult(), -2);
    ASSERT_TRUE(WaitFor([&] { return reports->results.contains(static_cast<uint>(-2)); }));
    Connected();
    EXPECT_EQ(StartNext(), 0);  // the second job
    QCoreApplication::processEvents();
    EXPECT_EQ(reports->results, QList<uint>{static_cast<uint>(-2)});
}

TEST_F(WifiCtrl, RefusedEndRepliesAndAMissingOneFailWithFifteen)
{
    struct Case {
        QByteArray bytes;  // empty: no reply at all, the wait expires
        QString text;
    };
    for (const Case& c : {Case{Reply(0xA5, 4), QStringLiteral("ACK fail return:4\n")},
                          Case{Reply(0x00, 0), QStringLiteral("ACK fail return:0\n")},
                          Case{QByteArray(), QStringLiteral("Wait VKLoader End ACK timeout.\nACK fail return:0\n")}}) {
        Make(3);
        if (!c.bytes.isEmpty()) {
            // The reply comes from this thread a moment after the wait starts: the wait must not end
            // first on a loaded machine.
            TimeoutTable table = ctrl->GetTimeoutTable();
            table.replyMs = 60000;
            ctrl->SetTimeoutTable(table);
        }
        Connected();
        ctrl->OnWorker([&] {
            ctrl->currentImageIndex = 1;
            ctrl->SetState(15);
            ctrl->StartTimeoutTimer();
        });
        if (!c.bytes.isEmpty()) {
            ctrl->Feed(c.bytes);
        }
        ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == 15; }));
        EXPECT_EQ(ctrl->GetState(), 7);
        EXPECT_EQ(ctrl->currentImageIndex, 0);
        ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(c.text); })) << reports->AllText().toStdString();
    }
}

TEST_F(WifiCtrl, ARefusedCommandFailsWithFifteenAndTheCode)
{
    const QString path = WriteImage(QStringLiteral("app.bin"), QByteArray(10, 'a'));
    BinFileInfo image = wifitest::ImageRecord(path, QStringLiteral("app.bin"), 0, 10, 1);
    WifiFrames::WholeErases firstErase;
    ctrl->OnWorker([&] { ctrl->BuildImageCommand(image, firstErase); });
    ctrl->binFileMap[0] = image;
    ctrl->SetFilePath(0, path);
    Connected();
    EXPECT_EQ(StartNext(), 0);
    ctrl->Feed("erase..." + Reply(0xA5, 3));
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_EQ(ctrl->GetResult(), 15);
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("ACK fail return:3\n")); }));
}

TEST_F(WifiCtrl, JobsCannotStartUnconnectedNorWithAnEmptyImage)
{
    EXPECT_EQ(StartNext(), 2);  // no jobs
    const QString empty = WriteImage(QStringLiteral("empty.bin"), QByteArray());
    WifiFrames::WholeErases firstErase;
    BinFileInfo image = wifitest::ImageRecord(empty, QStringLiteral("empty.bin"), 0, 0, 1);
    ctrl->OnWorker([&] { ctrl->BuildImageCommand(image, firstErase); });
    ctrl->SetFilePath(0, empty);
    EXPECT_EQ(StartNext(), 3215);
    Connected();
    EXPECT_EQ(StartNext(), 51);
    EXPECT_TRUE(ctrl->Sent().isEmpty());  // nothing goes out for a job that cannot start
    EXPECT_EQ(ctrl->GetState(), 7);
}

TEST_F(WifiCtrl, TheSerialStageOfATwoStageBurnHandsOverToDfuAfterTheLoader)
{
    ctrl->SetIsSubCtrl(true);
    const QString path = WriteImage(QStringLiteral("app.bin"), QByteArray(10, 'a'));
    ctrl->AddJob(0, wifitest::ImageRecord(path, QStringLiteral("app.bin"), 0, 10, 1), QStringLiteral("\n"));
    Connected();
    EXPECT_EQ(StartNext(), 0);
    EXPECT_EQ(ctrl->Sent(), WifiFrames::SwitchDfuFrame(g_frameMagic));
    ASSERT_TRUE(WaitFor([&] { return reports->switchDfu == 1; }));
    EXPECT_EQ(ctrl->GetState(), 7);
}

TEST_F(WifiCtrl, SwitchingTheLineSettingsAfterTheLoaderWaitsForItsReply)
{
    const QString path = WriteImage(QStringLiteral("loader.bin"), QByteArray(10, 'l'));
    ctrl->AddJob(3, wifitest::ImageRecord(path, QStringLiteral("loader.bin"), 0, 10, 0), QStringLiteral("\n"));
    ctrl->SetSwitchBaudRateAfterLoader(true);
    for (const bool answered : {true, false}) {
        Connected();
        EXPECT_EQ(StartNext(), 0);
        ctrl->ClearSent();
        ctrl->OnWorker([&] { ctrl->SetState(15); });
        ctrl->Feed(Reply(0x5A));
        EXPECT_EQ(ctrl->GetState(), 27);
        EXPECT_EQ(ctrl->Sent(), ConfiguredFrame(WifiFrames::kBaudSwitch));
        if (answered) {
            ctrl->Feed(Reply(0x5A));
            EXPECT_EQ(ctrl->GetState(), 7);
            EXPECT_EQ(ctrl->GetResult(), -2);
        } else {
            ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == 15; }));  // no reply: the reply wait ends it
            EXPECT_EQ(ctrl->GetState(), 7);
        }
    }
}

TEST_F(WifiCtrl, AStationConfirmsThePassedBoardUntilItIsGone)
{
    ctrl->SetMultipleBurn(true);
    Connected();
    ctrl->OnWorker([&] { ctrl->EnterConfirmConnect(); });
    EXPECT_EQ(ctrl->GetState(), 8);
    const QByteArray frame(reinterpret_cast<const char*>(g_baudSwitchFrames[1]), 18);
    EXPECT_EQ(TakeSent(), frame);
    ctrl->Feed(Reply(0x5A));
    EXPECT_EQ(ctrl->GetState(), 8);
    EXPECT_EQ(TakeSent(), frame);  // the next cycle
    // The board is taken away: one retry, then "Waiting".
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == -3 && ctrl->GetState() == 7; }));
    EXPECT_EQ(ctrl->Sent(), frame);
}

TEST_F(WifiCtrl, TheFullResetPrintsWhatIsLeftAndStopsTheHeartbeat)
{
    Connected();
    ctrl->OnWorker([&] { ctrl->SetBootMode(1); });
    SetState(15);
    ctrl->Feed("left\x06over");
    ctrl->OnWorker([&] { ctrl->ResetUIAndFSM(); });
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("left\x06over")); }));
    EXPECT_EQ(ctrl->GetState(), 0);
    EXPECT_FALSE(ctrl->IsConnected());
    EXPECT_EQ(ctrl->echoLength, 0);
    EXPECT_EQ(ctrl->jobsStarted, 0);
}

}  // namespace
