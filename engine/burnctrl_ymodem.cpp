// The YMODEM-1K sender of the base controller: the device asks with 'C', acknowledges each block with
// ACK, and every step below is one state (9 to 14) guarded by the state's time-out.
#include "engine/burnctrl.h"

#include "engine/ymodem/ymodemblock.h"
#include "foundation/dataconvert.h"

#include <QFileInfo>

// Sends one image to the device as a chain of states driven by its replies. StartBurn enters state
// 9, and ProcessReceived then moves on: header (10), data blocks (11), last block (12), EOT (13),
// end block (14), and back to 7 in FinishImage. Each sending step stops the old time-out, sends,
// sets the new state and only then calls StartTimeoutTimer, which picks the wait from the current
// state. ymodemBlockNumber runs on through the whole image and imageReader stays open from the
// first data block to the EOT.
int BurnCtrl::StartBurn()
{
    const int check = CheckBeforeBurn();
    if (check != 0) {
        return check;
    }
    BeginBurnRecord();
    SetState(9);
    emit SignalSetProgressRange(0, 0x7FFF);
    StartTimeoutTimer();
    return 0;
}

// On success the caller owns the buffer and frees it with delete[]. If the copy fails, the buffer
// stays null, the length 0 and the block number unchanged.
void BurnCtrl::BuildYmodemHeader(uint8_t*& buffer, int& length)
{
    buffer = nullptr;
    length = 0;
    const QFileInfo info(currentFilePath);
    currentFileName = info.fileName();
    // A copy held by burnSources goes before the file on disk, as in OpenImageRegion, so the
    // announced size and the bytes sent come from the same place.
    const QByteArray* taken = burnSources ? burnSources->Source(currentFilePath) : nullptr;
    currentFileSize = taken != nullptr ? taken->size() : (info.exists() ? info.size() : 0);
    currentFileSizeText = QString::number(currentFileSize);
    const QByteArray block = Ymodem::BuildHeaderBlock(ymodemBlockNumber, Ymodem::NameBytes(currentFileName),
                                                      currentFileSizeText.toLatin1());
    buffer = Ymodem::NewBlockCopy(block);
    if (buffer != nullptr) {
        length = block.size();
        ++ymodemBlockNumber;
    }
}

void BurnCtrl::ProcessReceived(uint8_t* data, uint32_t* length)
{
    if (data == nullptr || length == nullptr || *length > static_cast<uint32_t>(kRxBufferSize)) {
        return;
    }
    const uint32_t n = *length;
    // Changes the caller's buffer in place. The replies looked for below are not zero bytes, so
    // they are unaffected.
    for (uint32_t i = 0; i < n; ++i) {
        if (data[i] == 0x00) {
            data[i] = 0x20;
        }
    }
    // One chunk advances at most one state. If ACK and 'C' arrive together in state 10, the ACK
    // sends the first data block and the 'C' is dropped.
    switch (state) {
    case 7:
        outputPending = true;
        if (isExport) {
            if (resetAfterBurn) {
                ResetDevice();
            }
            EndProgramWithResult();
        }
        break;
    case 9:
        if (ContainsByte(data, n, Ymodem::kReady)) {
            SendHeaderBlock();
        }
        break;
    case 10:
        if (ContainsByte(data, n, Ymodem::kAck)) {
            OpenImageAndSendFirstBlock();
        }
        break;
    case 11:
        if (ContainsByte(data, n, Ymodem::kAck)) {
            StopTimeoutTimer();
            SendNextDataBlock();
        }
        break;
    case 12:
        if (ContainsByte(data, n, Ymodem::kAck)) {
            SendEot();
        }
        break;
    case 13:
        if (ContainsByte(data, n, Ymodem::kReady)) {
            SendEndBlock();
        }
        break;
    case 14:
        if (ContainsByte(data, n, Ymodem::kAck)) {
            FinishImage();
        }
        break;
    default:
        break;
    }
}

void BurnCtrl::SendHeaderBlock()
{
    StopTimeoutTimer();
    uint8_t* block = nullptr;
    int blockLength = 0;
    BuildYmodemHeader(block, blockLength);
    if (block == nullptr) {
        return;
    }
    SendData(reinterpret_cast<const char*>(block), static_cast<quint64>(blockLength));
    delete[] block;
    SetState(10);
    outputPending = true;
    StartTimeoutTimer();
}

void BurnCtrl::OpenImageAndSendFirstBlock()
{
    StopTimeoutTimer();
    if (!OpenImageRegion(imageReader, currentFilePath, 0, -1)) {
        PrintLine(texts.failedToOpenFile);
        AfterFailure();
        return;
    }
    sentBlockCount = 0;
    SendNextDataBlock();
}

// The memory image wins over a copy in burnSources, and the file is opened only when neither
// applies.
bool BurnCtrl::OpenImageRegion(YmodemImageReader& reader, const QString& path, qint64 start, qint64 length) const
{
    if (UsesMemoryImage()) {
        return reader.OpenMemory(memoryImageData, static_cast<uint32_t>(memoryImageSize), start, length);
    }
    const QByteArray* taken = burnSources ? burnSources->Source(path) : nullptr;
    if (taken != nullptr) {
        return reader.OpenMemory(reinterpret_cast<const uint8_t*>(taken->constData()),
                                 static_cast<uint32_t>(taken->size()), start, length);
    }
    return reader.OpenFile(path, start, length);
}

void BurnCtrl::SendNextDataBlock()
{
    char data[Ymodem::kDefaultBlockSize];
    const int got = imageReader.ReadBlock(data, Ymodem::kDefaultBlockSize);
    SendBytes(Ymodem::BuildDataBlock(ymodemBlockNumber++, data, got, Ymodem::kDefaultBlockSize));
    UpdateProgress(sentBlockCount);
    ++sentBlockCount;
    outputPending = true;
    // A short read marks the last block. With 1024-byte blocks, 2500 bytes read as 1024, 1024 and
    // 452, and the 452 leads to state 12. An image of exactly 2048 bytes needs a third read that
    // returns 0.
    SetState(got == Ymodem::kDefaultBlockSize ? 11 : 12);
    StartTimeoutTimer();
}

void BurnCtrl::SendEot()
{
    StopTimeoutTimer();
    const char eot = static_cast<char>(Ymodem::kEot);
    SendData(&eot, 1);
    CloseImageSource();
    outputPending = true;
    SetState(13);
    StartTimeoutTimer();
}

// After the EOT the device's 'C' asks for another file header; the end block answers that none
// follows, so each image is a session of its own.
void BurnCtrl::SendEndBlock()
{
    StopTimeoutTimer();
    SendBytes(Ymodem::BuildEndBlock());
    ++ymodemBlockNumber;
    outputPending = true;
    SetState(14);
    StartTimeoutTimer();
}

void BurnCtrl::FinishImage()
{
    StopTimeoutTimer();
    // The next image's header must start again at block 0.
    ymodemBlockNumber = 0;
    SetState(7);
    outputPending = true;
    if (IsCmdLine()) {
        EndProgramWithResult();
        return;
    }
    if (autoBurn) {
        // The file is set before connecting, because the next header is built from
        // currentFilePath.
        SetCurrentFile(NextFilePath());
        StartConnect();
    }
}
