// Opening the port (a socat pseudo-terminal as COM port, a refused TCP port), the line settings, the
// connect start, and the data path from a device through the port and the dispatcher.
#include "testctrl.h"

#include "common/test_support.h"
#include "engine/messageids.h"
#include "foundation/optlog.h"
#include "platform/prompt.h"
#include "port_fixtures.h"

#include <QElapsedTimer>
#include <QTcpServer>

using enginetest::SignalLog;
using enginetest::TestCtrl;
using testsupport::WaitFor;

namespace {

// Takes a controller through opening a COM or TCP port, applying line settings, starting a
// connection and moving data. A test starts the worker, chooses the port and only then opens it.
// Code that belongs on the worker thread is run through OnWorker. Results are read from the
// controller's recorded calls, its log file, the scripted message boxes and the logged signals.
// Signals and port data arrive asynchronously, so those checks wait for them.
class Connecting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctrl = std::make_unique<TestCtrl>();
        ctrl->UseShortDelays();
        // These operations must have their real effect here, since the tests check the result
        // code, the state and the closing of the port. A test that needs more appends to the list.
        ctrl->forwardToBase = {QStringLiteral("SetResult"), QStringLiteral("ResetBurnState"),
                               QStringLiteral("KillAllTimer"), QStringLiteral("ResetUIAndFSM"),
                               QStringLiteral("SendData")};
        log = std::make_unique<SignalLog>(ctrl.get());
    }

    // The log holds Chinese labels, so it must be decoded as UTF-8 for the comparisons to match.
    QString Records() { return QString::fromUtf8(testsupport::ReadAll(ctrl->optLog->LogPath())); }

    testsupport::TempAppDir appDir;
    porttest::ComDir comDir;
    platform::ScriptedPrompt prompt;
    // Declared after the prompt it points to, so it is destroyed before it.
    platform::ScopedPrompt promptGuard{&prompt};
    // Destroyed after the controller, whose worker may still send to it.
    std::unique_ptr<SignalLog> log;
    std::unique_ptr<TestCtrl> ctrl;
};

TEST_F(Connecting, NoPortChosenOrNoWorkerShowsNoValidCom)
{
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    EXPECT_FALSE(ctrl->OpenComPort());  // COM -1
    ctrl->Shutdown();
    // The number is valid now, so the second refusal can only come from the missing worker.
    ctrl->SetComNum(5);
    EXPECT_FALSE(ctrl->OpenComPort());  // no worker
    EXPECT_EQ(prompt.Texts(), (QStringList{QStringLiteral("No valid COM."), QStringLiteral("No valid COM.")}));
    EXPECT_EQ(prompt.messages.at(0).icon, platform::PromptIcon::Warning);
    EXPECT_TRUE(prompt.messages.at(0).title.isEmpty());
    // Neither refusal counts as a failed burn, so no result is set.
    EXPECT_EQ(ctrl->Count(QStringLiteral("SetResult")), 0);
}

TEST_F(Connecting, MissingComFailsWithResult17RecordAndBox)
{
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->SetComNum(5);
    // The log record lists the images as key, dot and name, one per line.
    ctrl->binFileMap = {{0, enginetest::ImageInfo(QString(), QStringLiteral("boot.bin"))},
                        {1, enginetest::ImageInfo(QString(), QStringLiteral("app.bin"))}};
    EXPECT_FALSE(ctrl->OpenComPort());
    EXPECT_EQ(ctrl->GetResult(), 17);
    EXPECT_EQ(prompt.Texts(),
              QStringList{QStringLiteral("Failed to open COM5. Check whether COM is busy or does not exist.")});
    const QString records = Records();
    EXPECT_TRUE(records.contains(QStringLiteral("COM口：COM5\n")));
    EXPECT_TRUE(records.contains(QStringLiteral("0.boot.bin\n1.app.bin\n")));
    EXPECT_TRUE(records.contains(QStringLiteral("烧写结果：失败，17\n")));
}

TEST_F(Connecting, CommandLineReportsAFailedComBySignal)
{
    ctrl->SetCmdLineMode(1);
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->SetComNum(6);
    EXPECT_FALSE(ctrl->OpenComPort());
    // In command-line mode the signal takes the place of the message box, but the result is still
    // 17.
    EXPECT_EQ(log->openComFails, 1);
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_EQ(ctrl->GetResult(), 17);
}

