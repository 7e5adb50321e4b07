/*
 * Builds the expected bytes of frames and YMODEM blocks from first principles and drives a
 * controller whose writes are recorded. The reference functions stack up: the CRC serves blocks
 * and frames, and these serve whole streams and replies, so one mistake in the CRC would show in
 * nearly every comparison. The controller works on its own thread while the test looks on from
 * another. Its recorded writes are therefore guarded by a mutex, and calls that touch its state go
 * through OnWorker. Its signals are gathered by a separate receiver, which must outlive the
 * controller.
 */
#include "wifi_test_support.h"

#include <QThread>

#include "common/test_support.h"
#include "engine/messagepayload.h"
#include "foundation/chiptype.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <condition_variable>
#include <cstring>

namespace wifitest {

void UseChip(const testsupport::TempAppDir& appDir, int chipType)
{
    // Each write has another length, so that the settings cache sees the change.
    static int writes = 0;
    appDir.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                     QByteArray("[ChipType]\nCurrentChipTypeId=") + QByteArray::number(chipType) + "\n" +
                         QByteArray(++writes, ';') + "\n");
    LoadCurrentChipType();
}

uint16_t ReferenceCrc(const QByteArray& data)
{
    // The register starts at 0 and takes the high bit first, so empty data gives 0. For the single
    // byte 0x01 it holds 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the top
    // bit and leaves 0x1021.
    uint16_t crc = 0;
    for (const char c : data) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c)) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

namespace {
void AppendLe(QByteArray& out, quint64 value, int bytes)
{
    // Lowest byte first: 0x1EE1 in two bytes goes out as E1 1E. Bits above `bytes` are dropped.
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

QByteArray ReferenceBlock(char start, int number, const QByteArray& data, int size)
{
    // The last argument lets leftJustified cut as well as pad, so the payload has exactly `size`
    // bytes and the block `size` + 5.
    QByteArray payload = data.leftJustified(size, '\0', true);
    QByteArray block;
    block.append(start);
    block.append(static_cast<char>(number & 0xFF));
    // The number wraps at 256 and always adds up to 255 with its complement: block 1 is 01 FE,
    // block 256 is 00 FF.
    block.append(static_cast<char>(255 - (number & 0xFF)));
    block.append(payload);
    // The CRC covers the padding too, but not the three bytes in front of the payload.
    const uint16_t crc = ReferenceCrc(payload);
    block.append(static_cast<char>(crc >> 8));
    block.append(static_cast<char>(crc & 0xFF));
    return block;
}
QByteArray ReferenceFrame(uint32_t magic, uint16_t command, const QByteArray& payload)
{
    QByteArray frame;
    AppendLe(frame, magic, 4);
    // The length counts the whole frame: magic 4, length 2, command 2 and CRC 2 besides the
    // payload. A reply with its two payload bytes is 12 long.
    AppendLe(frame, static_cast<quint64>(payload.size() + 10), 2);
    AppendLe(frame, command, 2);
    frame.append(payload);
    AppendLe(frame, ReferenceCrc(frame), 2);
    return frame;
}

QByteArray ReferenceReply(uint32_t magic, uint8_t status, uint8_t code)
{
    QByteArray payload;
    payload.append(static_cast<char>(status));
    payload.append(static_cast<char>(code));
    return ReferenceFrame(magic, 0x1EE1, payload);
}

QByteArray ReferenceBaseStream(const QByteArray& name, const QByteArray& content)
{
    QByteArray stream = ReferenceBlock('\x01', 0, name + '\0' + QByteArray::number(content.size()), 128);
    int number = 1;
    int offset = 0;
    for (;;) {
        const QByteArray chunk = content.mid(offset, 1024);
        stream += ReferenceBlock('\x02', number++, chunk, 1024);
        offset += chunk.size();
        // Only a chunk shorter than 1024 ends the loop. 2500 bytes give 1024, 1024 and 452; 2048
        // bytes give two full blocks and an empty third; empty content still gives one block.
        if (chunk.size() < 1024) {
            break;
        }
    }
    stream += '\x04';
    stream += ReferenceEndOfBatch();
    return stream;
}

QByteArray ReferenceWifiHeader(const QByteArray& name, const QByteArray& sizeText)
{
    return ReferenceBlock('\x01', 0, name + '\0' + sizeText, 128);
}

QByteArray ReferenceWifiBlocks(const QByteArray& content, int blockSize)
{
    const char code = blockSize == 2048 ? '\x0A' : blockSize == 4096 ? '\x0B' : blockSize == 8192 ? '\x0C' : '\x02';
    QByteArray blocks;
    int number = 1;
    // The loop stops at the end of the content, so 2048 bytes in blocks of 1024 give two blocks
    // and empty content gives none.
    for (int offset = 0; offset < content.size(); offset += blockSize) {
        blocks += ReferenceBlock(code, number++, content.mid(offset, blockSize), blockSize);
    }
    return blocks;
}

QByteArray ReferenceEndOfBatch()
{
    return ReferenceBlock('\x01', 0, QByteArray(), 128);
}

TestWifiCtrl::TestWifiCtrl(int chipType) : WifiBurnCtrl(chipType, nullptr) {}

TestWifiCtrl::~TestWifiCtrl()
{
    // Shut down here, while the recording members and the SendData override still exist; once the
    // base destructor runs, virtual calls no longer reach this class.
    Shutdown();
}

int TestWifiCtrl::SendData(const char* data, quint64 length)
{
    // Writes in state 0 are not recorded. The state is stored beside the bytes, so a test can
    // prove that it was entered before the frame went out.
    if (state != 0 && data != nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        sent.append(data, static_cast<int>(length));
        statesAtWrites.append(state);
        threadsAtWrites.append(QThread::currentThread());
    }
    return forwardWrites ? WifiBurnCtrl::SendData(data, length) : 0;
}

QByteArray TestWifiCtrl::Sent() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
}

void TestWifiCtrl::ClearSent()
{
    // The three records are emptied under one lock, so that entry n of the states and of the
    // threads keeps describing the same write.
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear();
    statesAtWrites.clear();
    threadsAtWrites.clear();
}

QList<int> TestWifiCtrl::StatesAtWrites() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return statesAtWrites;
}

