// The serial port against a socat pseudo-terminal pair linked as COM<n> in a temp folder.
#include "port_fixtures.h"

#include "common/test_support.h"
#include "engine/port/serialport.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using porttest::BlockCollector;
using porttest::PeerEnd;
using porttest::SerialConfig;
using testsupport::WaitFor;

namespace {

constexpr int kCom = 7;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(socat.ready()) << "socat did not create the pty pair"; }

    // Opens the port with the given threshold and starts reading; the peer end is opened too.
    void OpenAndStart(int threshold)
    {
        const PortConfig config = SerialConfig(kCom, threshold);
        ASSERT_TRUE(port.Open(&config));
        ASSERT_TRUE(port.StartRead());
        ASSERT_TRUE(peer.isOpen());
    }

    porttest::ComDir comDir;
    porttest::SocatPair socat{comDir, kCom};
    PeerEnd peer{socat.peerPath()};
    SerialPort port;
};

TEST_F(SerialPortTest, HoldsBytesUntilMoreThanTheThresholdAreCollected)
{
    OpenAndStart(30);
    BlockCollector blocks(&port);

    peer.Send(QByteArray(12, 'a'));
    EXPECT_FALSE(WaitFor([&] { return !blocks.lengths.isEmpty(); }, 300)) << "12 bytes must wait for more";

    peer.Send(QByteArray(20, 'b'));
    ASSERT_TRUE(WaitFor([&] { return !blocks.lengths.isEmpty(); }, 3000));
    EXPECT_EQ(blocks.lengths, QVector<int>{32});
    EXPECT_EQ(blocks.bytes, QByteArray(12, 'a') + QByteArray(20, 'b'));
    EXPECT_EQ(blocks.msgIds, QVector<long>{1037});
}

TEST_F(SerialPortTest, ThresholdZeroHandsOnEveryReadUnderTheDefaultIdWhenAsked)
{
    PortConfig config = SerialConfig(kCom, 0);
    config.useDefaultMsgId = 1;
    ASSERT_TRUE(port.Open(&config));
    port.StartRead();
    BlockCollector blocks(&port);

    const QByteArray replies[] = {"A", "bc", "def"};
    QByteArray expected;
    for (const QByteArray& reply : replies) {
        peer.Send(reply);
        expected += reply;
        ASSERT_TRUE(WaitFor([&] { return blocks.bytes == expected; }, 3000));
    }
    EXPECT_EQ(blocks.lengths.size(), 3);
    EXPECT_TRUE(std::all_of(blocks.msgIds.begin(), blocks.msgIds.end(),
                            [](long id) { return id == SerialPort::kDefaultMsgId; }));
}

// A board that speaks once, as soon as the port opens (a station frame for the prober), is heard even
// when its bytes reach the port before reading starts.
TEST_F(SerialPortTest, BytesThatCameBeforeReadingStartedAreHandedOnWhenItStarts)
{
    // A second reader of the device shows what waits in its input queue; it never reads.
    struct Watcher {
        int fd;
        ~Watcher()
        {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        int Waiting() const
        {
            int count = 0;
            return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
        }
    } watcher{::open(QFile::encodeName(comDir.comPath(kCom)).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK)};
    ASSERT_GE(watcher.fd, 0);
    peer.Send("frame");
    ASSERT_TRUE(WaitFor([&] { return watcher.Waiting() == 5; }, 30000)) << watcher.Waiting();

    const PortConfig config = SerialConfig(kCom, 0);
    ASSERT_TRUE(port.Open(&config));
    // The port's thread takes the bytes from the device while reading is still off.
    ASSERT_TRUE(WaitFor([&] { return watcher.Waiting() == 0; }, 30000)) << watcher.Waiting();
    BlockCollector blocks(&port);
    ASSERT_TRUE(port.StartRead());
    EXPECT_TRUE(WaitFor([&] { return blocks.bytes == "frame"; }, 30000)) << blocks.bytes.constData();
}

TEST_F(SerialPortTest, OneMebibyteArrivesExactInBlocksOfAtMost10240Bytes)
{
    OpenAndStart(0);
    BlockCollector blocks(&port);
    QByteArray data(1 << 20, '\0');
    for (int i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }

    peer.Send(data);
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes.size() >= data.size(); }, 20000))
        << "received " << blocks.bytes.size();
    EXPECT_TRUE(blocks.bytes == data);
    EXPECT_LE(*std::max_element(blocks.lengths.begin(), blocks.lengths.end()), 10240);
    EXPECT_GT(*std::min_element(blocks.lengths.begin(), blocks.lengths.end()), 0);
}

