// The read-back, hash and erase-all steps byte by byte, with the device's bytes fed in by hand: the
// host as YMODEM receiver (block sizes, repeats, numbers out of order, a short transfer), its 'C'
// repeats while no block 0 comes, a wrong hash, and an erase-all end job that waits for its reply.
#include "wifictrl_fixture.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

using testsupport::WaitFor;

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

class ReadBackSteps : public wifitest::CtrlFixture {
protected:
    // The steps are fed by hand: a block, reply or erase wait that ran out between two feeds on a loaded
    // machine would send its own NAK or result. The waits here only stop a hang.
    void SetUp() override
    {
        CtrlFixture::SetUp();
        TimeoutTable table = ctrl->timeouts;
        table.nextPacketWaitMs = 600000;
        table.replyMs = 600000;
        table.eraseMs = 600000;
        ctrl->SetTimeoutTable(table);
    }
    // Connected, with the read-back command accepted and block 0 announcing `size`: state 17.
    void StartReadBack(int asked, const QByteArray& sizeText)
    {
        Connected();
        target = app.path() + QStringLiteral("/read.bin");
        ctrl->ReadFlashToFile(target, 0x1000, asked);
        // The state that takes the reply is set just before the command goes out on the worker.
        const QByteArray command = WifiFrames::ReadFlashFrame(g_frameMagic, static_cast<uint32_t>(asked), 0x1000);
        ASSERT_TRUE(WaitFor([&] { return ctrl->Sent() == command; }));
        EXPECT_EQ(ctrl->GetState(), 21);
        ctrl->ClearSent();
        ctrl->Feed(Reply(0x5A));
        EXPECT_EQ(ctrl->GetState(), 16);
        ASSERT_TRUE(WaitFor([&] { return ctrl->Sent() == "C"; })) << "asked for block 0 after a pause";
        ctrl->ClearSent();
        ctrl->Feed(wifitest::ReferenceWifiHeader("flash-0x1000.bin", sizeText));
        EXPECT_EQ(TakeSent(), QByteArray("\x06\x43"));
    }
    // `eots`: the device's EOT, or the EOT and the copies it sent for NAKs, arriving in one piece.
    void Finish(const QByteArray& eots = QByteArray(1, '\x04'))
    {
        ctrl->Feed(eots);
        EXPECT_EQ(ctrl->GetState(), 19);
        EXPECT_EQ(TakeSent(), QByteArray("C"));
        ctrl->Feed(wifitest::ReferenceEndOfBatch());
        EXPECT_EQ(ctrl->GetState(), 20);
        EXPECT_EQ(TakeSent(), QByteArray(1, kAck));
        EXPECT_FALSE(QFileInfo::exists(target)) << "in place only after the end reply";
        ctrl->Feed(Reply(0x5A));
        EXPECT_EQ(ctrl->GetState(), 7);
    }
    QString target;
};

TEST_F(ReadBackSteps, OneBlockOf1024BytesCarries1000)
{
    const QByteArray data = wifitest::PatternBytes(1000);
    StartReadBack(1000, "1000");
    ctrl->Feed(wifitest::ReferenceBlock('\x02', 1, data, 1024));
    EXPECT_EQ(TakeSent(), QByteArray(1, kAck));
    Finish();
    EXPECT_EQ(testsupport::ReadAll(target), data);
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Upload end.")); }));
}

// The host's wait for the EOT ran out and it sent NAKs; the device answers each with its EOT again, and
// the late EOT and its copies arrive in one piece.
TEST_F(ReadBackSteps, AnEotRepeatedForTheHostsNaksEndsTheDataOnce)
{
    const QByteArray data = wifitest::PatternBytes(64);
    StartReadBack(64, "64");
    ctrl->Feed(wifitest::ReferenceBlock('\x01', 1, data, 128));
    EXPECT_EQ(TakeSent(), QByteArray(1, kAck));
    Finish(QByteArray(3, '\x04'));
    EXPECT_EQ(testsupport::ReadAll(target), data);
}

TEST_F(ReadBackSteps, RepeatsAreNotWrittenTwiceAndOutOfOrderBlocksAreRefused)
{
    const QByteArray data = wifitest::PatternBytes(8192 + 300);
    StartReadBack(9000, "8492");
    const QByteArray first = wifitest::ReferenceBlock('\x0C', 1, data.left(8192), 8192);
    ctrl->Feed(first + first);  // the same block twice in one go: both acknowledged, one written
    EXPECT_EQ(TakeSent(), QByteArray(2, kAck));
    ctrl->Feed(wifitest::ReferenceBlock('\x01', 3, data.mid(8192, 128), 128));
    EXPECT_EQ(TakeSent(), QByteArray(1, kNak));
    ctrl->Feed(wifitest::ReferenceBlock('\x01', 2, data.mid(8192, 128), 128) +
               wifitest::ReferenceBlock('\x01', 3, data.mid(8320, 128), 128));
    ctrl->Feed(wifitest::ReferenceBlock('\x01', 4, data.mid(8448), 128));
    EXPECT_EQ(TakeSent(), QByteArray(3, kAck));
    Finish();
    EXPECT_EQ(testsupport::ReadAll(target), data);
}

TEST_F(ReadBackSteps, AnEndBeforeTheAnnouncedSizeFailsAndLeavesNoFile)
{
    StartReadBack(3000, "3000");
    ctrl->Feed(wifitest::ReferenceBlock('\x02', 1, wifitest::PatternBytes(1024), 1024));
    ctrl->ClearSent();
    ctrl->Feed("\x04");
    EXPECT_EQ(ctrl->GetResult(), 15);
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_TRUE(ctrl->Sent().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("The read-back ended 1976 bytes short.")); }));
}