QList<QThread*> TestWifiCtrl::ThreadsAtWrites() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return threadsAtWrites;
}

void TestWifiCtrl::OnWorker(const std::function<void()>& fn)
{
    // On the worker itself fn runs directly, since a thread that waited for its own queue would
    // never wake.
    if (GetWorker() == nullptr || IsWorkerThread()) {
        fn();
        return;
    }
    testsupport::RunOnThreadOf(GetWorker(), fn);
}

void TestWifiCtrl::Feed(const QByteArray& bytes)
{
    char* block = new char[static_cast<size_t>(bytes.size())];
    std::memcpy(block, bytes.constData(), static_cast<size_t>(bytes.size()));
    const WPARAM w = static_cast<WPARAM>(reinterpret_cast<quintptr>(block));
    OnWorker([&] { SlotCommunication(w, bytes.size()); });
}

void TestWifiCtrl::UseShortDelays(int waitMs)
{
    TimeoutTable table;
    table.randomNumberWaitMs = waitMs;
    table.longWaitMs = waitMs;
    table.shortWaitMs = 20;
    table.replyMs = waitMs;
    table.eraseMs = waitMs;
    table.timerStopPauseMs = 1;
    table.resetAfterSuccessDelayMs = 10;
    table.exitAppDelayMs = 10;
    // A tenth of the wait, but at least 20 ms: 300 gives 30, while 100 would give 10 and is raised
    // to 20.
    table.nextPacketWaitMs = qMax(waitMs / 10, 20);
    for (const WifiDelay::Delay& d :
         {WifiDelay::kStartAfterConnect, WifiDelay::kSwitchDfuPause, WifiDelay::kEndReplySettle,
          WifiDelay::kBaudSwitchSettle, WifiDelay::kCommandPause, WifiDelay::kLoaderStartDelay,
          WifiDelay::kEndJobLinger, WifiDelay::kReadBackSettle, WifiDelay::kResetSettle,
          WifiDelay::kResetReenumerate, WifiDelay::kAtResetRepeat}) {
        table.familyDelays.insert(QString::fromLatin1(d.name), 1);
    }
    // The read-back's 'C' repeats stay well apart: a board that answers the first one must not see
    // another before the host has its block 0.
    table.familyDelays.insert(QString::fromLatin1(WifiDelay::kReadBackRequest.name), qMax(waitMs / 5, 100));
    SetTimeoutTable(table);
    // Each job takes its block time-out from the process values.
    g_normalStepTimeoutMs = waitMs;
    g_spiInitTimeoutMs = waitMs;
    SetConfirmConnectSleepTimeout(10);
    SetConfirmConnectWaitTimeout(waitMs);
}

void TestWifiCtrl::AddJob(int jobType, const BinFileInfo& image, const QString& commandText)
{
    // The index is read before the append, so it is the place the command text is about to take;
    // the maps must use the same one.
    const int index = commandList.size();
    commandList.append(commandText);
    fileTypeMap[index] = jobType;
    SetFilePath(index, image.filePath);
    // An end job comes with a blank record and gets no entry in binFileMap.
    if (!image.filePath.isEmpty() || !image.fileName.isEmpty()) {
        binFileMap[index] = image;
    }
}

Reports::Reports(BurnCtrl* ctrl)
{
    connect(ctrl, &BurnCtrl::SignalInsertPlainText, this, [this](const QString& t) { texts << t; });
    connect(ctrl, &BurnCtrl::SignalNotifyState, this, [this](uint kind, uint value) {
        // The value 0xFFFFFFFF marks a state report, whatever the kind. Results come as kind 3 and
        // negative ones arrive wrapped, so -2 is stored as 0xFFFFFFFE.
        if (value == 0xFFFFFFFFu) {
            states << kind;
        } else if (kind == 3) {
            results << value;
        }
    });
    connect(ctrl, &BurnCtrl::SignalSwitchDfu, this, [this] { ++switchDfu; });
}

bool Reports::WaitForResult(int timeoutMs)
{
    // Results are not cleared here, so one that came earlier, even an interim -2, ends the wait at
    // once.
    return testsupport::WaitFor([this] { return !results.isEmpty(); }, timeoutMs);
}

QByteArray PatternBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The byte is taken from bits 16 to 23, because the low bits of such a generator repeat
        // after short periods. The same seed gives the same bytes on each run.
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

BinFileInfo ImageRecord(const QString& path, const QString& name, qint64 offset, qint64 size, int fileType)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    // Offset and sizes are kept as decimal text, the address as hex text. Callers that need
    // another address than 0x0 replace it before the command is built.
    info.fileIndex = QString::number(offset);
    info.fileSize = QString::number(size);
    info.burnAddr = QStringLiteral("0x0");
    info.burnSize = QString::number(size);
    info.fileType = fileType;
    return info;
}

}  // namespace wifitest
