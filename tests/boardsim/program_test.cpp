// The boardsim program against real peers: lrzsz's YMODEM sender over the program's own
// pseudo-terminal and, through socat, over TCP; and a scripted host for the burn road, the flash
// file, exit statuses, reconnects and the line faults.
#include "host_side.h"

#include "common/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using hostside::Reply;

namespace {

const QByteArray kBanner("\r\nboot rom\r\n");
// Twelve bytes, as long as the banner by chance, so a handshake answer is 24 bytes, or 25 where
// the board goes on to ask for a file with 'C'.
const QByteArray kOk = Reply(0x5A, 0);

// One boardsim process; stopped with SIGTERM at the end of the test.
class Simulator {
public:
    ~Simulator()
    {
        // A failed ASSERT leaves the test before Stop, so the process may still be running here;
        // it is killed at once and given 3 s to go.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    // Starts the program and waits for its READY line; returns the address it names.
    QString Start(const QStringList& arguments)
    {
        const QByteArray line = testsupport::StartSimulator(process_, QStringLiteral(BOARDSIM_PROGRAM), arguments);
        // What follows READY is the link path or, with --tcp, the port number. A failed start
        // gives an empty string, which the tests check for through the path, the port or the open
        // that follows.
        return line.startsWith("READY ") ? QString::fromLocal8Bit(line.mid(6)) : QString();
    }
    int Stop()
    {
        process_.terminate();
        return WaitForExit();
    }
    int WaitForExit(int timeoutMs = 30000)
    {
        if (!process_.waitForFinished(timeoutMs)) {
            // -1 for a timeout and -2 for a crash are values no normal exit gives, so neither can
            // pass for the program's own status 0 or 2.
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    // Reading drains the buffer: a second call returns just what arrived since the first.
    QByteArray Errors() { return process_.readAllStandardError(); }

private:
    QProcess process_;
};

// The host end of the line: the simulator's pseudo-terminal or a TCP connection.
class Line {
public:
    ~Line() { Close(); }
    bool OpenPty(const QString& path, speed_t speed = B115200)
    {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK
        // leaves all waiting to the poll in Read, so its time limit holds.
        fd_ = open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            return false;
        }
        return SetSpeed(speed);
    }
    bool SetSpeed(speed_t speed)
    {
        termios t{};
        tcgetattr(fd_, &t);
        // Raw mode turns off echo, line buffering and CR/LF translation, any of which would alter
        // or hold back binary frames.
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    bool OpenTcp(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            return false;
        }
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        return true;
    }
    void Close()
    {
        if (fd_ >= 0) {
            close(fd_);
            // Resetting the descriptor lets the destructor run after an explicit Close without
            // closing a number that may since belong to another file.
            fd_ = -1;
        }
    }
    // The descriptor does not block, so a full line can take fewer bytes than offered; that fails
    // here instead of passing as a cut frame.
    void Write(const QByteArray& bytes) { ASSERT_EQ(write(fd_, bytes.constData(), bytes.size()), bytes.size()); }
    // Reads until `count` bytes came, the line hung up, or `timeoutMs` passed.
    QByteArray Read(int count, int timeoutMs = 3000)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            // The short wait brings the loop back to check the time limit about every 20 ms, even
            // when the line stays silent.
            poll(&p, 1, 20);
            char buffer[4096];
            // Asks for no more than is still missing, so bytes beyond count stay on the line for
            // the next Read. The tests rely on this to take a reply and what follows it in
            // separate steps.
            const ssize_t n = read(fd_, buffer, static_cast<size_t>(qMin<int>(sizeof buffer, count - got.size())));
            if (n > 0) {
                got.append(buffer, static_cast<int>(n));
            } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
                // An end of file or any error but EAGAIN ends the wait early. The flag stays set,
                // so a test can tell a hang-up from mere silence after an empty result.
                hungUp_ = true;
                break;
            }
        }
        return got;
    }
    bool HungUp() const { return hungUp_; }

private:
    int fd_ = -1;
    bool hungUp_ = false;
};

