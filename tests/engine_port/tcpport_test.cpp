// The TCP port against listeners on 127.0.0.1.
#include "port_fixtures.h"

#include "common/test_support.h"
#include "engine/port/tcpport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using porttest::BlockCollector;
using testsupport::WaitFor;

namespace {

// The tests lean on these values: 20000 is the write limit that a write of 20001 bytes exceeds,
// and 1037 is the id the blocks must carry. The threshold of 30 matters only where a test leaves
// it out, since the fixture passes its own.
PortConfig TcpConfig(quint16 port, int readThreshold = 30)
{
    PortConfig config;
    config.bufferSize = 20000;
    config.msgId = 1037;
    config.readThreshold = readThreshold;
    config.ipAddress = QStringLiteral("127.0.0.1");
    config.tcpPort = port;
    return config;
}

// Members are destroyed in reverse order, so the port goes first, while its listener and the
// accepted socket still exist. The server owns the accepted sockets; QPointer turns null if one is
// deleted.
class TcpPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost)); }

    // Opens the port to the listener and takes the accepted connection.
    void Connect(int threshold)
    {
        const PortConfig config = TcpConfig(server.serverPort(), threshold);
        ASSERT_TRUE(port.Open(&config));
        // The kernel can complete the handshake before Qt accepts, so Open may return before the
        // listener reports the connection; the wait lets that happen.
        ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }, 3000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(peer);
        // Connect may run several times in one test. fromPort is not cleared in between, so it
        // holds the bytes of all connections so far.
        QObject::connect(peer, &QTcpSocket::readyRead, [this] { fromPort += peer->readAll(); });
    }

    void Send(const QByteArray& bytes)
    {
        // QTcpSocket only buffers a write; flush hands the bytes to the kernel without waiting for
        // the event loop.
        peer->write(bytes);
        peer->flush();
    }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray fromPort;
    SerialPortClass::TcpPort port;
};

TEST_F(TcpPortTest, ReceivesOnlyAfterTheFirstWrite)
{
    Connect(0);
    ASSERT_TRUE(port.StartRead());
    BlockCollector blocks(&port);
    Send("hello before any write");
    EXPECT_FALSE(WaitFor([&] { return !blocks.bytes.isEmpty(); }, 200));

    // The greeting sent before this write must arrive afterwards unchanged: it is held back until
    // then, not lost.
    port.Write("go", 2);
    ASSERT_TRUE(WaitFor([&] { return fromPort == "go"; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "hello before any write"; }, 3000));
}

TEST_F(TcpPortTest, HoldsBytesUntilMoreThanTheThresholdAreCollected)
{
    Connect(30);
    port.StartRead();
    BlockCollector blocks(&port);
    port.Write("?", 1);
    ASSERT_TRUE(WaitFor([&] { return fromPort == "?"; }, 3000));

    // 12 bytes are not more than 30, so nothing comes; 12 + 20 = 32 are, and they come as one
    // block.
    Send(QByteArray(12, 'a'));
    EXPECT_FALSE(WaitFor([&] { return !blocks.lengths.isEmpty(); }, 300));
    Send(QByteArray(20, 'b'));
    ASSERT_TRUE(WaitFor([&] { return !blocks.lengths.isEmpty(); }, 3000));
    EXPECT_EQ(blocks.lengths, QVector<int>{32});
    EXPECT_EQ(blocks.msgIds, QVector<long>{1037});

    // The new threshold must count for a read already running: one byte is more than 0 and is
    // handed on alone.
    port.SetReadThreshold(0);
    Send("z");
    ASSERT_TRUE(WaitFor([&] { return blocks.lengths.size() == 2; }, 3000));
    EXPECT_EQ(blocks.lengths.last(), 1);
}

TEST_F(TcpPortTest, LargeWriteArrivesWholeAndOversizedWriteIsDropped)
{
    Connect(30);
    // One byte over the buffer size. It goes first, so if any part of it were sent, fromPort would
    // not equal the pattern below. StartRead is not called here: this port writes without it.
    const QByteArray tooLong(20001, 'x');
    port.Write(tooLong.constData(), tooLong.size());
    QByteArray big(8197, '\0');
    for (int i = 0; i < big.size(); ++i) {
        // 7 is odd, so 256 bytes in a row all differ and a lost or moved piece shows up in the
        // comparison.
        big[i] = static_cast<char>(i * 7);
    }
    port.Write(big.constData(), big.size());
    ASSERT_TRUE(WaitFor([&] { return fromPort.size() >= big.size(); }, 3000));
    EXPECT_FALSE(WaitFor([&] { return fromPort.size() > big.size(); }, 100));
    EXPECT_TRUE(fromPort == big);
}

