// The over-the-air upgrade of the connected board: each image is announced, the board asks for the
// parts it wants, they go out in pieces, and a finish command ends the run. Every command and reply is
// a command-id item in a DIAG frame in a MUX frame, carried by the dongle's data message (3, 7).
//
// At a slow report interval the board may ask again for parts of its request that are still waiting
// in the transport's queue. What waits there is not queued a second time, each wait for the board
// counts from when its command has left the dongle, and Stop and the end of an image take back what
// has not begun to leave, so the queue only ever holds what the board still needs.
#include "controllers/sle/burnctrlsle.h"

#include "controllers/sle/diagcmdiditem.h"
#include "controllers/sle/mspdiaghead.h"
#include "controllers/sle/mspmuxpacket.h"
#include "controllers/sle/sleotacommands.h"
#include "foundation/burnlistcheck.h"
#include "foundation/common_constants.h"
#include "foundation/dataconvert.h"
#include "foundation/optlog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <random>

namespace BurnCtrlSleClass {

namespace {

using namespace EmbervoxCommon;

constexpr uint8_t kGroupData = 3;
constexpr uint8_t kCodeData = 7;
constexpr uint8_t kMuxItemType = 6;
constexpr uint32_t kMuxFlags = 3;
constexpr uint32_t kMaxTimeoutsBeforeGivingUp = 4;

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutLe32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void PutLe16(QByteArray& out, uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

}  // namespace

// ---- Starting and stopping ---------------------------------------------------------------------------

void BurnCtrlSle::StartUpgradeNow()
{
    stop_ = false;
    fileIndex_ = 0;
    transferId_ = 0;
    timeoutCount_ = 0;
    finishTimer_->stop();
    ++upgradeRun_;
    sentOfImage_.Clear();
    lastProgress_ = -1;
    BeginUpgradeRecord();
    if (fileList_.isEmpty()) {
        InsertPlainText(tr("No image to upgrade.\n"));
        EndUpgrade(kExitBoardTimeout);
        return;
    }
    if (const QString problem = BurnListProblem(fileList_); !problem.isEmpty()) {
        InsertPlainText(problem + NEW_LINE);
        optLog_->SetFailReason(problem);
        EndUpgrade(kExitImageUnreadable);
        return;
    }
    if (!TakeImages()) {
        return;
    }
    busy_ = true;
    RestartBoardSilence();
    SendOtaStart();
}

QString BurnCtrlSle::BurnListProblem(const BinFileMap& images)
{
    const BurnListRule rule{PlanEachImage([](const BinFileInfo& image) { return KeptOutsideFlash(StrToUInt(image.fileSize)); }),
                            QString()};
    return ::BurnListProblem(images, rule, false);
}

bool BurnCtrlSle::TakeImages()
{
    sources_.Clear();
    {
        QMutexLocker lock(&settingsMutex_);
        if (memoryImage_ != nullptr) {
            return true;  // an encrypted package is in memory already, decrypted when it was loaded
        }
    }
    QString error;
    if (sources_.Take(fileList_, error)) {
        return true;
    }
    // Nothing has been sent to the board: the upgrade fails before it begins.
    InsertPlainText(error + NEW_LINE);
    optLog_->SetFailReason(error);
    EndUpgrade(kExitImageUnreadable);
    return false;
}

void BurnCtrlSle::StopUpgradeNow()
{
    StopResponseTimer();
    finishTimer_->stop();
    silenceTimer_->stop();
    // What the upgrade queued and has not begun to send goes; a message part way out completes, so
    // the stop command is the next to leave.
    DropUnsentUpgradeMessages(false);
    ++upgradeRun_;
    fileList_.clear();
    sources_.Clear();
    busy_ = false;
    recordOpen_ = false;  // a stopped upgrade has no result of its own
    stopToLeave_ = true;
    SendCommandItem(SleOta::kStop, QByteArray());
}

void BurnCtrlSle::DropUnsentUpgradeMessages(bool dataOnly)
{
    if (!transport_) {
        return;
    }
    const QList<quint64> dropped = transport_->DropUnsent([this, dataOnly](quint64 cookie) {
        const auto it = outgoing_.constFind(cookie);
        return it != outgoing_.cend() && (!dataOnly || it->commandId == SleOta::kData);
    });
    for (const quint64 cookie : dropped) {
        outgoing_.remove(cookie);
        if (cookie == awaitedCookie_) {
            awaitedCookie_ = 0;
        }
    }
}

void BurnCtrlSle::EndUpgrade(int result)
{
    silenceTimer_->stop();
    const bool wasBusy = busy_.exchange(false);
    // The record goes first: whoever acts on the end (the command line ends the program) finds it.
    WriteUpgradeRecord(result);
    if (wasBusy || result != kExitSuccess) {
        emit SignalUpgradeEnded(result);
    }
    EndRun(result);
}

void BurnCtrlSle::BeginUpgradeRecord()
{
    QString file;
    {
        QMutexLocker lock(&settingsMutex_);
        file = logBurnFile_;
    }
    QStringList names;
    for (const BinFileInfo& entry : qAsConst(fileList_)) {
        names.append(entry.fileName.isEmpty() ? QFileInfo(entry.filePath).fileName() : entry.fileName);
    }
    // The dongle is a radio relay: the board is told by its address.
    optLog_->SetBurnFile(file);
    optLog_->SetCom(connectedAddress_);
    optLog_->SetBinList(names);
    optLog_->SetDieId(QString());
    optLog_->SetFailReason(QString());
    optLog_->SetStartTime(OptLog::CurrentRecordTime());
    recordOpen_ = true;
}

void BurnCtrlSle::WriteUpgradeRecord(int result)
{
    if (!recordOpen_) {
        return;
    }
    recordOpen_ = false;
    optLog_->SetEndTime(OptLog::CurrentRecordTime());
    optLog_->SetResult(result);
    if (!optLog_->WriteRecord(fileIndex_ + 1)) {
        // The upgrade's result stands; the lost record is said where its texts go.
        InsertPlainText(optLog_->LastError() + QLatin1Char('\n'));
    }
}

// ---- Replies from the board --------------------------------------------------------------------------

BurnCtrlSle::Reply BurnCtrlSle::HandleRemoteData(const std::vector<SleTlvItem>& items)
{
    Reply result = Reply::Handled;
    for (const SleTlvItem& item : items) {
        if (item.type == SleMsgCodec::kStatusItemType && item.length == 1 && item.value != nullptr) {
            if (item.value[0] == 0) {
                result = Reply::Handled;
            }
            continue;
        }
        if (item.type != kMuxItemType) {
            continue;
        }
        MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 mux;
        mux.Parse(item.value, item.length);
        if (!mux.WasParsed()) {
            result = Reply::Refused;
            continue;
        }
        // A reply damaged on its way is dropped; the response time-out sends the command again.
        if (!mux.IsCrcOk()) {
            qWarning() << "SLE board reply with a wrong MUX CRC dropped";
            result = Reply::Refused;
            continue;
        }
        RestartBoardSilence();
        MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 diag;
        diag.Parse(mux.GetPayload(), mux.GetPayloadLength());
        result = HandleSleResponse(mux.GetCommandId(), diag.GetPayload(), diag.GetPayloadLength());
    }
    return result;
}

BurnCtrlSle::Reply BurnCtrlSle::HandleSleResponse(uint16_t commandId, const uint8_t* payload, uint32_t length)
{
    if (payload == nullptr || length == 0) {
        return Reply::Refused;
    }
    if (stop_) {
        // Any answer after a stop ends the resending of the stop command.
        timeoutCount_ = 0;
        StopResponseTimer();
        return Reply::Refused;
    }
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 item;
    item.Decode(payload, length);
    const uint8_t* d = item.GetData();
    const uint32_t n = item.GetDataLength();
    // Each handler checks the reply first; only an accepted reply resets the time-out count and stops
    // the response timer, so a refused one leaves the resend running and the run cannot stall.
    bool accepted = false;
    switch (commandId) {
    case SleOta::kStart:
        accepted = HandleOtaStartReply(d, n);
        break;
    case SleOta::kFileInfo:
        if (n >= 4 && Le32(d) == 0) {
            timeoutCount_ = 0;
            StopResponseTimer();
            SendTransferStart();
            accepted = true;
        }
        break;
    case SleOta::kStatus:
        if (n >= 4 && Le32(d) == 0) {
            timeoutCount_ = 0;
            StopResponseTimer();
            accepted = true;
        }
        break;
    case SleOta::kBlockRequest:
        accepted = HandleBlockRequest(d, n);
        break;
    case SleOta::kTransferDone:
        accepted = HandleTransferDoneReply(d, n);
        break;
    default:
        break;
    }
    return accepted ? Reply::Handled : Reply::Refused;
}

bool BurnCtrlSle::HandleOtaStartReply(const uint8_t* d, uint32_t n)
{
    if (n >= 8 && Le16(d) == 1 && Le16(d + 2) >= 4 && Le32(d + 4) == 0) {
        timeoutCount_ = 0;
        StopResponseTimer();
        SendFileInfo();
        return true;
    }
    if (n >= 4 && Le16(d) != 1) {
        timeoutCount_ = 0;
        StopResponseTimer();
        return true;
    }
    return false;
}

bool BurnCtrlSle::HandleBlockRequest(const uint8_t* d, uint32_t n)
{
    if (n < 16 || transferId_ == 0 || Le32(d) != transferId_) {
        return false;
    }
    // Only the pairs the reply really holds are served, however many it claims.
    const uint32_t claimed = Le32(d + 4);
    const uint32_t present = (n - 8) / 8;
    const uint32_t count = std::min(claimed, present);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pairs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        pairs.emplace_back(Le32(d + 8 + 8 * i), Le32(d + 12 + 8 * i));
    }
    timeoutCount_ = 0;
    StopResponseTimer();
    SendRequestedBlocks(pairs);
    return true;
}

bool BurnCtrlSle::HandleTransferDoneReply(const uint8_t* d, uint32_t n)
{
    if (n < 12 || transferId_ == 0 || Le32(d) != transferId_) {
        return false;
    }
    timeoutCount_ = 0;
    StopResponseTimer();
    if (Le32(d + 4) != SleOta::kBusyResult) {
        HandleTransferDone();
    }
    return true;
}

// ---- Commands to the board ---------------------------------------------------------------------------

QString BurnCtrlSle::ImageLabel(const BinFileInfo& entry) const
{
    return entry.fileName.isEmpty() ? entry.filePath : entry.fileName;
}

void BurnCtrlSle::SendOtaStart()
{
    QByteArray data;
    PutLe16(data, 1);
    SendCommandItem(SleOta::kStart, data);
}

void BurnCtrlSle::SendFileInfo()
{
    const BinFileInfo entry = fileList_.value(fileIndex_);
    InsertPlainText(ImageLabel(entry) + tr(" start upload\n"));
    QByteArray data;
    PutLe32(data, static_cast<uint32_t>(entry.GetFileSize()));
    SendCommandItem(SleOta::kFileInfo, data);
}

void BurnCtrlSle::SendTransferStart()
{
    const BinFileInfo entry = fileList_.value(fileIndex_);
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(QTime::currentTime().msecsSinceStartOfDay()));
    transferId_ = static_cast<uint32_t>(random() % SleOta::kTransferIdSpan) + SleOta::kTransferIdBase;
    QByteArray header;
    PutLe32(header, transferId_);
    PutLe32(header, SleOta::kTransferVersion);
    PutLe32(header, static_cast<uint32_t>(entry.GetFileSize()));
    PutLe16(header, static_cast<uint16_t>(packetBlockCount_));
    PutLe16(header, static_cast<uint16_t>(packetSize_));
    PutLe32(header, 0);
    SendCommandItem(SleOta::kTransferStart, header);
}

