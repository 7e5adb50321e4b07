// The TFTP server of this computer: the UDP server answers curl, an independent client, byte for byte;
// it serves only what was offered, refuses writes, reports a taken port as busy and frees its port
// when stopped. The simulated server keeps the same rules without sockets.
#include "platform/tftpserver.h"
#include "sim/simtftpclient.h"
#include "sim/simtftpserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::ITftpServer;

// Test content that can be recomputed from its size and seed. The i * 7 part repeats every 256
// bytes, so by itself it would make all 512-byte blocks alike; i / 997 shifts the pattern by one
// every 997 bytes. With seed 0, byte 0 is 0 and byte 1024 is (7168 + 1) & 0xFF = 1, so a misplaced
// block can show up in the comparison.
QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed + i / 997) & 0xFF);
    }
    return bytes;
}

// Returns the full path, ready for Offer. The file is closed when the function returns, so a
// server or curl that opens it next finds all its bytes.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// curl as the client; its exit status (0: the file came) and what it stored.
int CurlGet(quint16 port, const QString& name, const QString& target)
{
    QProcess curl;
    // The name goes in with the last arg(), so a "%2F" inside it is not taken for a place marker.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                        QStringLiteral("-o"), target,
                                        QStringLiteral("tftp://127.0.0.1:%1/%2").arg(port).arg(name)});
    // curl gives up by itself after 20 s, so the 30 s wait is a backstop. The -1 also covers a
    // curl that could not be started, and differs from the 0 of a fetched file.
    if (!curl.waitForFinished(30000)) {
        curl.kill();
        return -1;
    }
    return curl.exitCode();
}

// Port 0 lets the system pick a free port, so the tests need no fixed one; callers must ask Port()
// for the number. A failed start is recorded here, but the server is still returned.
std::unique_ptr<ITftpServer> StartedServer()
{
    auto server = platform::MakeUdpTftpServer();
    QString error;
    EXPECT_EQ(server->Start(QStringLiteral("127.0.0.1"), 0, 512, error), ITftpServer::StartResult::Started)
        << error.toStdString();
    EXPECT_NE(server->Port(), 0);
    return server;
}

TEST(UdpTftpServer, CurlReadsEveryOfferedFileExactly)
{
    QTemporaryDir dir;
    auto server = StartedServer();
    // Empty, one short block, exact multiples of 512 (they end with an empty block), and many blocks.
    for (const int size : {0, 1, 511, 512, 1024, 1543, 300000}) {
        SCOPED_TRACE(size);
        const QString name = QStringLiteral("image_%1.bin").arg(size);
        // The seed differs for each size in the list (512 gives 10, 1024 gives 20), so the files
        // differ in content as well as length. The largest, 300000 bytes, takes 585 full blocks
        // and one of 480 bytes.
        const QByteArray bytes = Bytes(size, size % 251);
        ASSERT_TRUE(server->Offer(name, Write(dir, name, bytes)));
        const QString target = dir.filePath(QStringLiteral("got_%1").arg(size));
        ASSERT_EQ(CurlGet(server->Port(), name, target), 0);
        QFile got(target);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_EQ(got.readAll(), bytes);
    }
}

TEST(UdpTftpServer, ServesOnlyWhatWasOfferedAndNeverTakesFiles)
{
    QTemporaryDir dir;
    auto server = StartedServer();
    // The file lies in the same folder as the offered app.bin, so a server that handed out whole
    // folders would be caught.
    const QString secret = Write(dir, QStringLiteral("secret.bin"), Bytes(100, 1));
    ASSERT_TRUE(server->Offer(QStringLiteral("app.bin"), Write(dir, QStringLiteral("app.bin"), Bytes(100, 2))));
    EXPECT_NE(CurlGet(server->Port(), QStringLiteral("secret.bin"), dir.filePath(QStringLiteral("x"))), 0);
    // %2F is an encoded slash: this request tries to reach the file through a path instead of a
    // plain name.
    EXPECT_NE(CurlGet(server->Port(), QStringLiteral("..%2Fsecret.bin"), dir.filePath(QStringLiteral("y"))), 0);
    // An upload is refused and changes nothing.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                        QStringLiteral("-T"), secret,
                                        QStringLiteral("tftp://127.0.0.1:%1/app.bin").arg(server->Port())});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_NE(curl.exitCode(), 0);
    // The same server must still answer after the refused upload. The upload carried seed 1 and
    // app.bin was made with seed 2, so every byte would differ had it been stored.
    EXPECT_EQ(CurlGet(server->Port(), QStringLiteral("app.bin"), dir.filePath(QStringLiteral("z"))), 0);
    QFile got(dir.filePath(QStringLiteral("z")));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), Bytes(100, 2));
    // Names that are not plain file names are never offered.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "a\nb"}) {
        // The path given is a real, readable file, so only the name can be the reason for the
        // refusal.
        EXPECT_FALSE(server->Offer(QString::fromLatin1(name), secret)) << name;
    }
}

