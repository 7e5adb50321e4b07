// The family's own YMODEM sending: block 0 names the job's image and its size text as stored, data
// blocks carry the job's region of its file at the job's block size, and the board's loader asks for
// a resend of a damaged block with a lone 'C' instead of a NAK. Also the progress of the burn.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifireceive.h"
#include "engine/ymodem/ymodemblock.h"
#include "foundation/dataconvert.h"
#include "foundation/framescanner.h"

#include <QFileInfo>
#include <cstdio>

namespace {
constexpr int kFailedToOpenImage = 16;
constexpr qint64 kResendDebounceMs = 300;
constexpr int kProgressMax = 0x7FFF;
}  // namespace

void WifiBurnCtrl::BuildYmodemHeader(uint8_t*& buffer, int& length)
{
    buffer = nullptr;
    length = 0;
    QByteArray name;
    QByteArray sizeText;
    if (binFileMap.contains(activeJobIndex)) {
        const BinFileInfo job = binFileMap.value(activeJobIndex);
        PrintMessage(QStringLiteral("\r\n") + job.fileName);
        name = job.fileName.toLatin1();
        sizeText = job.fileSize.toLatin1();
        currentFileSize = StrToUInt(job.fileSize);
    } else {
        // A job without its image record (a path the caller set by hand): the file as a whole.
        const QFileInfo info(currentFilePath);
        name = Ymodem::NameBytes(info.fileName());
        currentFileSize = info.exists() ? info.size() : 0;
        sizeText = QByteArray::number(currentFileSize);
    }
    PrintMessage(texts.startBurning);
    const QByteArray block = Ymodem::BuildHeaderBlock(ymodemBlockNumber, name, sizeText);
    buffer = Ymodem::NewBlockCopy(block);
    if (buffer != nullptr) {
        length = block.size();
        ++ymodemBlockNumber;
    }
}

// State 9: the receiver asked with 'C'; block 0 goes out.
void WifiBurnCtrl::StartImageTransfer()
{
    StopHeartbeat();
    if (bootMode == 1 && !ApplyConfiguredLineSettings()) {
        // Reported: state 7, result 17. The board has answered; on a station its turn is over.
        if (OnProductionLine()) {
            EndRunOnFailure(true);
        }
        return;
    }
    StopTimeoutTimer();
    uint8_t* block = nullptr;
    int blockLength = 0;
    BuildYmodemHeader(block, blockLength);
    if (block == nullptr) {
        // A size text that leaves no room in block 0: the image cannot be announced.
        PrintLine(texts.failedToOpenFile);
        // The result first: a station's reset must know that the board's turn has ended.
        SetResult(kFailedToOpenImage);
        AfterFailure();
        return;
    }
    lastBlock = QByteArray(reinterpret_cast<const char*>(block), blockLength);
    delete[] block;
    SendBytes(lastBlock);
    lastAckOrResend.start();
    outputPending = true;
    AdvanceState(9, 10);
}

bool WifiBurnCtrl::OpenActiveImage()
{
    const bool known = binFileMap.contains(activeJobIndex);
    const qint64 start = known ? binFileMap.value(activeJobIndex).GetFileIndex() : 0;
    const qint64 length = known ? currentFileSize : -1;
    const bool opened = OpenImageRegion(imageReader, currentFilePath, start, length);
    if (opened && known && imageReader.RegionLength() < length) {
        imageReader.Close();  // the file ends inside the image: it cannot be sent as announced
        return false;
    }
    return opened;
}

// State 10: block 0 was sent; its ACK starts the data, a lone 'C' asks for block 0 again.
void WifiBurnCtrl::HandleBlock0Answer()
{
    for (int i = 0; i < rxLength; ++i) {
        if (rxBuffer[i] == 0x00) {
            rxBuffer[i] = 0x20;
        }
    }
    if (currentFilePath.isEmpty()) {
        return;
    }
    if (ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kAck)) {
        StopTimeoutTimer();
        if (!OpenActiveImage()) {
            PrintLine(texts.failedToOpenFile);
            SetResult(kFailedToOpenImage);
            AfterFailure();
            return;
        }
        lastAckOrResend.start();
        SendDataBlock();
    } else if (rxLength == 1 && rxBuffer[0] == Ymodem::kReady) {
        ResendLastBlock();
    } else {
        EmptyRx();
    }
}