void BurnCtrlSle::SendRequestedBlocks(const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    const BinFileInfo entry = fileList_.value(fileIndex_);
    const qint64 imageSize = entry.GetFileSize();
    const qint64 piece = packetSize_;
    for (const auto& pair : pairs) {
        const qint64 offset = pair.first;
        // A range is clipped to the image; one that starts past its end asks for nothing.
        if (offset >= imageSize) {
            continue;
        }
        const qint64 length = std::min<qint64>(pair.second, imageSize - offset);
        // Asked again for what still waits to leave (or is part way out), the board gets it once.
        const QList<ByteRangeSet::Range> wanted = QueuedPieces().Missing(offset, length);
        if (wanted.isEmpty()) {
            continue;
        }
        QByteArray bytes;
        if (!ReadImageBytes(entry, offset, length, bytes)) {
            return;
        }
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
        for (const ByteRangeSet::Range& part : wanted) {
            for (qint64 at = part.start; at < part.start + part.length; at += piece) {
                const qint64 n = std::min(piece, part.start + part.length - at);
                SendOtaData(static_cast<uint32_t>(at), raw + (at - offset), static_cast<uint32_t>(n));
            }
        }
    }
}

ByteRangeSet BurnCtrlSle::QueuedPieces() const
{
    ByteRangeSet queued;
    for (const Outgoing& out : outgoing_) {
        if (out.commandId == SleOta::kData && out.image == fileIndex_) {
            queued.Add(out.piece.start, out.piece.length);
        }
    }
    return queued;
}

