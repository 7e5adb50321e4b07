// The Wi-Fi controller against the board simulator over its pseudo-terminal and over TCP: connecting in
// every boot mode, the loader and an image landing on the board, and the faults of the handshake and of
// the transfer ending with their result codes.
#include "boardsim_fixture.h"
#include "foundation/chiptype.h"

#include <gtest/gtest.h>

using testsupport::WaitFor;
using wifitest::TestWifiCtrl;

namespace {

using wifitest::Link;

// Only stops a hang: on a loaded machine a connect may take seconds.
constexpr int kConnectBoundMs = 30000;

// Queues the jobs of a burn. LoaderJobs has to run before Connect, because auto-burn lets the
// connect itself start the first job.
class Board : public wifitest::BoardFixture {
protected:
    // A loader job, optionally an image job, and the end job.
    void LoaderJobs(const QByteArray& loader, const QByteArray& image = QByteArray(), uint32_t burnAddr = 0)
    {
        const QString loaderPath = WriteFile(QStringLiteral("loader.bin"), loader);
        ctrl->AddJob(3, wifitest::ImageRecord(loaderPath, QStringLiteral("loader.bin"), 0, loader.size(), 0),
                     QStringLiteral("\n"));
        if (!image.isEmpty()) {
            // The image sits behind 64 filler bytes and its record names offset 64, so a sender
            // that began at the start of the file would put 'p' bytes into flash and fail the
            // comparison.
            const QString imagePath = WriteFile(QStringLiteral("pkg.bin"), QByteArray(64, 'p') + image);
            BinFileInfo record = wifitest::ImageRecord(imagePath, QStringLiteral("app.bin"), 64, image.size(), 1);
            record.burnAddr = QStringLiteral("0x%1").arg(burnAddr, 0, 16);
            WifiFrames::WholeErases firstErase;
            // Building the command on the worker also adds it to the job list. The loader already
            // holds index 0, so the record and the path go under index 1.
            ctrl->OnWorker([&] { ctrl->BuildImageCommand(record, firstErase); });
            ctrl->binFileMap[1] = record;
            ctrl->SetFilePath(1, imagePath);
        }
        // AddJob takes the current length of the list as its index, so the end job lands at 2
        // behind an image and at 1 without one.
        ctrl->AddJob(2, BinFileInfo(), QStringLiteral("\n"));
        ctrl->SetAutoBurn(true);
    }
};

struct ConnectCase {
    const char* name;
    Link link;
    int bootMode;  // 3: passive
};

class BootModes : public Board, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(BootModes, TheControllerConnectsAndTheBoardAnswers)
{
    const ConnectCase c = GetParam();
    QStringList arguments;
    if (c.bootMode == 2) {
        // The console answers every break with its prompt; the host takes the prompts once more than
        // 20 bytes of them have come.
        arguments << QStringLiteral("--console");
    }
    ASSERT_TRUE(Open(c.link, arguments)) << sim.Errors().constData();
    if (c.bootMode == 3) {
        ctrl->SetPassiveConnect(true);
    } else {
        ctrl->SetBootMode(c.bootMode);
    }
    Connect();
    ASSERT_TRUE(WaitFor([&] { return ctrl->IsConnected(); }, kConnectBoundMs)) << sim.Errors().constData();
    // No job was queued, so the controller rests in state 7 with result 0 and reports no result.
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_EQ(ctrl->GetResult(), 0);
    EXPECT_TRUE(reports->results.isEmpty());
}

// The case name becomes the last part of the test's name, where GoogleTest accepts only letters,
// digits and underscores and wants no name twice.
INSTANTIATE_TEST_SUITE_P(Links, BootModes,
                         ::testing::Values(ConnectCase{"RomPty", Link::Pty, 0}, ConnectCase{"RomTcp", Link::Tcp, 0},
                                           ConnectCase{"FlashPty", Link::Pty, 1}, ConnectCase{"FlashTcp", Link::Tcp, 1},
                                           ConnectCase{"ConsolePty", Link::Pty, 2}, ConnectCase{"ConsoleTcp", Link::Tcp, 2},
                                           ConnectCase{"PassivePty", Link::Pty, 3}, ConnectCase{"PassiveTcp", Link::Tcp, 3}),
                         [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// A lone 12-byte reply is held back while connecting (the port hands on more than 20 bytes only), but
// a board that answers every handshake without its banner gets through with its second reply.
TEST_F(Board, RepliesWithoutTheBannerConnectOnceTwoHaveArrived)
{
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--fault"), QStringLiteral("bare-hs")}));
    Connect();
    ASSERT_TRUE(WaitFor([&] { return ctrl->IsConnected(); }, kConnectBoundMs)) << sim.Errors().constData();
    EXPECT_EQ(ctrl->GetState(), 7);
}

class Roads : public Board, public ::testing::WithParamInterface<Link> {};

TEST_P(Roads, TheLoaderRunsAndTheImageLandsInFlash)
{
    // Two seeds give unlike contents, so a loader written where the image belongs is noticed. At
    // 4096 bytes a block the 9000 image bytes take three blocks: 4096, 4096 and 808, the last one
    // padded.
    const QByteArray loader = wifitest::PatternBytes(3000, 11);
    const QByteArray image = wifitest::PatternBytes(9000, 12);
    LoaderJobs(loader, image, 0x8000);
    ctrl->SetYmodemPackageSize(4096);
    ASSERT_TRUE(Open(GetParam(), {}));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 0);
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("All images burnt successfully.")));
    // The whole file is compared, so padding of the last block left in it would fail the test. The
    // flash check below covers just the 9000 bytes from 0x8000 on.
    EXPECT_EQ(testsupport::ReadAll(work.filePath(QStringLiteral("ram/loader.bin"))), loader);
    EXPECT_EQ(Flash().mid(0x8000, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(Links, Roads, ::testing::Values(Link::Pty, Link::Tcp),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return std::string(info.param == Link::Pty ? "Pty" : "Tcp");
                         });

// `fault` goes to the simulator unchanged as the value of --fault; `result` is the code the run
// must end with, 0 when the controller recovers.
struct FaultCase {
    const char* name;
    const char* fault;
    int result;
};

class HandshakeFaults : public Board, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HandshakeFaults, EndWithResultOne)
{
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--fault"), QString::fromLatin1(GetParam().fault)}));
    // A bad answer does not end the connect by itself, so each of these faults ends when this
    // limit is used up, with the same result and text.
    ctrl->SetConnectTimeout(1500);
    Connect();
    EXPECT_EQ(ResultAfterBurn(), GetParam().result) << sim.Errors().constData();
    EXPECT_FALSE(ctrl->IsConnected());
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Wait connect success flag timeout.")); }));
}

INSTANTIATE_TEST_SUITE_P(Faults, HandshakeFaults,
                         ::testing::Values(FaultCase{"Silent", "silent@hs", 1}, FaultCase{"Refused", "refuse@hs", 1},
                                           FaultCase{"BadCrc", "badcrc@hs", 1}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

class TransferFaults : public Board, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransferFaults, EndWithTheWaitThatExpired)
{
    // Without an image the list holds the loader and the end job. At 1024 bytes a block, 4000
    // bytes make four blocks, so a fault at block 2 falls neither on the first nor on the last
    // one.
    LoaderJobs(wifitest::PatternBytes(4000, 21));
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--fault"), QString::fromLatin1(GetParam().fault)}));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), GetParam().result) << reports->AllText().toStdString();
}

// The result tells which step failed: 4 waiting for the loader to be requested, 5 for block 0, 6
// for a data block whether the board is silent, refuses or stalls, 7 after EOT and 8 at the final
// acknowledgement. In the last row a resend repairs the transfer, so the burn passes.
INSTANTIATE_TEST_SUITE_P(Faults, TransferFaults,
                         ::testing::Values(FaultCase{"NoC", "silent@loader", 4}, FaultCase{"NoBlock0Ack", "silent@blk0-ack", 5},
                                           FaultCase{"SilentAtBlock2", "silent@blk2", 6},
                                           FaultCase{"NakAtBlock2", "nak@blk2", 6},
                                           FaultCase{"StallAtBlock2", "stall@blk2", 6}, FaultCase{"NoEotAnswer", "silent@eot", 7},
                                           FaultCase{"NoFinalAck", "silent@final", 8},
                                           FaultCase{"DamagedBlockResent", "retry@blk2", 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(Board, ARefusedEndReplyFailsWithFifteen)
{
    LoaderJobs(wifitest::PatternBytes(1500, 31));
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--fault"), QStringLiteral("refuse@end:7")}));
    Connect();
    // The result is 15 for the refusal itself; the 7 given in the fault shows up in the log text.
    EXPECT_EQ(ResultAfterBurn(), 15);
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("ACK fail return:7")); }));
}

}  // namespace
