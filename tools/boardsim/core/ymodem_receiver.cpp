/*
 * Receives one file per transfer as a state machine: header block, data blocks, EOT, closing
 * block. The caller starts it with Begin and then offers its input buffer to Consume, which cuts
 * off one block or EOT per call and passes it to the handler for the current state. Two timers on
 * the board's clock work beside it, one repeating 'C' and one giving up on a block that stays
 * incomplete. Faults planned for an answer point are looked up with Hit just before the answer
 * goes to Respond.
 */
#include "core/ymodem_receiver.h"

#include "core/board_context.h"
#include "core/fault_plan.h"
#include "core/ymodem_blocks.h"

namespace boardsim {

namespace {
// A block whose rest does not follow within this time was cut short by the sender.
constexpr int kPartialBlockTimeoutMs = 1000;
}

YmodemReceiver::YmodemReceiver(BoardContext& board, const Options& options) : board_(board), options_(options) {}

void YmodemReceiver::Begin(const QString& firstPoint, Callback onHeader, Callback onFinished)
{
    // Cancels the timers of an earlier reception, which would otherwise fire into this one.
    Abort();
    state_ = State::AwaitHeader;
    received_ = Received();
    lastSeq_ = 0;
    onHeader_ = std::move(onHeader);
    onFinished_ = std::move(onFinished);
    const Fault* fault = board_.Hit(firstPoint);
    board_.Respond(firstPoint, fault, QByteArray(1, kWantCrc), [this] {
        // Repeating starts only if the header is still awaited when this callback runs.
        if (state_ == State::AwaitHeader) {
            RepeatWantCrc(options_.cIntervalMs);
        }
    });
}

// Leaves received_ and the callbacks in place; Finish reads them after calling this.
void YmodemReceiver::Abort()
{
    StopWantCrc();
    CancelPartialTimer();
    state_ = State::Idle;
}

void YmodemReceiver::RepeatWantCrc(int intervalMs)
{
    // Cancelling first keeps a single 'C' timer alive, whoever calls this.
    StopWantCrc();
    wantCrcTimer_ = board_.After(intervalMs, [this, intervalMs] {
        // This timer has just fired, so its id is forgotten before anything could try to cancel
        // it.
        wantCrcTimer_ = 0;
        board_.Send(QByteArray(1, kWantCrc));
        RepeatWantCrc(intervalMs);
    });
}

void YmodemReceiver::StopWantCrc()
{
    if (wantCrcTimer_) {
        board_.Cancel(wantCrcTimer_);
        wantCrcTimer_ = 0;
    }
}

void YmodemReceiver::CancelPartialTimer()
{
    if (partialTimer_) {
        board_.Cancel(partialTimer_);
        partialTimer_ = 0;
    }
}

int YmodemReceiver::Consume(const QByteArray& buffer)
{
    if (state_ == State::Idle || buffer.isEmpty()) {
        return -1;
    }
    const auto head = static_cast<uint8_t>(buffer[0]);
    if (state_ == State::AwaitHeader) {
        // Block 0 comes in a 128- or 1024-byte block; the larger start bytes and EOT are not taken
        // before it.
        if (head != kSoh && head != kStx) {
            return -1;
        }
    } else if (head == kEot) {
        CancelPartialTimer();
        OnEot();
        return 1;
    } else if (BlockDataSize(head) == 0) {
        return -1;
    }
    // Stops at the first byte of a block, even an incomplete one, so that no further 'C' goes out
    // while the rest is arriving.
    StopWantCrc();
    // Start byte, sequence, complement and two CRC bytes make 5, so a 1024-byte block is 1029
    // bytes long.
    const int blockLength = BlockDataSize(head) + 5;
    if (buffer.size() < blockLength) {
        // Each call with an incomplete block starts the wait afresh, so the timeout counts from
        // the latest call and not from the block's first byte.
        CancelPartialTimer();
        const int have = buffer.size();
        partialTimer_ = board_.After(kPartialBlockTimeoutMs, [this, have, blockLength] {
            partialTimer_ = 0;
            Damaged(QStringLiteral("block cut short: %1 of %2 bytes").arg(have).arg(blockLength), options_.retryCMs);
        });
        return 0;
    }
    CancelPartialTimer();
    const QByteArray block = buffer.left(blockLength);
    const BlockCheck check = CheckBlock(block);
    if (check != BlockCheck::Good) {
        Damaged(check == BlockCheck::BadComplement
                    ? QStringLiteral("block %1 with complement %2").arg(static_cast<uint8_t>(block[1])).arg(
                          static_cast<uint8_t>(block[2]))
                    : QStringLiteral("block %1 CRC mismatch").arg(static_cast<uint8_t>(block[1])),
                options_.retryCMs);
        // Claims the whole buffer and not just this block, because nothing behind a damaged block
        // is kept.
        return buffer.size();
    }
    switch (state_) {
    case State::AwaitHeader: OnHeaderBlock(block); break;
    case State::AwaitData: OnDataBlock(block); break;
    case State::AwaitFinal: OnFinalBlock(block); break;
    case State::Idle: break;
    }
    return blockLength;
}

void YmodemReceiver::OnHeaderBlock(const QByteArray& block)
{
    if (block[1] != 0) {
        Damaged(QStringLiteral("data block %1 before block 0").arg(static_cast<uint8_t>(block[1])), options_.retryCMs);
        return;
    }
    const HeaderInfo info = ParseHeaderData(block.mid(3, block.size() - 5));
    received_.emptyBatch = info.empty;
    received_.name = info.name;
    received_.sizeText = info.sizeText;
    received_.announcedSize = info.size;
    if (!info.empty && !info.size) {
        board_.ProtocolError(QStringLiteral("block 0 size text \"%1\" is no number")
                                 .arg(QString::fromLatin1(info.sizeText)));
    }
    board_.Log(QStringLiteral("block0"), QJsonObject{{QStringLiteral("name"), QString::fromLatin1(info.name)},
                                                     {QStringLiteral("sizeText"), QString::fromLatin1(info.sizeText)},
                                                     {QStringLiteral("empty"), info.empty}});
    // Runs before the ACK is sent, and for an empty batch too, so the callback must look at
    // emptyBatch.
    if (onHeader_) {
        onHeader_(received_);
    }
    const Fault* fault = board_.Hit(QStringLiteral("blk0-ack"));
    if (info.empty) {
        board_.Respond(QStringLiteral("blk0-ack"), fault, QByteArray(1, kAck), [this] { Finish(); });
        return;
    }
    state_ = State::AwaitData;
    QByteArray ack(1, kAck);
    if (options_.standard) {
        ack.append(kWantCrc);
    }
    board_.Respond(QStringLiteral("blk0-ack"), fault, ack);
}

void YmodemReceiver::OnDataBlock(const QByteArray& block)
{
    const auto seq = static_cast<uint8_t>(block[1]);
    // Block 0 again before any data means the host resends the header; it is ACKed but not parsed
    // a second time. Once data has come in, sequence 0 can be a regular block, hence the test on
    // `blocks`.
    if (received_.blocks == 0 && seq == 0 && block[0] == kSoh) {
        board_.Log(QStringLiteral("repeat"), QJsonObject{{QStringLiteral("seq"), 0}});
        board_.Send(QByteArray(1, kAck));
        return;
    }
    // The block is already stored, so it is only ACKed; appending it again would double its data.
    if (seq == lastSeq_ && received_.blocks > 0) {
        board_.Log(QStringLiteral("repeat"), QJsonObject{{QStringLiteral("seq"), seq}});
        board_.Send(QByteArray(1, kAck));
        return;
    }
    // The cast wraps the count: after sequence 255 the expected one is 0.
    const auto expected = static_cast<uint8_t>(lastSeq_ + 1);
    if (seq != expected) {
        Damaged(QStringLiteral("block %1 out of sequence, expected %2").arg(seq).arg(expected), options_.retryCMs);
        return;
    }
    // Named by the running count, which does not wrap: the 256th block has sequence 0 but the
    // point "blk256".
    const QString point = QStringLiteral("blk%1").arg(received_.blocks + 1);
    const Fault* fault = board_.Hit(point);
    // Rejects a good block on purpose. lastSeq_ stays as it was, so the resend is taken as the
    // expected block.
    if (fault && fault->kind == FaultKind::Retry) {
        Damaged(QString(), fault->NumberArg(options_.retryCMs));
        return;
    }
    const int dataSize = block.size() - 5;
    int take = dataSize;
    if (received_.announcedSize && *received_.announcedSize > 0) {
        // With 1500 bytes announced and 1024-byte blocks, the first block gives 1024 bytes and the
        // second 476. The inner qMin keeps the unsigned subtraction from going below zero. An
        // unset or zero size trims nothing, so padding stays in the data.
        const uint64_t remaining = *received_.announcedSize - qMin<uint64_t>(*received_.announcedSize,
                                                                              received_.data.size());
        take = static_cast<int>(qMin<uint64_t>(remaining, dataSize));
    }
    received_.data.append(block.constData() + 3, take);
    received_.blocks++;
    if (!received_.blockSizes.contains(dataSize)) {
        received_.blockSizes.append(dataSize);
    }
    lastSeq_ = seq;
    board_.Respond(point, fault, QByteArray(1, kAck));
}

QByteArray YmodemReceiver::EotAnswer() const
{
    return options_.standard || options_.eotAck ? QByteArray("\x06\x43", 2) : QByteArray(1, kWantCrc);
}

void YmodemReceiver::OnEot()
{
    // A repeated EOT is answered directly, without Hit, so it does not count as another pass of
    // the "eot" point.
    if (state_ == State::AwaitFinal) {
        board_.Send(EotAnswer());
        return;
    }
    state_ = State::AwaitFinal;
    const Fault* fault = board_.Hit(QStringLiteral("eot"));
    board_.Respond(QStringLiteral("eot"), fault, EotAnswer());
}

void YmodemReceiver::OnFinalBlock(const QByteArray& block)
{
    if (block[1] != 0) {
        if (static_cast<uint8_t>(block[1]) == lastSeq_) {
            board_.Send(QByteArray(1, kAck));  // a late resend of the last data block
            return;
        }
        Damaged(QStringLiteral("data block %1 after EOT").arg(static_cast<uint8_t>(block[1])), options_.retryCMs);
        return;
    }
    // A further file is reported but still ACKed, and the transfer ends without taking its data.
    if (!ParseHeaderData(block.mid(3, block.size() - 5)).empty) {
        board_.ProtocolError(QStringLiteral("a second file in one batch; this board takes one file per transfer"));
    }
    const Fault* fault = board_.Hit(QStringLiteral("final"));
    board_.Respond(QStringLiteral("final"), fault, QByteArray(1, kAck), [this] { Finish(); });
}

// The state and lastSeq_ are left alone, so reception goes on at the same block when the host
// resends. An empty `protocolError` marks an injected fault, which is logged but not reported as
// the host's error.
void YmodemReceiver::Damaged(const QString& protocolError, int retryMs)
{
    if (!protocolError.isEmpty()) {
        board_.ProtocolError(protocolError);
    }
    board_.Log(QStringLiteral("damaged"),
               QJsonObject{{QStringLiteral("why"), protocolError.isEmpty() ? QStringLiteral("injected") : protocolError},
                           {QStringLiteral("retryMs"), retryMs}});
    board_.DropInput();
    board_.Send(QByteArray(1, kWantCrc));
    RepeatWantCrc(retryMs);
}

void YmodemReceiver::Finish()
{
    // Goes idle before the callback, so that a Begin made there is not undone afterwards.
    Abort();
    // Copies: the callback may start the next reception, which resets both members.
    const Callback done = onFinished_;
    const Received result = received_;
    if (done) {
        done(result);
    }
}

}  // namespace boardsim