TEST_F(Connecting, RefusedTcpPortFailsWithResult17EvenOnTheCommandLine)
{
    QTcpServer server;
    // Listening without a port number lets the system pick a free one. Once the server is closed
    // nothing listens there, so the connection is refused.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    ctrl->SetCmdLineMode(1);
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->SetPortType(1);
    ctrl->SetIpPort(QStringLiteral("127.0.0.1"), port);
    EXPECT_FALSE(ctrl->OpenTcpPort());
    EXPECT_EQ(ctrl->GetResult(), 17);
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(port);
    // Unlike a failed COM port, a failed TCP port shows its box in command-line mode too.
    EXPECT_EQ(prompt.Texts(),
              QStringList{QStringLiteral("Failed to open %1, please check ip:port is right or is occupied.").arg(peer)});
    EXPECT_TRUE(Records().contains(QStringLiteral("COM口：") + peer + QStringLiteral("\n")));
}

TEST_F(Connecting, OpenPortCarriesDataBothWays)
{
    // Both ends must exist before the controller opens COM7, so the pair and the peer come first.
    porttest::SocatPair socat(comDir, 7);
    ASSERT_TRUE(socat.ready());
    porttest::PeerEnd peer(socat.peerPath());
    ASSERT_TRUE(peer.isOpen());
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->SetComNum(7);
    ASSERT_TRUE(ctrl->OpenComPort());
    EXPECT_TRUE(prompt.messages.isEmpty());

    // If this byte were written after all, the peer would hold "xhello" and the comparison below
    // would fail.
    EXPECT_EQ(ctrl->SendData("x", 1), -1);  // state 0 writes nothing
    ctrl->SetState(7);
    EXPECT_EQ(ctrl->SendData("hello", 5), 0);
    ASSERT_TRUE(WaitFor([&] { return peer.received() == "hello"; }, 3000)) << peer.received().toStdString();

    // More than the read threshold of 30 bytes is handed on to the worker as one message.
    const QByteArray reply(40, 'r');
    peer.Send(reply);
    // Each poll joins the data of the calls recorded so far from scratch, so repeated polls add
    // nothing twice. The reply must arrive complete and on the worker thread.
    ASSERT_TRUE(WaitFor([&] {
        QByteArray got;
        for (const auto& c : ctrl->Calls()) {
            if (c.name == QStringLiteral("SlotCommunication")) {
                got += c.data;
                EXPECT_EQ(c.thread, ctrl->workerThread);
            }
        }
        return got == reply;
    }, 3000));

    ctrl->ResetBurnState();  // keeps the port open
    // The empty job returns once the worker has run it, so work queued there earlier is done
    // before the port is checked.
    ctrl->OnWorker([] {});
    EXPECT_TRUE(ctrl->portManager.IsOpen());
    ctrl->ResetUIAndFSM();  // closes it
    ctrl->OnWorker([] {});
    EXPECT_FALSE(ctrl->IsStarted());
    EXPECT_EQ(ctrl->GetState(), 0);
    EXPECT_TRUE(WaitFor([&] { return !ctrl->portManager.IsOpen(); }));
}

TEST_F(Connecting, LineSettingsThatThePortRefusesFailTheBurn)
{
    // Without an open port the call just returns false; no result is set, so it does not count as
    // a failed burn.
    EXPECT_FALSE(ctrl->ApplyComSettings());  // no open port: nothing else happens
    EXPECT_EQ(ctrl->Count(QStringLiteral("SetResult")), 0);

    porttest::SocatPair socat(comDir, 8);
    ASSERT_TRUE(socat.ready());
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->SetComNum(8);
    ASSERT_TRUE(ctrl->OpenComPort());
    ctrl->SetComParams(0, 8, 1, 0, 0);  // a baud rate of 0 is refused
    // Starts as true, so the false below must come from the call itself.
    bool applied = true;
    ctrl->OnWorker([&] { applied = ctrl->ApplyComSettings(); });
    EXPECT_FALSE(applied);
    EXPECT_EQ(ctrl->GetResult(), 17);
    EXPECT_EQ(ctrl->GetState(), 7);
    // The signal comes from the worker thread, so the test has to wait for it.
    ASSERT_TRUE(WaitFor([&] { return log->autoDisconnects == 1; }));
    EXPECT_EQ(log->texts.value(0), QStringLiteral("The current serial port cannot use the baud rate, Change the "
                                                  "baud rate or check the serial port.\n"));
    EXPECT_EQ(ctrl->Count(QStringLiteral("ResetBurnState")), 1);

    // The port was not reopened, so success here also shows that the refused settings left it
    // open.
    ctrl->SetComParams(115200, 8, 1, 0, 0);
    ctrl->OnWorker([&] { applied = ctrl->ApplyComSettings(); });
    EXPECT_TRUE(applied);
}