QJsonObject LastEvent(const QString& journal, const QString& name)
{
    QJsonObject last;
    QFile f(journal);
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // A line that is not a JSON object, such as the empty piece after the last newline, parses
        // to an empty object and matches no name. If nothing matches, the caller gets an empty
        // object, which serves as proof that an event did not occur.
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (e.value(QStringLiteral("ev")).toString() == name) {
            last = e;
        }
    }
    return last;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // The file is closed, and so flushed, when f goes out of scope, before the caller can start a
    // program that reads it.
    return f.fileName();
}

// Sends `image` as the host's YMODEM transfer after the board's 'C' and checks every answer.
void PushImage(Line& line, const QByteArray& name, const QByteArray& image, int blockSize)
{
    // The caller has already read the board's first 'C'. The size goes out as decimal text, and
    // the board needs it to cut the padding off the last block.
    line.Write(hostside::HeaderBlock(name, QByteArray::number(image.size())));
    // The board repeats its 'C' until a header arrives; those sent while the header was on the way (a
    // loaded machine may take many of its intervals over that) come before the header's ACK and are no
    // answer to it. The bound only stops a board that never takes the header.
    QByteArray answer = line.Read(1);
    for (int stale = 0; answer == "C" && stale < 600; ++stale) {
        answer = line.Read(1);
    }
    ASSERT_EQ(answer, QByteArray("\x06"));
    for (const QByteArray& block : hostside::DataBlocks(image, blockSize)) {
        line.Write(block);
        // Each block waits for its own ACK before the next one goes out. The first block follows
        // the header's ACK directly, with no further 'C' between them.
        ASSERT_EQ(line.Read(1), QByteArray("\x06"));
    }
    // The end of the file is answered with 'C', a request for another header; the empty header
    // then closes the batch. Its 13-byte answer is one ACK and the 12-byte status reply.
    line.Write("\x04");
    ASSERT_EQ(line.Read(1), QByteArray("C"));
    line.Write(hostside::EmptyBlock0());
    ASSERT_EQ(line.Read(13), QByteArray("\x06") + kOk);
}

class BoardProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Skipping in SetUp skips the test body too, so without these tools no test of this
        // fixture runs, not even those that use neither.
        if (QStandardPaths::findExecutable(QStringLiteral("sb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
            GTEST_SKIP() << "lrzsz and socat are needed (scripts/bootstrap installs them)";
        }
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Each test gets a fresh directory, so two tests can both use COM4 without meeting. It
    // outlives the objects in the test body, and the simulator is gone before its files are
    // removed.
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(BoardProgram, StandardYmodemSenderDeliversIdenticalFilesOverThePty)
{
    // 5000: a short last block; 3072: an exact multiple of 1 KiB; 100: one block.
    for (int size : {5000, 3072, 100}) {
        // The size doubles as the seed, so the three images differ from their first bytes on and
        // one cannot pass for another.
        const QByteArray image = hostside::Pattern(size, size);
        const QString file = WriteFile(dir_, QStringLiteral("img%1.bin").arg(size), image);
        Simulator sim;
        // With --once the program ends by itself after the transfer, so the test waits for its
        // exit instead of sending a signal.
        const QString link = sim.Start({"--pty-link", Path("COM1"), "--start", "loader", "--standard-ymodem",
                                        "--ram-dir", Path("ram"), "--once", "--log", Path("journal")});
        ASSERT_EQ(link, Path("COM1"));
        QProcess sb;
        sb.setWorkingDirectory(dir_.path());
        sb.setStandardInputFile(link);
        // Append avoids the truncating open that QProcess uses by default; the link is a device,
        // not a file to start over.
        sb.setStandardOutputFile(link, QIODevice::Append);
        sb.start(QStringLiteral("sb"), {"--ymodem", "-k", QFileInfo(file).fileName()});
        ASSERT_TRUE(sb.waitForFinished(60000));
        EXPECT_EQ(sb.exitCode(), 0) << sb.readAllStandardError().constData();
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.Errors().constData();
        QFile received(Path(QStringLiteral("ram/img%1.bin").arg(size)));
        ASSERT_TRUE(received.open(QIODevice::ReadOnly)) << size;
        // The comparison covers the length too, so block padding left at the end of the file would
        // fail it.
        EXPECT_EQ(received.readAll(), image) << size;
        EXPECT_TRUE(LastEvent(Path("journal"), QStringLiteral("file")).value(QStringLiteral("ok")).toBool());
        EXPECT_FALSE(QFileInfo::exists(link)) << "the link goes with the program";
    }
}

TEST_F(BoardProgram, StandardYmodemSenderOverTcpThroughSocat)
{
    const QByteArray image = hostside::Pattern(40000, 3);
    WriteFile(dir_, QStringLiteral("tcp.bin"), image);
    Simulator sim;
    const QString port = sim.Start({"--tcp", "0", "--start", "loader", "--standard-ymodem", "--ram-dir",
                                    Path("ram"), "--once"});
    // Port 0 lets the system pick a free port, which READY then names. A failed start gives an
    // empty string, which converts to 0 and fails here as well.
    ASSERT_GT(port.toInt(), 0);
    QProcess socat;
    socat.setWorkingDirectory(dir_.path());
    // sb expects a terminal, so socat runs it on a pty of its own; raw and echo=0 keep that pty
    // from changing or repeating the bytes on their way to TCP.
    socat.start(QStringLiteral("socat"),
                {"EXEC:sb --ymodem -k tcp.bin,pty,raw,echo=0", QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(socat.waitForFinished(60000));
    EXPECT_EQ(socat.exitCode(), 0) << socat.readAllStandardError().constData();
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.Errors().constData();
    QFile received(Path("ram/tcp.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), image);
}

TEST_F(BoardProgram, ScriptedBurnLandsInTheFlashFile)
{
    Simulator sim;
    const QString link = sim.Start({"--pty-link", Path("COM2"), "--flash-size", "1M", "--flash-file", Path("flash.bin"),
                                    "--log", Path("journal"), "--c-interval", "100"});
    ASSERT_FALSE(link.isEmpty());
    Line line;
    ASSERT_TRUE(line.OpenPty(link));
    line.Write(hostside::Handshake(0x0FF0));
    // 25 bytes: banner, reply and the first 'C', which asks for the loader. Further 'C's sent
    // before the header arrives are left to PushImage.
    ASSERT_EQ(line.Read(kBanner.size() + 13), kBanner + kOk + "C");
    const QByteArray loader = hostside::Pattern(2000, 1);
    PushImage(line, "loader.bin", loader, 1024);
    const QByteArray image = hostside::Pattern(9000, 2);
    // The erase size 0x3000 is 12288 bytes, enough for the 9000 of the image. That is also what
    // three 4096-byte blocks carry, 3288 bytes of them padding.
    line.Write(hostside::BurnCommand(0x20000, 9000, 0x3000));
    ASSERT_EQ(line.Read(13), kOk + "C");
    PushImage(line, "app.bin", image, 4096);
    // The flash file is written before the end reply goes out.
    QFile flash(Path("flash.bin"));
    ASSERT_TRUE(flash.open(QIODevice::ReadOnly));
    const QByteArray dump = flash.readAll();
    ASSERT_EQ(dump.size(), 1024 * 1024);
    EXPECT_EQ(dump.mid(0x20000, 9000), image);
    // Everything below the burn address must still read as erased flash, 0xFF, so a loader or
    // image written to the wrong place shows up.
    EXPECT_EQ(dump.left(0x20000), QByteArray(0x20000, '\xFF'));
    line.Write(hostside::ResetCommand());
    EXPECT_EQ(line.Read(12), kOk);
    EXPECT_EQ(sim.Stop(), 0) << sim.Errors().constData();
    // The journal is read after the program has stopped; the reset must be the last frame it
    // logged.
    EXPECT_EQ(LastEvent(Path("journal"), QStringLiteral("frame")).value(QStringLiteral("cmd")).toString(),
              QStringLiteral("0x7887"));
}

TEST_F(BoardProgram, ProtocolErrorEndsWithStatusTwo)
{
    Simulator sim;
    const QString link = sim.Start({"--pty-link", Path("COM3")});
    Line line;
    ASSERT_TRUE(line.OpenPty(link));
    QByteArray bad = hostside::Handshake(0xF00F);
    // One flipped bit in the last CRC byte leaves magic, length and command intact, so the
    // checksum alone gives the damage away.
    bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 1);
    line.Write(bad);
    EXPECT_EQ(line.Read(1, 300), QByteArray()) << "no answer to a damaged frame";
    // The same handshake undamaged must work next, which shows that the bad frame left nothing
    // behind to upset the scan.
    line.Write(hostside::Handshake(0xF00F));
    EXPECT_EQ(line.Read(kBanner.size() + 12), kBanner + kOk);
    // The later success does not clear the earlier error: the exit status still reports it.
    EXPECT_EQ(sim.Stop(), 2);
    EXPECT_TRUE(sim.Errors().contains("frame CRC mismatch"));
}

TEST_F(BoardProgram, ReopeningThePortPowersTheBoardOnAgain)
{
    Simulator sim;
    const QString link = sim.Start({"--pty-link", Path("COM4")});
    {
        Line line;
        ASSERT_TRUE(line.OpenPty(link));
        line.Write(hostside::Handshake(0xF00F));
        ASSERT_EQ(line.Read(kBanner.size() + 12), kBanner + kOk);
    }
    Line again;
    ASSERT_TRUE(again.OpenPty(link));
    again.Write(hostside::Handshake(0xF00F));
    EXPECT_EQ(again.Read(kBanner.size() + 12), kBanner + kOk) << "back in the boot ROM, banner and all";
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(BoardProgram, DisconnectFaultHangsUpThePty)
{
    Simulator sim;
    const QString link = sim.Start({"--pty-link", Path("COM5"), "--fault", "disconnect@cmd"});
    Line line;
    ASSERT_TRUE(line.OpenPty(link));
    line.Write(hostside::Handshake(0xF00F));
    // The handshake has to pass untouched, as the fault is set for the command that follows it.
    ASSERT_EQ(line.Read(kBanner.size() + 12), kBanner + kOk);
    line.Write(hostside::BurnCommand(0, 100, 0x1000));
    // The hang-up ends this Read before its 3 s are over; HungUp then tells it apart from a board
    // that just stays silent.
    EXPECT_EQ(line.Read(1, 3000), QByteArray());
    EXPECT_TRUE(line.HungUp());
    EXPECT_EQ(sim.WaitForExit(), 0) << "a pty cannot be plugged back in";
    EXPECT_FALSE(QFileInfo::exists(link));
}

TEST_F(BoardProgram, WhatTheHostWroteBeforeClosingIsTakenAtTheLineRate)
{
    // A station switches a COM-then-DFU board to USB and closes the port at once: a UART adapter still
    // delivers what was written, so the board must switch, however slow the line.
    const QByteArray tail = hostside::Frame(0xA55A, hostside::Settings(921600)) + hostside::Frame(0xE11E, hostside::Le16(0));
    // Rate 0 sets no limit; 1000 bytes per second makes the 30 bytes of the two frames, 18 and 12,
    // take about 30 ms, so most of them are still under way when the port closes.
    for (const int rate : {0, 1000}) {
        SCOPED_TRACE(rate);
        const QString usb = Path(QStringLiteral("usb%1").arg(rate));
        const QString journal = Path(QStringLiteral("journal%1").arg(rate));
        Simulator sim;
        const QString link = sim.Start({"--pty-link", Path(QStringLiteral("COM%1").arg(rate)), "--chip", "41",
                                        "--usb-file", usb, "--rate", QString::number(rate), "--once", "--log", journal});
        Line line;
        ASSERT_TRUE(line.OpenPty(link));
        line.Write(hostside::Handshake(0xF00F));
        // The whole answer is read first, so that the tail is all that is in flight at the close.
        ASSERT_EQ(line.Read(kBanner.size() + 12), kBanner + kOk);
        QElapsedTimer sinceClose;
        line.Write(tail);
        line.Close();
        sinceClose.start();
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.Errors().constData();
        EXPECT_TRUE(QFileInfo::exists(usb)) << "the board went to USB DFU mode";
        EXPECT_EQ(LastEvent(journal, QStringLiteral("frame")).value(QStringLiteral("cmd")).toString().toStdString(),
                  "0xE11E");
        // No stray event means that every byte of the tail was taken as part of a frame. LastEvent
        // returns an empty object when there is none.
        EXPECT_TRUE(LastEvent(journal, QStringLiteral("stray")).isEmpty());
        // At 1000 bytes per second the bound is (30 - 5) * 1000 / 1000 = 25 ms, which leaves five
        // bytes of slack. The check on rate also keeps 0 out of the division.
        if (rate > 0) {
            // The last of the bytes crosses the line about a millisecond each after the first.
            EXPECT_GE(sinceClose.elapsed(), (tail.size() - 5) * 1000 / rate) << "the closing host's bytes are paced";
        }
    }
}

TEST_F(BoardProgram, StrictBaudReadsTheHostTermios)
{
    for (const bool hostSwitches : {false, true}) {
        Simulator sim;
        const QString link = sim.Start({"--pty-link", Path("COM6"), "--strict-baud"});
        Line line;
        ASSERT_TRUE(line.OpenPty(link));
        line.Write(hostside::Handshake(0xF00F, 921600));
        ASSERT_EQ(line.Read(kBanner.size() + 12), kBanner + kOk);
        // The handshake announced 921600 while the port was opened at 115200. In the first round
        // the host stays there, and the board must notice the mismatch.
        if (hostSwitches) {
            ASSERT_TRUE(line.SetSpeed(B921600));
        }
        line.Write(hostside::EfuseCommand(0, 8));
        // The reply is required in both rounds; a wrong speed shows in the exit status, not as
        // silence.
        ASSERT_TRUE(line.Read(39).endsWith(kOk));  // "Start bit 0x0", one fuse word, the reply
        EXPECT_EQ(sim.Stop(), hostSwitches ? 0 : 2) << sim.Errors().constData();
    }
}

TEST_F(BoardProgram, LineRateLimitsTheTransfer)
{
    // About 8.4 KB of blocks at 8192 bytes per second cannot pass in under a second.
    const QByteArray image = hostside::Pattern(8000, 4);
    WriteFile(dir_, QStringLiteral("slow.bin"), image);
    Simulator sim;
    const QString link = sim.Start({"--pty-link", Path("COM8"), "--start", "loader", "--standard-ymodem",
                                    "--ram-dir", Path("ram"), "--once", "--rate", "8192"});
    QProcess sb;
    sb.setWorkingDirectory(dir_.path());
    sb.setStandardInputFile(link);
    sb.setStandardOutputFile(link, QIODevice::Append);
    QElapsedTimer timer;
    // Started before sb, so its launch can lengthen the measured time but not shorten it. The 8000
    // data bytes alone need 8000 / 8192 s, about 977 ms, just above the bound of 950.
    timer.start();
    sb.start(QStringLiteral("sb"), {"--ymodem", "-k", "slow.bin"});
    ASSERT_TRUE(sb.waitForFinished(60000));
    EXPECT_EQ(sim.WaitForExit(), 0);
    EXPECT_GE(timer.elapsed(), 950);
    QFile received(Path("ram/slow.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), image);
}

TEST_F(BoardProgram, QtSerialPortOnThePtyWithAnUnusualBaud)
{
    // The port class the controller uses; 250000 baud needs the "other speed" termios path.
    Simulator sim;
    const QString link = sim.Start({"--pty-link", Path("COM9"), "--strict-baud"});
    QSerialPort port(link);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << qPrintable(port.errorString());
    port.setBaudRate(115200);
    port.write(hostside::Handshake(0xF00F, 250000));
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (answer.size() < kBanner.size() + 12 && timer.elapsed() < 3000) {
        // The wait also sends what write left in the port's buffer. The answer may come in pieces,
        // so it is collected until it is complete.
        port.waitForReadyRead(50);
        answer += port.readAll();
    }
    ASSERT_EQ(answer, kBanner + kOk);
    // The switch comes after the full answer and before the next write; with --strict-baud,
    // sending at the old speed would end in status 2.
    ASSERT_TRUE(port.setBaudRate(250000));
    port.write(hostside::ResetCommand());
    answer.clear();
    // The timer is not restarted, so both answers share one limit of 3 s.
    while (answer.size() < 12 && timer.elapsed() < 3000) {
        port.waitForReadyRead(50);
        answer += port.readAll();
    }
    EXPECT_EQ(answer, kOk);
    port.close();
    EXPECT_EQ(sim.Stop(), 0) << sim.Errors().constData();
}

TEST_F(BoardProgram, BoardSwapsFromStandardInputAndTheBeaconOverThePty)
{
    QProcess sim;
    // Started directly because the test writes to the program's standard input, and Simulator
    // keeps its process private.
    sim.start(QStringLiteral(BOARDSIM_PROGRAM),
              {QStringLiteral("--pty-link"), Path("COM4"), QStringLiteral("--control"), QStringLiteral("--beacon"),
               QStringLiteral("9@0")});
    ASSERT_TRUE(sim.waitForStarted(60000));
    const auto line = [&sim](int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        // Waits for a complete line and gives up early if the program ends; the result is then
        // empty or a partial line, which fails the caller's comparison.
        while (!sim.canReadLine() && timer.elapsed() < timeoutMs && sim.state() == QProcess::Running) {
            sim.waitForReadyRead(50);
        }
        return sim.readLine().trimmed();
    };
    ASSERT_TRUE(line(60000).startsWith("READY "));
    QSerialPort port(Path("COM4"));
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << qPrintable(port.errorString());
    const auto read = [&port](int count, int timeoutMs) {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (bytes.size() < count && timer.elapsed() < timeoutMs) {
            port.waitForReadyRead(20);
            // Unlike Line::Read, this may return more than count, since it takes all there is;
            // extra bytes are not kept for the next call.
            bytes += port.readAll();
        }
        return bytes;
    };
    const QByteArray beacon = hostside::Hex("EF BE AD DE 0C 00 00 00 09 00");
    // The first ten bytes are compared: magic, length 12, command 0 and the 9 given to --beacon.
    // The two CRC bytes are left out.
    EXPECT_EQ(read(12, 10000).left(10), beacon);

    sim.write("unplug\n");
    // Waiting for the acknowledgement makes sure that the swap has happened before the handshake
    // is written.
    EXPECT_EQ(line(10000), QByteArray("UNPLUGGED"));
    port.write(hostside::Handshake(0xF00F));
    EXPECT_EQ(read(1, 300), QByteArray());
    sim.write("plug bare-hs\n");
    EXPECT_EQ(line(10000), QByteArray("PLUGGED"));
    EXPECT_EQ(read(12, 10000).left(10), beacon) << "the fresh board powers on while the host holds the line";
    port.write(hostside::Handshake(0xF00F));
    // The reply comes without the banner here, so 12 bytes are the whole answer.
    EXPECT_EQ(read(12, 10000), kOk);
    sim.write("plug nonsense\n");
    QElapsedTimer timer;
    timer.start();
    QByteArray errors;
    while (!errors.contains("nonsense") && timer.elapsed() < 10000) {
        // This wait watches standard output, while the message comes on standard error, so it
        // mostly runs out after 50 ms and the loop then collects what has arrived.
        sim.waitForReadyRead(50);
        errors += sim.readAllStandardError();
    }
    EXPECT_TRUE(errors.contains("boardsim: fault \"nonsense\"")) << errors.constData();
    port.close();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(30000));
}