TEST_F(TcpPortTest, WriteAfterThePeerClosedDoesNotHurtTheProcess)
{
    Connect(30);
    port.StartRead();
    peer->abort();
    const QByteArray chunk(4096, 'q');
    // The first write to a closed peer can still succeed. Later ones fail, and on POSIX systems
    // such a failure raises SIGPIPE, which ends a process that does not guard against it. Hence
    // several writes.
    for (int i = 0; i < 20; ++i) {
        port.Write(chunk.constData(), chunk.size());
    }
    port.Close();
    SUCCEED();
}

// The peer hanging up (or the connection breaking) is told to the owner once; a port closed by its
// owner tells nothing.
TEST_F(TcpPortTest, APeerThatHangsUpIsToldOnceAndAnOwnCloseIsNot)
{
    int told = 0;
    QObject receiver;
    // The queued connection runs the lambda in the receiver's thread from its event loop, so the
    // counter needs no lock whichever thread emits the signal.
    QObject::connect(&port, &PortBase::SignalPortLost, &receiver, [&told] { ++told; }, Qt::QueuedConnection);
    Connect(0);
    port.StartRead();
    port.Write("1", 1);
    peer->close();
    ASSERT_TRUE(WaitFor([&] { return told == 1; }, 3000));
    EXPECT_FALSE(WaitFor([&] { return told > 1; }, 100));

    Connect(0);
    port.StartRead();
    port.Write("2", 1);
    // close() above ends the connection in an orderly way, abort() drops it at once. Both must
    // raise the count by exactly one, and it runs on through all three rounds.
    peer->abort();
    ASSERT_TRUE(WaitFor([&] { return told == 2; }, 3000));

    Connect(0);
    port.StartRead();
    port.Write("3", 1);
    // Waiting for the 3 proves the connection was alive before the port's own Close. The earlier
    // rounds may have left bytes in fromPort, so only its end is compared.
    ASSERT_TRUE(WaitFor([&] { return fromPort.endsWith('3'); }, 3000));
    port.Close();
    EXPECT_FALSE(WaitFor([&] { return told > 2; }, 200));
}

TEST_F(TcpPortTest, IsOpenFollowsTheReceiveLoopAndReopenWorks)
{
    Connect(0);
    EXPECT_FALSE(port.IsOpen()) << "connected but not reading";
    port.StartRead();
    ASSERT_TRUE(WaitFor([&] { return port.IsOpen(); }, 3000));
    port.Close();
    // After Close a caller can't tell from IsOpen that the port is closed; only the next Open
    // clears it, as the check after the second Connect shows.
    EXPECT_TRUE(port.IsOpen()) << "stays set until the next Open";

    BlockCollector blocks(&port);
    Connect(0);
    EXPECT_FALSE(port.IsOpen());
    port.StartRead();
    port.Write("1", 1);
    Send("again");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "again"; }, 3000));

    // Open without Close while the loop runs ends the old loop instead of hanging.
    Connect(0);
    port.StartRead();
    port.Write("2", 1);
    Send("third");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "againthird"; }, 3000));
}

TEST(TcpPortConnect, RefusedOrUnparsableAddressFailsAtOnce)
{
    // A port number that was just free: nothing listens there.
    quint16 freePort = 0;
    {
        // The probe's destructor closes the listener at the end of this block, so a later connect
        // to its port is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    SerialPortClass::TcpPort port;
    QElapsedTimer clock;
    clock.start();
    const PortConfig refused = TcpConfig(freePort);
    EXPECT_FALSE(port.Open(&refused));
    PortConfig badAddress = TcpConfig(freePort);
    for (const char* text : {"board.local", "300.1.2.3", "255.255.255.255", ""}) {
        badAddress.ipAddress = QString::fromLatin1(text);
        EXPECT_FALSE(port.Open(&badAddress)) << text;
    }
    PortConfig noBuffer = TcpConfig(freePort);
    noBuffer.bufferSize = 0;
    EXPECT_FALSE(port.Open(&noBuffer));
    // One limit for all six failed opens together. It lies below the roughly two seconds an
    // unanswered connect takes, so none of them may have waited for that timeout.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(port.IsOpen());
    port.Write("x", 1);  // after a failed open: nothing to send to, no crash
}

TEST(TcpPortConnect, UnansweredConnectGivesUpAfterAboutTwoSeconds)
{
    // A listener whose accept queue is full never completes further handshakes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The port was left at 0 for bind, so the kernel picks one and getsockname reads it back.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that connect returns at once even when the queue is already full. The
        // sockets stay open until the port has given up, which keeps the queue occupied.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fillers.push_back(fd);
    }

    SerialPortClass::TcpPort port;
    const PortConfig config = TcpConfig(ntohs(address.sin_port));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(port.Open(&config));
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 3500);

    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

}  // namespace
