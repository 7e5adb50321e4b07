// Reading flash back to the host: the read-back command (0x4BB4), then YMODEM with the controller as
// receiver. The device waits for the host's 'C'; it sends block 0 with the size, data blocks of 128,
// 1024 or 8192 bytes, EOT alone, and after the host's 'C' the empty block 0 and its end reply.
//
// States: 21 command sent, 16 waiting for block 0, 17 data, 19 waiting for the empty block 0,
// 20 waiting for the end reply.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifireceive.h"
#include "engine/ymodem/ymodemblock.h"
#include "engine/ymodem/ymodemreceive.h"
#include "foundation/common_constants.h"
#include "foundation/dataconvert.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kRefused = 15;
constexpr int kFileFailure = 16;
constexpr int kNoBlockZero = 12;  // the wait id of the read-back's other waits
constexpr int kBlockZeroSize = 133;
constexpr int kProgressMax = 0x7FFF;
}  // namespace

void WifiBurnCtrl::ReadFlashToFile(const QString& path, int address, int size)
{
    const QString target = QDir::cleanPath(path);
    if (path.isEmpty()) {
        return;
    }
    // The question belongs to the caller's thread (a window's); the read itself to the worker.
    if (QFileInfo::exists(target) && !isExport &&
        !platform::Question(nullptr, texts.information, texts.overwriteExistingFile, texts.yes, texts.no)) {
        return;
    }
    RunInWorker([this, target, address, size] {
        // The worker decides: a board that is being burnt, or that the connect has not reached yet,
        // is not read meanwhile, and nothing of its run is stopped.
        if (const int refusal = RefusalOfBoardRequest(); refusal != 0) {
            PrintLine(refusal == kRequestRefusedBusy ? texts.busy : texts.comNotOpen);
            return;
        }
        KillAllTimer();
        // The file is created before the board is asked: a target that cannot be written never
        // leaves the board sending into nothing.
        if (!OpenReadBackTarget(target)) {
            return;
        }
        readBackRequested = static_cast<uint32_t>(size);
        const QByteArray command =
            WifiFrames::ReadFlashFrame(FrameMagic(), static_cast<uint32_t>(size), static_cast<uint32_t>(address));
        BeginReadBack();
        SendFrame(command);
    });
}

bool WifiBurnCtrl::OpenReadBackTarget(const QString& path)
{
    // The data would replace a file this burn reads its images from.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const BinFileInfo& image : qAsConst(binFileMap)) {
        if (!canonical.isEmpty() && QFileInfo(image.filePath).canonicalFilePath() == canonical) {
            PrintLine(tr("The read-back would replace %1, an image of this burn.").arg(path));
            FailWithResult(kFileFailure);
            return false;
        }
    }
    if (!readBackFile.OpenFile(path)) {
        // Named with the reason: a read-only file or folder, a missing folder, a device this user may not
        // write is for the user to mend.
        PrintLine(texts.failedToOpenFileWrite.arg(QDir::toNativeSeparators(path)));
        PrintLine(readBackFile.ErrorString());
        FailWithResult(kFileFailure);
        return false;
    }
    return true;
}

void WifiBurnCtrl::BeginReadBack()
{
    echoDeviceOutput = false;  // the data are no text for the log
    readBackSize = 0;
    readBackRemaining = 0;
    EmptyRx();
    EnterState(21);
}

// State 21: the loader accepts the command; the host asks for block 0 after a pause.
void WifiBurnCtrl::HandleReadBackCommandReply()
{
    WifiFrames::Reply reply;
    if (!TakeReply(reply)) {
        return;
    }
    if (reply.status == WifiFrames::kStatusRefused) {
        PrintLine(texts.ackFailReturn.arg(reply.code));
        KillAllTimer();
        readBackFile.Discard();
        echoDeviceOutput = true;
        SetState(7);
        outputPending = true;
        currentImageIndex = 0;
        SetResult(kRefused);
        if (IsCmdLine() && resetAfterBurn) {
            PrintLine(QStringLiteral("reset device"));
            ResetDevice();
        }
        EndRunOnFailure(true);
        return;
    }
    KillAllTimer();
    SetState(16);
    outputPending = true;
    StartReadBackRequests();
}