bool BurnCtrlSle::ReadImageBytes(const BinFileInfo& entry, qint64 offset, qint64 length, QByteArray& out)
{
    const qint64 start = entry.GetFileIndex() + offset;
    const uint8_t* memory = nullptr;
    qint64 memoryLength = 0;
    {
        QMutexLocker lock(&settingsMutex_);
        memory = memoryImage_;
        memoryLength = memoryImageLength_;
    }
    if (memory != nullptr) {
        // An encrypted package: its rows point into the decrypted bytes, never into the file.
        if (start < 0 || start > memoryLength || length > memoryLength - start) {
            InsertPlainText(ImageLabel(entry) + tr(": the image lies outside the package.\n"));
            return false;
        }
        out = QByteArray(reinterpret_cast<const char*>(memory + start), static_cast<int>(length));
        return true;
    }
    if (QDir::cleanPath(entry.filePath).isEmpty()) {
        return false;
    }
    // The bytes taken as the upgrade began: the file itself may have changed or gone since.
    const QByteArray image = sources_.ImageBytes(entry);
    if (image.size() != entry.GetFileSize() || offset < 0 || length < 0 || offset > image.size() - length) {
        InsertPlainText(ImageLabel(entry) + tr(": the image lies outside its file.\n"));
        return false;
    }
    out = QByteArray(image.constData() + offset, static_cast<int>(length));
    return true;
}

