/*
 * Runs the firmware sender against a fake socket factory and a replaceable pause, and checks what
 * it sends, how often it retries and how it stops. SendPackageFile sends passes of one image over
 * a given socket; MulticastSendThread wraps it with adapter lookup, socket opening and retries;
 * SenderThread runs that in the background. They share one UpgradeState, through which a run is
 * stopped by the sending flag, the stop word or a newer run generation. The fake's onSend hook
 * runs during a send, so tests use it to change that state, or the image, at an exact datagram.
 */
#include "upgrade_test_support.h"

#include "app/upgrade/multicastdatagram.h"
#include "app/upgrade/senderthread.h"

#include "common/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

using namespace UpgradeDlgClass;
using upgradetest::Decode;
using upgradetest::FakeSocketFactory;
using upgradetest::ReferenceCrc32;

namespace {

constexpr uint32_t kGroup = 0xE0000077u;  // 224.0.0.119
constexpr uint32_t kLoopback = 0x7F000001u;

// Holds a ready job, the fake sockets and a scratch folder. A test calls UseImage first, then
// SendOnce for the send alone or RunThread for the send with its setup and retries.
class SenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_.Reset();
        InitMulticastDefaults(state_);
        state_.job.packageId = "PKG-0001";
        state_.job.productId = "PROD-42";
        std::memcpy(state_.job.partitions[0].name, "boot", 4);
        state_.job.partitions[0].end = 0x10000;
        state_.job.partitions[0].kind = kPartitionKindCover;
        // Replaces the real wait, so a pass takes no time, and demands that the sender asks for 1
        // ms at each pause.
        environment_.delay = [this](unsigned ms) {
            ++pauses_;
            EXPECT_EQ(ms, 1u);
        };
    }

    QByteArray UseImage(int size)
    {
        const QByteArray image = upgradetest::PatternBytes(size);
        imagePath_ = dir_.filePath(QStringLiteral("fw.bin"));
        upgradetest::WriteFile(imagePath_, image);
        state_.job.firmwarePath = imagePath_.toUtf8();
        // The recorded size has to agree with the file; the sender refuses an image whose size
        // differs.
        state_.job.recordedImageSize = static_cast<uint32_t>(size);
        return image;
    }

    // Ends the send once the end datagram of the first pass went out.
    void StopAfterFirstPass()
    {
        sockets_.onSend = [this](int, const QByteArray& bytes) {
            if (Decode(bytes).kind == kEndDatagramKind) {
                state_.sending = 0;
            }
            // -1 leaves the result to the fake, which then reports the datagram as sent whole.
            // Another value is taken as the number of bytes sent.
            return int64_t{-1};
        };
    }

    // Sends on the calling thread with a socket opened directly from the fake, so no adapter is
    // looked up and no attempt repeated. The run carries the state's current generation and so
    // counts as the newest.
    int SendOnce()
    {
        SendRun run(state_, state_.runGeneration, environment_);
        auto socket = sockets_.Open({}, nullptr);
        return SendPackageFile(run, *socket);
    }

    // Calls the thread function directly. It returns when the send has ended, so a test can check
    // the state right after it.
    void RunThread(int adapterIndex, const QList<NetworkAdapter>& adapters = upgradetest::LoopbackAdapter())
    {
        upgradetest::ScopedSenderSeams seams(&sockets_, adapters, environment_);
        SendRun run(state_, state_.runGeneration, environment_);
        MulticastSendThread(run, adapterIndex);
    }

    QList<upgradetest::Datagram> Sent() const
    {
        QList<upgradetest::Datagram> out;
        for (const auto& s : sockets_.SentDatagrams()) {
            out.append(Decode(s.bytes));
        }
        return out;
    }

    UpgradeState state_;
    SenderEnvironment environment_;
    FakeSocketFactory sockets_;
    std::atomic<int> pauses_{0};
    QTemporaryDir dir_;
    QString imagePath_;
};

}  // namespace