TEST_F(Connecting, StartConnectClearsTheBufferAndRunsTheFirstStep)
{
    // The real StartConnect has to run, as the test checks what it clears and which step it calls.
    ctrl->forwardToBase << QStringLiteral("StartConnect");
    ctrl->SetCmdLineMode(1);
    ctrl->SetVersion(QStringLiteral("pkg-1.2"));
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->OnWorker([&] {
        // Leftovers of an earlier run: three received bytes and image index 4. StartConnect must
        // reset both, or old data would be taken for the device's answer.
        const uint8_t stale[] = {1, 2, 3};
        ctrl->AppendRx(stale, 3);
        ctrl->currentImageIndex = 4;
        ctrl->StartConnect();
        // Checked inside the same job, before the worker can take another one that might change
        // the buffer.
        EXPECT_TRUE(ctrl->IsStarted());
        EXPECT_EQ(ctrl->rxLength, 0);
        EXPECT_EQ(ctrl->rxBuffer[0], 0);
        EXPECT_EQ(ctrl->currentImageIndex, 0);
    });
    // Only the first three calls are compared, as further steps may already have been recorded.
    // The timers must be stopped before the first step runs.
    EXPECT_EQ(ctrl->Names().mid(0, 3), (QStringList{"StartConnect", "KillAllTimer", "StartConnectTimerOut"}));
    ASSERT_TRUE(WaitFor([&] { return log->texts.size() >= 2; }));
    EXPECT_EQ(log->texts.mid(0, 2), (QStringList{QStringLiteral("version:pkg-1.2\n"),
                                                 QStringLiteral("Connecting...Reset the device...\n\n")}));
}

TEST_F(Connecting, ResetAfterSuccessDelaysTheFirstStep)
{
    ctrl->forwardToBase << QStringLiteral("StartConnect");
    ctrl->SetResetAfterSuccess(true);
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    QElapsedTimer clock;
    clock.start();
    qint64 firstStep = -1;
    // The hook keeps the time of the first call only, so a repeated step cannot overwrite it with
    // a later and more favourable value.
    ctrl->during[QStringLiteral("StartConnectTimerOut")] = [&] {
        if (firstStep < 0) {
            firstStep = clock.elapsed();
        }
    };
    // No wait follows, so the first step must have run by the time OnWorker returns.
    ctrl->OnWorker([&] { ctrl->StartConnect(); });
    // The 5 ms margin allows for timer rounding.
    EXPECT_GE(firstStep, ctrl->GetTimeoutTable().resetAfterSuccessDelayMs - 5);
}

TEST(ReceiveBuffer, OverflowDropsTheOldestBytes)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    // Leaves 10 bytes free, so the next 20 push out the 10 oldest. The 'z' marks the end of this
    // block: it moves from kRxBufferSize - 11 to - 21, right before the first 'b'.
    QByteArray first(BurnCtrl::kRxBufferSize - 10, 'a');
    first[first.size() - 1] = 'z';
    ctrl.AppendRx(reinterpret_cast<const uint8_t*>(first.constData()), first.size());
    const QByteArray second(20, 'b');
    ctrl.AppendRx(reinterpret_cast<const uint8_t*>(second.constData()), second.size());
    EXPECT_EQ(ctrl.rxLength, BurnCtrl::kRxBufferSize);
    EXPECT_EQ(ctrl.rxBuffer[BurnCtrl::kRxBufferSize - 21], 'z');
    EXPECT_EQ(ctrl.rxBuffer[BurnCtrl::kRxBufferSize - 20], 'b');
    // A block larger than the buffer keeps its first bytes only.
    QByteArray huge(BurnCtrl::kRxBufferSize + 5, 'c');
    // Marks the first byte: if the front of the block were dropped instead of its last 5 bytes,
    // index 0 would hold 'c'.
    huge[0] = 'd';
    ctrl.AppendRx(reinterpret_cast<const uint8_t*>(huge.constData()), huge.size());
    EXPECT_EQ(ctrl.rxLength, BurnCtrl::kRxBufferSize);
    EXPECT_EQ(ctrl.rxBuffer[0], 'd');
}

}  // namespace