TEST_F(SerialPortTest, BurstOfWritesReachesTheDeviceInOrder)
{
    OpenAndStart(30);
    // One buffer reused for every write: each write must carry its own copy of the bytes.
    QByteArray scratch;
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        scratch = QByteArray::number(i).rightJustified(3, '0') + QByteArray(i % 17, char('a' + i % 26)) + ';';
        port.Write(scratch.constData(), scratch.size());
        expected += scratch;
        scratch.fill('#');
    }
    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= expected.size(); }, 5000));
    EXPECT_EQ(peer.received(), expected);
}

TEST_F(SerialPortTest, WritesNeedStartedReadingAndFitTheWriteBuffer)
{
    PortConfig config = SerialConfig(kCom);
    config.bufferSize = 16;
    ASSERT_TRUE(port.Open(&config));
    EXPECT_FALSE(port.IsOpen()) << "open but not reading yet";
    port.Write("early", 5);  // not reading yet: not sent

    port.StartRead();
    EXPECT_TRUE(port.IsOpen());
    const QByteArray tooLong(17, 'x');
    port.Write(tooLong.constData(), tooLong.size());
    port.Write(nullptr, 3);
    port.Write("abc", -1);
    port.Write("exactly-16-bytes", 16);

    ASSERT_TRUE(WaitFor([&] { return peer.received().size() >= 16; }, 3000));
    EXPECT_FALSE(WaitFor([&] { return peer.received().size() > 16; }, 100));
    EXPECT_EQ(peer.received(), QByteArray("exactly-16-bytes"));
}

TEST_F(SerialPortTest, OpenFailsForAMissingOrBusyComOrWithoutWriteBuffer)
{
    const PortConfig missing = SerialConfig(kCom + 1);
    EXPECT_FALSE(port.Open(&missing));
    EXPECT_FALSE(port.IsOpen());

    PortConfig noBuffer = SerialConfig(kCom);
    noBuffer.bufferSize = 0;
    EXPECT_FALSE(port.Open(&noBuffer));

    const PortConfig config = SerialConfig(kCom);
    ASSERT_TRUE(port.Open(&config));
    SerialPort second;
    EXPECT_FALSE(second.Open(&config)) << "a COM that another port holds is busy";
}

TEST_F(SerialPortTest, CloseThenOpenAgainKeepsReading)
{
    OpenAndStart(0);
    BlockCollector blocks(&port);
    peer.Send("one");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "one"; }, 3000));

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    OpenAndStart(0);
    peer.Send("two");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "onetwo"; }, 3000));

    // An Open while reading (no Close first) also leaves a port that reads after StartRead.
    OpenAndStart(0);
    peer.Send("three");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "onetwothree"; }, 3000));
}

TEST_F(SerialPortTest, ReopenGivesAWorkingDeviceOnTheSameCom)
{
    OpenAndStart(0);
    BlockCollector blocks(&port);
    EXPECT_TRUE(port.Reopen());
    EXPECT_EQ(port.Configure(1, 0, 115200, 0, 8), 0);

    peer.Send("ping");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "ping"; }, 3000));
    port.Write("pong", 4);
    ASSERT_TRUE(WaitFor([&] { return peer.received() == "pong"; }, 3000));
}