TEST_F(SenderTest, OnePassSequenceForImageSizes)
{
    for (const int size : {1, 1024, 1025, 2048, 3000}) {
        SCOPED_TRACE(size);
        // SetUp is repeated by hand, and the fake and the pause count are cleared, so the numbers
        // below belong to this size alone.
        SetUp();
        sockets_.Clear();
        pauses_ = 0;
        const QByteArray image = UseImage(size);
        StopAfterFirstPass();

        ASSERT_EQ(SendOnce(), kSendOk);
        // Rounds up to whole chunks: 1024 bytes give 1, 1025 give 2, 3000 give 3.
        const int chunks = (size + 1023) / 1024;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), chunks + 2);
        // One pause more than there are datagrams: 3000 bytes make 5 datagrams and 6 pauses.
        EXPECT_EQ(pauses_, chunks + 3);
        EXPECT_EQ(state_.passCount, 1u);
        EXPECT_EQ(state_.fileCrc, ReferenceCrc32(image));

        EXPECT_EQ(sent.first().kind, kStartDatagramKind);
        EXPECT_EQ(sent.last().kind, kEndDatagramKind);
        EXPECT_EQ(sent.last().payloadCrc, 0xEFB5AF2Eu);
        EXPECT_EQ(sent.first().payload.left(4), QByteArray("boot"));
        QByteArray reassembled;
        for (int i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].packetNumber, static_cast<uint32_t>(i));
            EXPECT_EQ(sent[i].imageSize, static_cast<uint32_t>(size));
            EXPECT_EQ(sent[i].fileCrc, ReferenceCrc32(image));
            EXPECT_EQ(sent[i].packageId, QByteArray("PKG-0001") + QByteArray(14, '\0'));
            if (i == 0 || i == sent.size() - 1) {
                continue;
            }
            EXPECT_EQ(sent[i].kind, kDataDatagramKind);
            // Bytes of the image in this datagram; packet 0 is the start, so packet i carries
            // chunk i - 1. For 3000 bytes packet 3 holds 3000 - 2048 = 952 bytes, its CRC covers
            // those 952, and 72 zeros follow.
            const int n = std::min(1024, size - (i - 1) * 1024);
            EXPECT_EQ(sent[i].payloadCrc, ReferenceCrc32(image.mid((i - 1) * 1024, n)));
            EXPECT_EQ(sent[i].payload.mid(n), QByteArray(1024 - n, '\0'));
            reassembled += sent[i].payload.left(n);
        }
        EXPECT_EQ(reassembled, image);
        for (const auto& s : sockets_.SentDatagrams()) {
            EXPECT_EQ(s.address, kGroup);
            EXPECT_EQ(s.port, kUpgradePort);
        }
    }
}

TEST_F(SenderTest, StopEndsThePassAtTheNextCheck)
{
    UseImage(3000);
    // Stop while packet 1 (a full chunk) goes out: the pass ends after it and one more pause.
    sockets_.onSend = [this](int index, const QByteArray&) {
        if (index == 1) {
            state_.sending = 0;
        }
        return int64_t{-1};
    };
    EXPECT_EQ(SendOnce(), kSendOk);
    EXPECT_EQ(sockets_.SentCount(), 2);
    EXPECT_EQ(pauses_, 3);
    // A pass that was cut short does not count.
    EXPECT_EQ(state_.passCount, 0u);

    // Stop during the last data datagram: the pass still ends with its end datagram.
    sockets_.Clear();
    sockets_.onSend = [this](int index, const QByteArray&) {
        // Datagram 0 is the start and 1 to 3 carry 1024, 1024 and 952 bytes, so index 3 is the
        // last data.
        if (index == 3) {
            state_.sending = 0;
        }
        return int64_t{-1};
    };
    EXPECT_EQ(SendOnce(), kSendOk);
    EXPECT_EQ(sockets_.SentCount(), 5);
}

TEST_F(SenderTest, AllPassesEndWithSendingStillRaised)
{
    UseImage(1);
    // A one-byte image gives the shortest pass, three datagrams. The fake counts them without
    // storing the bytes, as there are very many.
    sockets_.keepBytes = false;
    environment_.delay = [](unsigned) {};
    EXPECT_EQ(SendOnce(), kSendOk);
    EXPECT_EQ(state_.passCount, kMaxPasses);
    EXPECT_EQ(sockets_.SentCount(), static_cast<int>(kMaxPasses) * 3);
    // Running out of passes does not lower the flag, which sets this end apart from a requested
    // stop.
    EXPECT_EQ(state_.sending, 1);
}

TEST_F(SenderTest, ImageProblemsEndTheSendBeforeOrInsteadOfStaleBytes)
{
    state_.job.firmwarePath = dir_.filePath(QStringLiteral("absent.bin")).toUtf8();
    EXPECT_EQ(SendOnce(), kSendCannotOpen);

    UseImage(0);
    EXPECT_EQ(SendOnce(), kSendCrcFailed);

    UseImage(2048);
    state_.job.recordedImageSize = 4096;  // the image changed since Start
    EXPECT_EQ(SendOnce(), kSendBadImage);
    // Covers the three failures above: each is found before the start datagram goes out.
    EXPECT_EQ(sockets_.SentCount(), 0);

    // The image shrinks while the pass runs: no datagram with stale bytes goes out.
    UseImage(3000);
    sockets_.onSend = [this](int index, const QByteArray&) {
        if (index == 0) {
            // The file shrinks while the start datagram goes out, after the size check and the CRC
            // pass, so only the reading of the first chunk can notice. Without a check there, old
            // buffer content would be sent as image data.
            QFile(imagePath_).resize(500);
        }
        return int64_t{-1};
    };
    EXPECT_EQ(SendOnce(), kSendBadImage);
    EXPECT_EQ(state_.sending, 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].kind, kStartDatagramKind);
}

