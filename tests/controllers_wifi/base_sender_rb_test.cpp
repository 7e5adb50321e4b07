// The base controller's YMODEM-1K sender against a real receiver: lrzsz `rb` behind socat, which gives
// the controller a pseudo-terminal and dumps the traffic. rb must take the file, and the bytes the controller
// put on the line must equal a block stream built here independently (rb alone would accept an extra
// block, since it trims the file to the size in block 0).
#include "engine/messageids.h"
#include "engine/ymodem/ymodemsendctrl.h"
#include "wifi_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kCom = 7;

class RbReceiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("EMBERVOX_COM_DIR", dir.path().toLocal8Bit());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rx")));
        // rb talks to socat over pipes: on a terminal it discards its input after each answer, which
        // would race with a fast sender; its exit status goes to a file.
        tap.setStandardErrorFile(dir.filePath(QStringLiteral("tap")));
        tap.setWorkingDirectory(dir.path());
        tap.start(QStringLiteral("socat"),
                  {QStringLiteral("-x"), QStringLiteral("PTY,raw,echo=0,link=") + ComPath(),
                   QStringLiteral("SYSTEM:cd rx && rb -vv 2>../rb.log; echo $? >../rb.status,pipes")});
        ASSERT_TRUE(tap.waitForStarted(3000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(ComPath()); }, 3000));
    }
    void TearDown() override
    {
        sender.reset();
        if (tap.state() != QProcess::NotRunning) {
            tap.kill();
            tap.waitForFinished(3000);
        }
        qunsetenv("EMBERVOX_COM_DIR");
    }
    QString ComPath() const { return dir.filePath(QStringLiteral("COM%1").arg(kCom)); }

    // Sends `path` (or the memory image) and returns the bytes that went to rb.
    QByteArray Send(const QString& path, const QByteArray* memoryImage = nullptr)
    {
        sender = std::make_unique<YmodemSendCtrl>();
        EXPECT_TRUE(sender->StartWorkerThread(true));
        sender->SetComNum(kCom);
        EXPECT_TRUE(sender->OpenComPort());
        sender->PrepareSend(path);
        if (memoryImage != nullptr) {
            sender->SetUseMemoryImage(true);
            sender->SetMemoryImageData(reinterpret_cast<uint8_t*>(const_cast<char*>(memoryImage->constData())));
            sender->SetMemoryImageSize(memoryImage->size());
        }
        emit sender->SignalSendMsg(MSG_START_BURN, 0, 0);
        EXPECT_TRUE(testsupport::WaitFor([&] { return sender->GetState() == 9; }, 3000));
        const QString status = dir.filePath(QStringLiteral("rb.status"));
        EXPECT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadAll(status).endsWith('\n'); }, 20000))
            << testsupport::ReadAll(dir.filePath(QStringLiteral("rb.log"))).constData();
        EXPECT_EQ(testsupport::ReadAll(status), QByteArray("0\n"))
            << testsupport::ReadAll(dir.filePath(QStringLiteral("rb.log"))).constData();
        EXPECT_TRUE(testsupport::WaitFor([&] { return sender->GetState() == 7; }, 3000)) << "state " << sender->GetState();
        sender->ClosePort();
        EXPECT_TRUE(tap.waitForFinished(3000));
        return wifitest::JoinDirection(wifitest::ReadTap(dir.filePath(QStringLiteral("tap"))), true);
    }
    QString WriteImage(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QByteArray Received(const QString& name) { return testsupport::ReadAll(dir.filePath(QStringLiteral("rx/") + name)); }

    QTemporaryDir dir;
    QProcess tap;
    std::unique_ptr<YmodemSendCtrl> sender;
};

TEST_F(RbReceiver, AnImageOfOddSizeArrivesWholeAndTheLineCarriesExactlyItsBlocks)
{
    const QByteArray content = wifitest::PatternBytes(5000);
    const QByteArray line = Send(WriteImage(QStringLiteral("fw.bin"), content));
    EXPECT_EQ(Received(QStringLiteral("fw.bin")), content);
    EXPECT_EQ(line.toHex(), wifitest::ReferenceBaseStream("fw.bin", content).toHex());
}

TEST_F(RbReceiver, AWholeNumberOfBlocksEndsWithOneEmptyBlock)
{
    const QByteArray content = wifitest::PatternBytes(2048, 2);
    const QByteArray line = Send(WriteImage(QStringLiteral("two.bin"), content));
    EXPECT_EQ(Received(QStringLiteral("two.bin")), content);
    const QByteArray expected = wifitest::ReferenceBaseStream("two.bin", content);
    EXPECT_EQ(expected.size(), 133 + 3 * 1029 + 1 + 133);
    EXPECT_EQ(line.toHex(), expected.toHex());
}

TEST_F(RbReceiver, OneByteOverABlockNeedsASecondBlock)
{
    const QByteArray content = wifitest::PatternBytes(1025, 3);
    const QByteArray line = Send(WriteImage(QStringLiteral("a.bin"), content));
    EXPECT_EQ(Received(QStringLiteral("a.bin")), content);
    EXPECT_EQ(line.toHex(), wifitest::ReferenceBaseStream("a.bin", content).toHex());
}

TEST_F(RbReceiver, TheMemoryImageReplacesTheFileContent)
{
    const QByteArray onDisk(3000, 'd');
    const QByteArray inMemory = wifitest::PatternBytes(3000, 4);
    const QByteArray line = Send(WriteImage(QStringLiteral("mem.bin"), onDisk), &inMemory);
    EXPECT_EQ(Received(QStringLiteral("mem.bin")), inMemory);
    EXPECT_EQ(line.toHex(), wifitest::ReferenceBaseStream("mem.bin", inMemory).toHex());
}

}  // namespace