// The host asks with 'C' every few seconds until block 0 comes, for as long as the reply time-out.
void WifiBurnCtrl::StartReadBackRequests()
{
    readBackWaitClock.start();
    waitId = 13;
    StartWorkerTimer(timeoutTimer, Delay(WifiDelay::kReadBackRequest), true, [this] { RequestReadBackBlockZero(); });
}

void WifiBurnCtrl::RequestReadBackBlockZero()
{
    if (state != 16) {
        StopTimeoutTimer();
        return;
    }
    StateWait replyWait;
    LookupStateWait(21, timeouts, confirmConnectWaitTimeoutMs, replyWait);
    if (readBackWaitClock.elapsed() >= replyWait.ms) {
        FailReadBack(kNoBlockZero, WaitMessage(kNoBlockZero));
        return;
    }
    EmptyRx();
    SendByte(Ymodem::kReady);
}

// State 16: block 0 names the size the device will send.
void WifiBurnCtrl::HandleReadBackBlockZero()
{
    int offset = 0;
    if (rxLength < kBlockZeroSize || !YmodemReceive::FindBlockZero(rxBuffer, rxLength, offset)) {
        return;
    }
    const YmodemReceive::Header header = YmodemReceive::ParseHeader(rxBuffer + offset);
    WifiReceive::CutBytes(rxBuffer, rxLength, 0, offset + kBlockZeroSize);
    if (header.size <= 0 || header.size > readBackRequested) {
        FailReadBack(kRefused, tr("The device announced %1 bytes for a read-back of %2 bytes.")
                                   .arg(header.size)
                                   .arg(readBackRequested));
        return;
    }
    sentBlockCount = 0;
    readBackSize = header.size;
    readBackRemaining = header.size;
    readBackNextNumber = 1;
    emit SignalSetProgressRange(0, kProgressMax);
    if (!uploadMode) {
        progressBytes = 0;
        ProgressStep(0, readBackSize);
    }
    KillAllTimer();
    AdvanceState(16, 17);
    const char answer[] = {static_cast<char>(Ymodem::kAck), static_cast<char>(Ymodem::kReady)};
    SendData(answer, sizeof answer);
}

// State 17: data blocks, each acknowledged; a repeat is acknowledged and not written again. Blocks that
// arrive together are all taken (a device that saw an ACK twice runs one block ahead). EOT ends the data.
void WifiBurnCtrl::HandleReadBackData()
{
    YmodemReceive::DataBlock block;
    while (YmodemReceive::FindDataBlock(rxBuffer, rxLength, block)) {
        if (!TakeReadBackBlock(block)) {
            return;
        }
    }
    // A device whose EOT was late answers each NAK the host sent meanwhile with another EOT: the
    // copies arrive together and still end the data once.
    const bool onlyEots = rxLength > 0 && std::all_of(rxBuffer, rxBuffer + rxLength,
                                                      [](uint8_t b) { return b == Ymodem::kEot; });
    const bool eot = onlyEots ||
                     (chipType == 29 && rxLength > 0 && rxLength <= 9 &&
                      ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kEot));
    if (!eot) {
        return;
    }
    if (readBackRemaining > 0) {
        FailReadBack(kRefused, tr("The read-back ended %1 bytes short.").arg(readBackRemaining));
        return;
    }
    KillAllTimer();
    AdvanceState(17, 19);
    outputPending = true;
    SendByte(Ymodem::kReady);
}