TEST_F(SerialPortTest, VanishedDeviceClosesThePortAndLogsConnectionLostOnce)
{
    porttest::LogCapture log;
    OpenAndStart(30);
    const QString lost = QStringLiteral("[COM%1] Connection lost").arg(kCom);
    int told = 0;
    QObject receiver;
    QObject::connect(&port, &PortBase::SignalPortLost, &receiver, [&told] { ++told; }, Qt::QueuedConnection);

    socat.Kill();
    ASSERT_TRUE(WaitFor([&] { return !port.IsOpen(); }, 2000));
    ASSERT_TRUE(WaitFor([&] { return log.Count(lost) == 1; }, 2000));
    // The owner hears of it: a port that is gone is no board that may still answer.
    ASSERT_TRUE(WaitFor([&] { return told == 1; }, 2000));
    // Give a storm of errors the chance to show; there must be none.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(log.Count(lost), 1);
    EXPECT_EQ(told, 1);

    port.Write("x", 1);  // ignored, no crash
    port.Close();
    const PortConfig config = SerialConfig(kCom);
    EXPECT_FALSE(port.Open(&config)) << "the device is gone";
}

// A station whose board was swapped reopens its port before the next connect: the port reads and
// writes again on the device that came back under the same COM name.
TEST_F(SerialPortTest, AReopenOnADeviceThatCameBackReadsAndWritesAgain)
{
    OpenAndStart(0);
    BlockCollector blocks(&port);
    socat.Kill();
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return !port.IsOpen(); }, 2000));

    porttest::SocatPair again(comDir, kCom);
    ASSERT_TRUE(again.ready());
    PeerEnd newPeer(again.peerPath());
    EXPECT_TRUE(port.Reopen());
    EXPECT_TRUE(port.IsOpen());
    newPeer.Send("ping");
    ASSERT_TRUE(WaitFor([&] { return blocks.bytes == "ping"; }, 3000));
    port.Write("pong", 4);
    ASSERT_TRUE(WaitFor([&] { return newPeer.received() == "pong"; }, 3000));

    // A port closed on purpose stays closed for reading after a reopen.
    port.Close();
    EXPECT_TRUE(port.Reopen());
    EXPECT_FALSE(port.IsOpen());
}

// Line settings as the device sees them, read from the pty's own terminal attributes.
termios LineSettings(const QString& path)
{
    termios tio{};
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(::tcgetattr(fd, &tio), 0);
        ::close(fd);
    }
    return tio;
}

TEST_F(SerialPortTest, ConfigureAppliesInOrderAndStopsAtTheFirstRefusal)
{
    SerialPort fresh;
    PortConfig noBuffer = SerialConfig(kCom);
    noBuffer.bufferSize = 0;
    EXPECT_FALSE(fresh.Open(&noBuffer));
    EXPECT_EQ(fresh.Configure(1, 0, 115200, 0, 8), 1) << "no device yet";

    OpenAndStart(30);
    const QString com = comDir.comPath(kCom);

    // What a pseudo-terminal keeps of the line settings: speed, stop bits and RTS/CTS (it forces its
    // own character size and parity, so those are left out here).
    struct Row {
        int stopBits, flowControl, baudRate;
        int result;
        speed_t speed;
        bool twoStopBits, rtsCts;
    };
    const Row rows[] = {
        {2, 1, 0, 2, B115200, false, false},     // baud refused: nothing after it is applied
        {2, 2, 9600, 4, B9600, false, false},    // flow refused: baud stays applied, stop bits do not
        {2, 1, 19200, 0, B19200, true, true},
        {0, 0, 115200, 0, B115200, false, false},  // unknown stop-bit code keeps one stop bit
    };
    for (const Row& row : rows) {
        EXPECT_EQ(port.Configure(row.stopBits, row.flowControl, row.baudRate, 0, 8), row.result) << row.baudRate;
        const termios tio = LineSettings(com);
        EXPECT_EQ(cfgetospeed(&tio), row.speed) << row.baudRate;
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, row.twoStopBits) << row.baudRate;
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, row.rtsCts) << row.baudRate;
    }
    EXPECT_FALSE(port.SetFlowControl(2));
}

}  // namespace