// Without block 0 the host asks again at every pause and gives up after the reply time-out with 12.
TEST_F(ReadBackSteps, WithoutBlockZeroTheRequestRepeatsUntilTheReplyTimeOut)
{
    ctrl->UseShortDelays(600);  // 'C' every 120 ms, given up after 600 ms
    Connected();
    ctrl->ReadFlashToFile(app.path() + QStringLiteral("/read.bin"), 0, 100);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Sent() == WifiFrames::ReadFlashFrame(g_frameMagic, 100, 0); }));
    EXPECT_EQ(ctrl->GetState(), 21);
    ctrl->ClearSent();
    ctrl->Feed(Reply(0x5A));
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetResult() == 12; }, 3000));
    EXPECT_GE(ctrl->Sent().count('C'), 3);
    EXPECT_EQ(ctrl->Sent(), QByteArray(ctrl->Sent().size(), 'C'));
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Wait next packet timeout.")); }));
    EXPECT_TRUE(WaitForState(7));
}

// A read-back asked while the board is being burnt, or before any connect, is decided on the worker:
// nothing goes to the board, the burn's wait keeps running, and the log says why.
TEST_F(ReadBackSteps, AReadBackAskedOfABusyOrUnconnectedControllerIsRefusedOnTheWorker)
{
    const struct {
        const char* what;
        bool connect;
        int state;
        QString said;
    } cases[] = {
        {"transfer under way", true, 9, QStringLiteral("Embervox is busy. Please wait until it is idle.")},
        {"command awaiting its reply", true, 22, QStringLiteral("Embervox is busy. Please wait until it is idle.")},
        {"never connected", false, 0, QStringLiteral("COM not open.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            SetUp();  // a fresh controller
        }
        if (c.connect) {
            Connected();
            ctrl->OnWorker([&] {
                ctrl->SetState(c.state);
                ctrl->StartTimeoutTimer();
            });
        }
        ctrl->ClearSent();
        ctrl->ReadFlashToFile(app.path() + QStringLiteral("/read.bin"), 0, 100);
        ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(c.said) || !ctrl->Sent().isEmpty(); }))
            << reports->AllText().toStdString();
        ctrl->OnWorker([] {});  // the request has been handled
        EXPECT_TRUE(ctrl->Sent().isEmpty()) << ctrl->Sent().toHex().constData();
        EXPECT_EQ(ctrl->GetState(), c.state);
        EXPECT_FALSE(QFileInfo::exists(app.path() + QStringLiteral("/read.bin")));
        if (c.connect) {
            EXPECT_NE(ctrl->GetWaitId(), 0) << "the burn's wait was stopped";
            bool timing = false;
            ctrl->OnWorker([&] { timing = ctrl->timeoutTimer != nullptr && ctrl->timeoutTimer->isActive(); });
            EXPECT_TRUE(timing) << "the burn's wait was stopped";
        }
    }
}

QByteArray HashReply(const QByteArray& digest, int lengthField = 46)
{
    QByteArray frame;
    for (const int shift : {0, 8, 16, 24}) {
        frame.append(static_cast<char>((g_frameMagic >> shift) & 0xFF));
    }
    frame.append(static_cast<char>(lengthField));
    frame.append('\0');
    frame.append("\xB5\x4A", 2);
    frame.append(QByteArray(4, '\0'));
    frame.append(digest);
    const uint16_t crc = wifitest::ReferenceCrc(frame.left(lengthField - 2));
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    frame.append(QByteArray(2, '\0'));
    return frame;
}

TEST_F(ReadBackSteps, AWrongHashFailsWithFifteen)
{
    const QByteArray image = wifitest::PatternBytes(700);
    BinFileInfo info = wifitest::ImageRecord(WriteImage(QStringLiteral("a.bin"), image), QStringLiteral("a.bin"), 0,
                                             image.size(), 1);
    ctrl->SetAutoBurn(true);
    ctrl->SetCheckHash(true);
    ctrl->SetCheckHashList({QStringLiteral("a.bin")});
    ctrl->SetBinFileList({info});
    ctrl->SetOnlyEraseAll(true);  // no image job: the hash job comes first
    ctrl->BuildBurnCmdList({});
    Connected();
    EXPECT_EQ(StartNext(), 0);
    EXPECT_EQ(ctrl->GetState(), 29);
    QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    ctrl->Feed(HashReply(digest, 40));  // a length other than 46 is no hash reply
    EXPECT_EQ(ctrl->GetState(), 29);
    digest[5] = static_cast<char>(digest[5] ^ 0x10);
    ctrl->Feed(HashReply(digest));
    EXPECT_EQ(ctrl->GetResult(), 15);
    EXPECT_EQ(ctrl->GetState(), 7);
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("check hash fail.")); }));
}

TEST_F(ReadBackSteps, TheEraseAllEndJobPassesOnlyOnItsReply)
{
    ctrl->SetAutoBurn(true);
    ctrl->SetOnlyEraseAll(true);
    ctrl->BuildBurnCmdList({});
    Connected();
    EXPECT_EQ(StartNext(), 0);
    EXPECT_EQ(ctrl->GetState(), 26);
    EXPECT_EQ(TakeSent(), WifiFrames::EraseAllFrame(g_frameMagic));
    QThread::msleep(50);
    EXPECT_TRUE(reports->results.isEmpty());
    ctrl->Feed(Reply(0x5A));
    EXPECT_EQ(ctrl->GetResult(), 0);
    EXPECT_EQ(ctrl->GetState(), 7);
}

}  // namespace