TEST_F(SenderTest, StopBeforeOrDuringTheCrcPassSendsNothing)
{
    UseImage(200 * 1024);
    state_.stopWord = kStopSendingCode;
    // A requested stop is not an error, so the result is kSendOk although nothing was sent.
    EXPECT_EQ(SendOnce(), kSendOk);
    EXPECT_EQ(sockets_.SentCount(), 0);
    EXPECT_EQ(state_.sending, 0);

    // The stop word is set back first, so that the generation is the only thing left that can hold
    // back the next send.
    state_.stopWord = kRunSendingCode;
    SendRun replaced(state_, state_.runGeneration + 1, environment_);  // a newer run exists
    auto socket = sockets_.Open({}, nullptr);
    EXPECT_EQ(SendPackageFile(replaced, *socket), kSendOk);
    EXPECT_EQ(sockets_.SentCount(), 0);
}

TEST_F(SenderTest, IncompleteDatagramRestartsTheSendFromPassZero)
{
    UseImage(2500);
    std::atomic<int> resultSeenOnRetry{-1};
    sockets_.onSend = [this, &resultSeenOnRetry](int index, const QByteArray& bytes) -> int64_t {
        if (index == 2) {
            // 100 of 1086 bytes counts as a failed send and makes the thread start over.
            return 100;  // the third datagram does not go out whole
        }
        // The index keeps counting across sockets, so 3 is the first datagram of the retry. By
        // then the failure must already be published, although the final result replaces it.
        if (index == 3) {
            resultSeenOnRetry = state_.sendResult.load();
        }
        if (Decode(bytes).kind == kEndDatagramKind) {
            state_.sending = 0;
        }
        return -1;
    };
    RunThread(0);

    EXPECT_EQ(resultSeenOnRetry, kSendIncomplete);
    EXPECT_EQ(state_.sendResult, kSendOk);
    const auto configs = sockets_.Configs();
    // The retry opens a socket of its own, with the same settings.
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs[1].localAddress, kLoopback);
    EXPECT_EQ(configs[1].localPort, kUpgradePort);
    EXPECT_EQ(configs[1].groupAddress, kGroup);
    EXPECT_EQ(configs[1].ttl, 3);
    EXPECT_FALSE(configs[1].loopback);
    const auto sent = Sent();
    // Three datagrams of the broken attempt, then a full pass: 2500 bytes make three data
    // datagrams between start and end. The broken attempt adds nothing to passCount.
    ASSERT_EQ(sent.size(), 3 + 5);
    EXPECT_EQ(sent[3].kind, kStartDatagramKind);
    EXPECT_EQ(sent[3].packetNumber, 0u);
    EXPECT_EQ(state_.passCount, 1u);
}

TEST_F(SenderTest, SetUpFailuresAreRetriedAndThenReported)
{
    UseImage(10);
    int queries = 0;
    // Wraps a list in an adapter source that counts its calls. The thread asks once per attempt,
    // so the count equals the number of attempts.
    const auto counting = [&queries](QList<NetworkAdapter> list) {
        return [&queries, list]() {
            ++queries;
            return list;
        };
    };
    const struct {
        const char* name;
        QByteArray group;
        QList<NetworkAdapter> adapters;
        int index;
        int published;
    } cases[] = {
        {"group outside 224..239", "10.1.2.3", upgradetest::LoopbackAdapter(), 0, kSendSocketError},
        {"unparsable group", "not-an-address", upgradetest::LoopbackAdapter(), 0, kSendSocketError},
        {"adapter without address", "224.0.0.119", {{"nic", "0.0.0.0"}}, 0, kSendNoAdapterAddress},
        {"no adapter at the index", "224.0.0.119", upgradetest::LoopbackAdapter(), -1, kSendSocketError},
    };
    for (const auto& c : cases) {
        queries = 0;
        // Cleared for each case, so the code of the case before cannot satisfy the check.
        state_.sendResult = 0;
        state_.job.groupAddressText = c.group;
        upgradetest::ScopedSenderSeams seams(&sockets_, {}, environment_);
        // Set after the seams, which were given an empty list, so that the counting source is the
        // one in use.
        SetAdapterSource(counting(c.adapters));
        SendRun run(state_, state_.runGeneration, environment_);
        MulticastSendThread(run, c.index);
        EXPECT_EQ(queries, kMaxAttempts) << c.name;
        EXPECT_EQ(state_.sendResult, c.published) << c.name;
    }
    // All four cases fail before a socket is opened.
    EXPECT_TRUE(sockets_.Configs().isEmpty());

    sockets_.failOpen = true;
    state_.job.groupAddressText = kDefaultGroupAddress;
    RunThread(0);
    // The fake records refused openings too, so this counts the attempts.
    EXPECT_EQ(sockets_.Configs().size(), kMaxAttempts);
    EXPECT_EQ(state_.sendResult, kSendSocketError);
}