// State 11: an ACK asks for the next block. A lone 'C' is the loader's request to send the last block
// again; it repeats its 'C' while it waits, so one resend per 300 ms is enough.
void WifiBurnCtrl::HandleDataBlockAnswer()
{
    if (ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kAck)) {
        StopTimeoutTimer();
        lastAckOrResend.start();
        SendDataBlock();
    } else if (rxLength == 1 && rxBuffer[0] == Ymodem::kReady) {
        if (!lastAckOrResend.isValid() || lastAckOrResend.elapsed() >= kResendDebounceMs) {
            ResendLastBlock();
        } else {
            EmptyRx();
        }
    } else {
        EmptyRx();
    }
}

// State 12: the last block was sent; its ACK ends the data with EOT.
void WifiBurnCtrl::HandleLastBlockAnswer()
{
    if (ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kAck)) {
        SendEot();
    } else if (rxLength == 1 && rxBuffer[0] == Ymodem::kReady) {
        ResendLastBlock();
    } else {
        EmptyRx();
    }
}

// State 13: after EOT the receiver asks for the closing block 0 with 'C'. A loader that finished may
// answer with its end reply at once.
void WifiBurnCtrl::HandleEotAnswer()
{
    if (WifiReceive::HasReadyRequest(rxBuffer, rxLength)) {
        SendEndBlock();
        return;
    }
    uint8_t frame[kReplyFrameSize];
    int remaining = 0;
    const int found = FindReplyFrame(rxBuffer, rxLength, frame, &remaining);
    if ((found == 0 || found == 2) && AdvanceState(13, 15)) {
        ymodemBlockNumber = 0;
        outputPending = false;
        uint32_t length = static_cast<uint32_t>(rxLength);
        ProcessReceived(rxBuffer, &length);
    }
}

// State 14: the closing block 0 was acknowledged; the end reply may follow in the same bytes.
void WifiBurnCtrl::HandleEndBlockAnswer()
{
    if (!ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kAck)) {
        return;
    }
    StopTimeoutTimer();
    ymodemBlockNumber = 0;
    AdvanceState(14, 15);
    outputPending = false;
    uint32_t length = static_cast<uint32_t>(rxLength);
    ProcessReceived(rxBuffer, &length);
}

void WifiBurnCtrl::SendDataBlock()
{
    QByteArray data(packageSize, '\0');
    const int got = imageReader.ReadBlock(data.data(), packageSize);
    lastBlock = Ymodem::BuildDataBlock(ymodemBlockNumber++, data.constData(), got, packageSize);
    RememberEcho(lastBlock);
    SendBytes(lastBlock);
    ProgressStep(got);
    outputPending = true;
    const bool last = got < packageSize || imageReader.AtEnd();
    QMutexLocker lock(&deviceLock);
    SetState(last ? 12 : 11);
    StartTimeoutTimer();
}

void WifiBurnCtrl::ResendLastBlock()
{
    StopTimeoutTimer();
    lastAckOrResend.start();
    RememberEcho(lastBlock);
    SendBytes(lastBlock);
    outputPending = true;
    StartTimeoutTimer();
}

qint64 WifiBurnCtrl::JobsTotalSize() const
{
    qint64 total = 0;
    for (const BinFileInfo& job : binFileMap) {
        if (!isSubCtrl || job.fileType == 0) {
            total += StrToUInt(job.fileSize);
        }
    }
    return total;
}

void WifiBurnCtrl::InitProgress()
{
    const qint64 total = JobsTotalSize();
    emit SignalSetProgressRange(0, kProgressMax);
    progressBytes = 0;
    ProgressStep(0, total);
}

void WifiBurnCtrl::ProgressStep(qint64 n, qint64 total)
{
    if (total == 0) {
        total = JobsTotalSize();
        if (uploadMode) {
            totalBurnSize = static_cast<int>(total);
        }
    } else if (uploadMode && totalBurnSize > 0) {
        total = totalBurnSize;
    }
    if (isSubCtrl && totalBurnSize > 0) {
        total = totalBurnSize;
    }
    progressBytes += static_cast<int>(n);
    int value = 0;
    if (total <= 0) {
        value = 0;
    } else if (progressBytes == total) {
        progressBytes = 0;
        value = kProgressMax;
    } else if (progressBytes != 0 && total != 0) {
        value = static_cast<int>(static_cast<float>(progressBytes) / static_cast<float>(total) * kProgressMax);
    }
    UpdateProgress(value);
}

void WifiBurnCtrl::UpdateProgress(int value)
{
    BurnCtrl::UpdateProgress(value);
    // The command line's progress; a window shows its bar and keeps standard output quiet.
    if (!IsCmdLine()) {
        return;
    }
    const QByteArray line = "progress[" + QByteArray::number(value / 32767.0 * 100.0, 'f', 2) + "%]\r\n";
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}
