#pragma once
// Fixtures of the Wi-Fi controller and YMODEM tests: the chip set-up, a controller whose writes can be
// recorded, a reference YMODEM block stream built without the product code, and a reader for the
// traffic dumps of `socat -x`.
#include "common/test_support.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "socat_tap.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <mutex>

namespace wifitest {

// Makes `chipType` the current chip (through the settings file, as start-up does): frame magic, the
// two settings frames and the time-outs follow.
void UseChip(const testsupport::TempAppDir& appDir, int chipType);

// CRC-16/XMODEM written out bit by bit, independent of the product's table.
uint16_t ReferenceCrc(const QByteArray& data);
// A command frame built from scratch: magic, length, command, payload, CRC low byte first.
QByteArray ReferenceFrame(uint32_t magic, uint16_t command, const QByteArray& payload);
QByteArray ReferenceReply(uint32_t magic, uint8_t status, uint8_t code);
// One YMODEM block: start byte, number, complement, `data` zero-padded to `size`, CRC high byte first.
QByteArray ReferenceBlock(char start, int number, const QByteArray& data, int size);
// The bytes a YMODEM-1K sender of the base controller puts on the line for `content`: block 0 with
// name and decimal size, 1024-byte STX blocks (an exact multiple of 1024 ends with one empty block),
// EOT, the closing empty block 0.
QByteArray ReferenceBaseStream(const QByteArray& name, const QByteArray& content);

// The Wi-Fi family's blocks for one job: block 0 with the job's name and size text as stored, blocks
// of `blockSize` (start codes 02/0A/0B/0C) up to the end of the content, no extra empty block.
QByteArray ReferenceWifiHeader(const QByteArray& name, const QByteArray& sizeText);
QByteArray ReferenceWifiBlocks(const QByteArray& content, int blockSize);
QByteArray ReferenceEndOfBatch();  // EOT is sent alone; this is the closing empty block 0

// A Wi-Fi controller whose test may run code on its worker and read its protected state.
class TestWifiCtrl : public WifiBurnCtrl {
    Q_OBJECT
public:
    explicit TestWifiCtrl(int chipType = 3);
    ~TestWifiCtrl() override;

    // Writes are recorded; with `forwardWrites` they also go to the port.
    int SendData(const char* data, quint64 length) override;
    QByteArray Sent() const;
    void ClearSent();
    // The controller's state at each write, in order: what a reply arriving at once would meet.
    QList<int> StatesAtWrites() const;
    // The thread of each write, in order.
    QList<QThread*> ThreadsAtWrites() const;
    bool forwardWrites = false;

    // Runs fn on the worker thread and waits for it.
    void OnWorker(const std::function<void()>& fn);
    // Hands `bytes` to the receive path as the port would (a heap block), on the worker.
    void Feed(const QByteArray& bytes);
    // Shrinks every fixed delay and wait so that tests stay fast.
    void UseShortDelays(int waitMs = 300);
    // One loader or image job at the next index of the job list.
    void AddJob(int jobType, const BinFileInfo& image, const QString& commandText);

    using BurnCtrl::PostSelf;
    using BurnCtrl::binFileMap;
    using BurnCtrl::commandList;
    using BurnCtrl::confirmRetryCount;
    using BurnCtrl::connected;
    using BurnCtrl::currentImageIndex;
    using BurnCtrl::fileTypeMap;
    using BurnCtrl::filePathMap;
    using BurnCtrl::packageSize;
    using BurnCtrl::portManager;
    using BurnCtrl::rxBuffer;
    using BurnCtrl::rxLength;
    using BurnCtrl::started;
    using BurnCtrl::timeoutTimer;
    using BurnCtrl::timeouts;
    using BurnCtrl::ymodemBlockNumber;
    using WifiBurnCtrl::BuildImageCommand;
    using WifiBurnCtrl::EnterConfirmConnect;
    using WifiBurnCtrl::echoLength;
    using WifiBurnCtrl::echoPattern;
    using WifiBurnCtrl::jobsStarted;
    using WifiBurnCtrl::productTypes;

private:
    mutable std::mutex mutex;
    QByteArray sent;
    QList<int> statesAtWrites;
    QList<QThread*> threadsAtWrites;
};

// What a controller reported, collected in the test's thread.
class Reports : public QObject {
    Q_OBJECT
public:
    explicit Reports(BurnCtrl* ctrl);
    QStringList texts;
    QList<uint> results;
    QList<uint> states;
    int switchDfu = 0;
    QString AllText() const { return texts.join(QString()); }
    bool WaitForResult(int timeoutMs);
};

// An image file of `size` bytes with varied content.
QByteArray PatternBytes(int size, int seed = 1);
BinFileInfo ImageRecord(const QString& path, const QString& name, qint64 offset, qint64 size, int fileType);

}  // namespace wifitest