TEST_F(SenderTest, StopWordEndsTheThreadWithoutAnyAttempt)
{
    UseImage(10);
    state_.stopWord = kStopSendingCode;
    RunThread(0);
    EXPECT_TRUE(sockets_.Configs().isEmpty());
    // The stop word is looked at before the first attempt, so no result is published and the
    // initial 0 stays.
    EXPECT_EQ(state_.sendResult, 0);
}

TEST_F(SenderTest, LoopbackSeamsRefuseAdaptersOutsideLoopback)
{
    UseImage(10);
    // With a loopback flag set, an adapter outside 127.x must be refused before a socket exists;
    // this keeps a test from sending on a real network. Each round sets one of the two flags.
    const QList<NetworkAdapter> lan = {{QStringLiteral("nic"), QStringLiteral("192.168.1.20")}};
    for (const bool unicast : {true, false}) {
        environment_.unicastLoopback = unicast;
        environment_.multicastLoopback = !unicast;
        RunThread(0, lan);
        EXPECT_TRUE(sockets_.Configs().isEmpty()) << "no socket may be opened on a real adapter";
        EXPECT_EQ(state_.sendResult, kSendSocketError);
    }

    environment_.unicastLoopback = true;
    environment_.multicastLoopback = false;
    StopAfterFirstPass();
    RunThread(0, {{QStringLiteral("lo"), QStringLiteral("127.0.0.2")}});
    ASSERT_EQ(sockets_.Configs().size(), 1);
    EXPECT_EQ(sockets_.Configs()[0].groupAddress, 0u) << "unicast joins no group";
    for (const auto& s : sockets_.SentDatagrams()) {
        EXPECT_EQ(s.address, kLoopback);
    }
}

TEST_F(SenderTest, SenderThreadRunsAndEndsOnRequest)
{
    UseImage(2500);
    // A short real pause, since this send runs in the background until it is ended and the fake
    // stores its datagrams.
    environment_.delay = [](unsigned) { QThread::usleep(200); };
    // Declared before the thread object, so it is destroyed after it and the fakes outlast the
    // send.
    upgradetest::ScopedSenderSeams seams(&sockets_, upgradetest::LoopbackAdapter(), environment_);
    SenderThread thread(state_);
    thread.Start(0);
    // A pass of 2500 bytes has 5 datagrams, so ten show that the send goes on into a second pass.
    ASSERT_TRUE(testsupport::WaitFor([this]() { return sockets_.SentCount() >= 10; }, 5000));
    EXPECT_TRUE(thread.IsRunning());

    thread.Start(0);  // replaces the running send
    const int before = sockets_.SentCount();
    ASSERT_TRUE(testsupport::WaitFor([this, before]() { return sockets_.SentCount() > before + 5; }, 5000));
    // One socket per Start: the replaced send does not open another.
    EXPECT_EQ(sockets_.Configs().size(), 2);

    thread.EndAndWait();
    EXPECT_FALSE(thread.IsRunning());
    const int ended = sockets_.SentCount();
    QThread::msleep(20);
    // The count must stand still after EndAndWait. A send that outlived the call would raise it
    // within the 20 ms, about a hundred times its pause.
    EXPECT_EQ(sockets_.SentCount(), ended);
}

TEST(SenderDelay, WaitsAtLeastTheInterval)
{
    QElapsedTimer timer;
    timer.start();
    DelayMs(3);
    // Compared in nanoseconds, since whole milliseconds would hide a wait that ends slightly
    // early.
    EXPECT_GE(timer.nsecsElapsed(), 3 * 1000 * 1000);
    timer.restart();
    DelayMs(0);
    EXPECT_LT(timer.elapsed(), 1000);  // no wait at all; the bound holds on a loaded machine
}