TEST(UdpTftpServer, TakenPortIsBusyAndAStoppedServerFreesIt)
{
    auto first = StartedServer();
    // Read while the server runs, since the second server needs the very same number.
    const quint16 port = first->Port();
    auto second = platform::MakeUdpTftpServer();
    QString error;
    // A taken port has a result of its own, apart from Failed, so a caller can tell it from other
    // errors.
    EXPECT_EQ(second->Start(QStringLiteral("127.0.0.1"), port, 512, error), ITftpServer::StartResult::PortBusy);
    EXPECT_FALSE(second->IsRunning());
    first->Stop();
    EXPECT_FALSE(first->IsRunning());
    // The object whose start failed can be started again, without making a new one.
    EXPECT_EQ(second->Start(QStringLiteral("127.0.0.1"), port, 512, error), ITftpServer::StartResult::Started)
        << error.toStdString();
}

TEST(TftpServers, RefuseWhatTheyCannotServe)
{
    // Both servers go through the same checks, so a bench on the simulated one meets the same
    // refusals.
    std::unique_ptr<ITftpServer> servers[] = {platform::MakeUdpTftpServer(),
                                              std::make_unique<platform::sim::SimTftpServer>()};
    for (auto& server : servers) {
        QString error;
        // A host name is not accepted as the listening address; it must be a numeric one, and the
        // error text must say something.
        EXPECT_EQ(server->Start(QStringLiteral("tftp.local"), 0, 512, error), ITftpServer::StartResult::Failed);
        EXPECT_FALSE(error.isEmpty());
        // The address is fine here; the block size of 1024 is what gets refused.
        EXPECT_EQ(server->Start(QStringLiteral("127.0.0.1"), 0, 1024, error), ITftpServer::StartResult::Failed);
        EXPECT_FALSE(server->IsRunning());
    }
    // An address of another computer cannot be listened on.
    QString error;
    EXPECT_EQ(platform::MakeUdpTftpServer()->Start(QStringLiteral("192.0.2.77"), 0, 512, error),
              ITftpServer::StartResult::Failed);
}

// The simulated board's own client against the real server: the "tftp = udp" benches rely on both.
TEST(UdpTftpServer, BoardClientFetchesAndSeesErrors)
{
    QTemporaryDir dir;
    auto server = StartedServer();
    // 70000 bytes make 136 full blocks and a last one of 368, so the client has to acknowledge its
    // way through many blocks.
    const QByteArray bytes = Bytes(70000, 9);
    ASSERT_TRUE(server->Offer(QStringLiteral("kernel.img"), Write(dir, QStringLiteral("kernel.img"), bytes)));
    QByteArray got;
    QString error;
    ASSERT_TRUE(platform::sim::TftpRead(QStringLiteral("127.0.0.1"), server->Port(), QStringLiteral("kernel.img"), got,
                                        error, nullptr))
        << error.toStdString();
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(platform::sim::TftpRead(QStringLiteral("127.0.0.1"), server->Port(), QStringLiteral("none.img"), got,
                                         error, nullptr));
    // TFTP's error code 1 means "file not found"; the client must pass the server's code on in its
    // text.
    EXPECT_TRUE(error.contains(QStringLiteral("(1)"))) << error.toStdString();
}

TEST(SimTftpServer, FetchesOfferedFilesWhileRunning)
{
    QTemporaryDir dir;
    platform::sim::SimTftpServer server;
    const QString path = Write(dir, QStringLiteral("a.bin"), Bytes(600, 3));
    // Files may be offered before the start; only fetching needs a running server.
    ASSERT_TRUE(server.Offer(QStringLiteral("a.bin"), path));
    QByteArray got;
    QString error;
    EXPECT_FALSE(server.Fetch(QStringLiteral("a.bin"), got, error));  // not running yet
    ASSERT_EQ(server.Start(QStringLiteral("10.0.0.1"), 69, 512, error), ITftpServer::StartResult::Started);
    // Starting a server that already runs is Failed, not PortBusy, and leaves it serving, as the
    // next fetch shows.
    EXPECT_EQ(server.Start(QStringLiteral("10.0.0.1"), 69, 512, error), ITftpServer::StartResult::Failed);
    ASSERT_TRUE(server.Fetch(QStringLiteral("a.bin"), got, error));
    EXPECT_EQ(got, Bytes(600, 3));
    EXPECT_FALSE(server.Fetch(QStringLiteral("b.bin"), got, error));
    // A transfer ends with a block shorter than 512, so the count is size / 512 + 1: 600 gives 2,
    // and 1024 gives 3, the last one empty.
    EXPECT_EQ(platform::sim::SimTftpServer::BlockCount(600), 2);
    EXPECT_EQ(platform::sim::SimTftpServer::BlockCount(1024), 3);
    server.Stop();
    EXPECT_FALSE(server.Fetch(QStringLiteral("a.bin"), got, error));
}

}  // namespace