void BurnCtrlSle::SendOtaData(uint32_t offset, const uint8_t* bytes, uint32_t length)
{
    QByteArray data;
    data.reserve(static_cast<int>(SleOta::kDataHeaderSize + length));
    PutLe32(data, transferId_);
    PutLe32(data, offset);
    PutLe32(data, length);
    data.append(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    SendCommandItem(SleOta::kData, data, {offset, length});
}

void BurnCtrlSle::HandleTransferDone()
{
    const BinFileInfo entry = fileList_.value(fileIndex_);
    transferId_ = 0;
    // The board has the image: pieces of it still waiting would only hold up what comes next.
    DropUnsentUpgradeMessages(true);
    sentOfImage_.Clear();
    InsertPlainText(ImageLabel(entry) + tr(" upload successfully\n"));
    ++fileIndex_;
    if (fileIndex_ < fileList_.size()) {
        SendFileInfo();
        return;
    }
    // The board installs its images once the finish command has reached it: the wait for that starts
    // when the command has left the dongle (SlotMessageSent). A dongle that takes it no more fails.
    silenceTimer_->stop();
    SendOtaFinish();
}

void BurnCtrlSle::SendOtaFinish()
{
    SendCommandItem(SleOta::kFinish, QByteArray());
}

void BurnCtrlSle::SlotFinishWaitOver()
{
    // The full bar and the record (or the word that it could not be written) first: on the command
    // line the success text is the run's last line.
    lastProgress_ = 100.0;
    emit SignalSetProgress(100.0);
    WriteUpgradeRecord(kExitSuccess);
    InsertPlainText(tr("Upgrade successfully!\n"));
    EndUpgrade(kExitSuccess);
}

void BurnCtrlSle::SendCommandItem(uint16_t commandId, const QByteArray& data, const ByteRangeSet::Range& piece)
{
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 item;
    item.SetData(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<uint32_t>(data.size()));
    const uint8_t* encoded = item.Encode(SleOta::kItemId);
    SendSleDiagPacket(commandId, encoded, item.GetEncodedLength(), piece);
}

void BurnCtrlSle::SendSleDiagPacket(uint16_t commandId, const uint8_t* payload, uint32_t length,
                                    const ByteRangeSet::Range& piece)
{
    if (payload != nullptr && length != 0) {
        lastCommandId_ = commandId;
        lastPiece_ = piece;
        resendStore_.clear();
        if (length <= kResendStoreSize) {
            resendStore_ = QByteArray(reinterpret_cast<const char*>(payload), static_cast<int>(length));
        }
    }
    MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 diag;
    diag.SetCommandId(commandId);
    diag.SetPayload(payload, length);
    const uint8_t* diagFrame = diag.Build();
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 mux;
    mux.SetFlags(kMuxFlags);
    mux.SetPayload(diagFrame, diag.GetLength());
    const uint8_t* muxFrame = mux.Build();
    const uint32_t muxLength = mux.GetFrameLength();
    if (muxFrame == nullptr || muxLength > 0xFFFF) {
        qWarning() << "SLE upgrade command" << Qt::hex << commandId << "is too large to send";
        return;
    }
    const uint8_t zero8 = 0;
    const uint8_t zero16[2] = {0, 0};
    const uint8_t muxLength16[2] = {static_cast<uint8_t>(muxLength & 0xFF), static_cast<uint8_t>(muxLength >> 8)};
    codec_.AddItem(1, &zero8, 1);
    codec_.AddItem(2, zero16, 2);
    codec_.AddItem(3, zero16, 2);
    codec_.AddItem(4, &zero8, 1);
    codec_.AddItem(5, muxLength16, 2);
    codec_.AddItem(kMuxItemType, muxFrame, static_cast<uint16_t>(muxLength));
    const uint8_t* message = codec_.BuildCommand(kGroupData, kCodeData);
    if (transport_) {
        transport_->SetSendInterval(static_cast<int>(reportInterval_));
    }
    // The wait for the board's answer starts when this, the last command written, has left the dongle.
    StopResponseTimer();
    const quint64 cookie = ++nextCookie_;
    outgoing_.insert(cookie, Outgoing{commandId, upgradeRun_, fileIndex_, piece});
    awaitedCookie_ = cookie;
    if (!WriteMessage(message, codec_.GetCommandLength(), cookie) && outgoing_.remove(cookie) != 0) {
        awaitedCookie_ = 0;
        MessageCannotLeave(commandId);
    }
}

void BurnCtrlSle::SlotMessageSent(quint64 cookie)
{
    const auto it = outgoing_.find(cookie);
    if (it == outgoing_.end()) {
        return;
    }
    const Outgoing sent = it.value();
    outgoing_.erase(it);
    const bool ofThisRun = sent.run == upgradeRun_ && busy_;
    if (sent.commandId == SleOta::kData && ofThisRun && sent.image == fileIndex_) {
        if (sentOfImage_.Add(sent.piece.start, sent.piece.length) > 0) {
            UpdateUpgradeProgress(sentOfImage_.Size());
        }
    }
    if (sent.commandId == SleOta::kStop && stopToLeave_) {
        stopToLeave_ = false;
        ReleaseStopWaiters();
        emit SignalUpgradeStopped();
    }
    if (sent.commandId == SleOta::kFinish && ofThisRun) {
        InsertPlainText(SEPARATOR_LINE + NEW_LINE);
        InsertPlainText(tr("Upgrading, do not power off! Please wait...\n"));
        InsertPlainText(SEPARATOR_LINE + NEW_LINE);
        // A timer, not a sleep: the thread keeps serving the transport and the board's replies.
        finishTimer_->start(Wait(SleDelay::kFinishWait));
    }
    if (cookie == awaitedCookie_) {
        awaitedCookie_ = 0;
        StartSleResponseTimer(sent.commandId);
    }
}

void BurnCtrlSle::MessageCannotLeave(uint16_t commandId)
{
    if (commandId == SleOta::kFinish && busy_) {
        InsertPlainText(tr("The finish command could not be sent to the dongle.\n"));
        EndUpgrade(kExitBoardTimeout);
        return;
    }
    StartSleResponseTimer(commandId);
}

// ---- Time-outs ---------------------------------------------------------------------------------------

void BurnCtrlSle::StartSleResponseTimer(uint16_t commandId)
{
    if (commandId == SleOta::kFinish) {
        StopResponseTimer();
        return;
    }
    responseTimer_->start(Wait(commandId == SleOta::kFileInfo ? SleDelay::kFileInfoWait : SleDelay::kResponseWait));
}

void BurnCtrlSle::StopResponseTimer()
{
    responseTimer_->stop();
}

void BurnCtrlSle::SlotOtaTimeout()
{
    if (shutDown_ || runEnded_) {
        return;
    }
    if (timeoutCount_ > kMaxTimeoutsBeforeGivingUp) {
        InsertPlainText(tr("Board response timeout!\n"));
        timeoutCount_ = 0;
        EndUpgrade(kExitBoardTimeout);
        return;
    }
    if (!resendStore_.isEmpty()) {
        const QByteArray again = resendStore_;
        SendSleDiagPacket(lastCommandId_, reinterpret_cast<const uint8_t*>(again.constData()),
                          static_cast<uint32_t>(again.size()), lastPiece_);
        ++timeoutCount_;
    }
}

void BurnCtrlSle::RestartBoardSilence()
{
    if (cmdMode_ && busy_) {
        silenceTimer_->start(Wait(SleDelay::kBoardSilence));
    }
}

void BurnCtrlSle::SlotBoardSilence()
{
    if (!busy_ || runEnded_) {
        return;
    }
    // The board cannot answer a request whose pieces are still leaving at the configured pace.
    if (transport_ && transport_->IsSending()) {
        silenceTimer_->start(Wait(SleDelay::kBoardSilence));
        return;
    }
    InsertPlainText(tr("Board response timeout!\n"));
    EndUpgrade(kExitBoardTimeout);
}

// ---- Progress ----------------------------------------------------------------------------------------

void BurnCtrlSle::UpdateUpgradeProgress(qint64 bytes)
{
    qint64 total = 0;
    qint64 done = 0;
    for (auto it = fileList_.cbegin(); it != fileList_.cend(); ++it) {
        total += it.value().GetFileSize();
        if (it.key() < fileIndex_) {
            done += it.value().GetFileSize();
        }
    }
    const double percent = total == 0 ? 0.0 : static_cast<double>(done + bytes) / static_cast<double>(total) * 100.0;
    if (percent > lastProgress_) {
        lastProgress_ = percent;
        emit SignalSetProgress(percent);
    }
}

}  // namespace BurnCtrlSleClass