bool WifiBurnCtrl::TakeReadBackBlock(const YmodemReceive::DataBlock& block)
{
    const QByteArray data(reinterpret_cast<const char*>(rxBuffer + block.offset + 3), block.dataSize);
    // Bytes in front of a block are noise; what follows it may be the start of the next block.
    WifiReceive::CutBytes(rxBuffer, rxLength, 0, block.offset + block.length);
    switch (YmodemReceive::CheckSequence(block.number, readBackNextNumber)) {
    case YmodemReceive::Sequence::Next: {
        StopTimeoutTimer();
        const qint64 n = qMin<qint64>(block.dataSize, readBackRemaining);
        if (n > 0 && !readBackFile.Write(data.constData(), n)) {
            FailReadBack(kFileFailure, WriteFailure());
            return false;
        }
        readBackRemaining -= n;
        ++readBackNextNumber;
        ++sentBlockCount;
        nakCount = 0;
        ProgressStep(n, readBackSize);
        break;
    }
    case YmodemReceive::Sequence::Repeat:
        StopTimeoutTimer();  // our ACK was lost, or the block came twice: acknowledged, not written again
        nakCount = 0;
        break;
    case YmodemReceive::Sequence::Wrong:
        SendNak();  // the wait keeps running: a device that never gets it right runs into it
        return true;
    }
    AdvanceState(17, 17);
    SendByte(Ymodem::kAck);
    return true;
}

// State 19: the empty block 0 closes the batch; the end reply follows.
void WifiBurnCtrl::HandleReadBackEnd()
{
    int offset = 0;
    if (rxLength < kBlockZeroSize || !YmodemReceive::FindBlockZero(rxBuffer, rxLength, offset)) {
        return;
    }
    const bool endOfBatch = YmodemReceive::IsEndOfBatch(rxBuffer + offset);
    WifiReceive::CutBytes(rxBuffer, rxLength, offset, kBlockZeroSize);
    if (!endOfBatch) {
        return;  // a second file is not taken
    }
    PrintLine(texts.uploadEnd);
    echoDeviceOutput = true;
    KillAllTimer();
    AdvanceState(19, 20);
    outputPending = true;
    SendByte(Ymodem::kAck);
}

// State 20: the loader's end reply. Only an accepted one puts the file in place.
void WifiBurnCtrl::HandleReadBackEndReply(const WifiFrames::Reply& reply)
{
    StopTimeoutTimer();
    ymodemBlockNumber = 0;
    outputPending = true;
    SetState(7);
    // The command line's jobs go on after the read-back; a window's next burn starts with its first job.
    if (!uploadMode && !IsCmdLine()) {
        currentImageIndex = 0;
    }
    nakCount = 0;
    if (reply.status == WifiFrames::kStatusRefused) {
        readBackFile.Discard();
        FailCommand();
        return;
    }
    if (!readBackFile.Commit()) {
        FailReadBack(kFileFailure, WriteFailure());
        return;
    }
    if (showVersion || (g_currentChipTypeId == 7 && exportAddr == QLatin1String("0xe3a0") &&
                        exportSize == QLatin1String("0x80"))) {
        DecodeVersionArea();
    }
    SleepSliced(Delay(WifiDelay::kReadBackSettle));
    if (IsCmdLine()) {
        // The jobs after it run too (an export after the version read); the end job closes the run
        // with its outcome and resets the board when asked.
        ContinueAfterToolJob();
        return;
    }
    if (uploadMode) {
        CompareUploadedImage();
        StartNextFile();
    }
}

QString WifiBurnCtrl::WriteFailure() const
{
    return texts.failedToWriteFile.arg(readBackFile.Path()) + NEW_LINE + readBackFile.ErrorString();
}

void WifiBurnCtrl::FailReadBack(int code, const QString& why)
{
    if (!why.isEmpty()) {
        PrintLine(why);
    }
    StopTimeoutTimer();
    readBackFile.Discard();
    echoDeviceOutput = true;
    SetState(7);
    currentImageIndex = 0;
    FailWithResult(code);
}

void WifiBurnCtrl::EndRunOnLostPort(int code)
{
    if (state == 2 && OnProductionLine()) {
        // A station that has not reached a board yet lost its port (an adapter that comes and goes
        // with its board): no board has failed; it goes on looking once the port is back.
        return;
    }
    // A read-back cut off by the lost port never replaces the target: the old file stays as it was.
    readBackFile.Discard();
    echoDeviceOutput = true;
    currentImageIndex = 0;
    BurnCtrl::EndRunOnLostPort(code);
    if (!IsCmdLine() && !multipleBurn) {
        // Nothing can reach the board any more: the window lets the port go and offers Connect again.
        EmitAutoDisconnect();
    }
}
