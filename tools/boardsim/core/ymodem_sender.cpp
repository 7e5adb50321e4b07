/*
 * Sends one file to the host as a state machine driven by the host's answers. Begin only stores
 * the file and waits; from then on each ACK, NAK or 'C' given to Consume triggers the next step,
 * from header through data and EOT to the closing block. The last item sent is kept for resends,
 * and two counters match up the extra ACKs that doubled blocks cause.
 */
#include "core/ymodem_sender.h"

#include "core/board_context.h"
#include "core/fault_plan.h"
#include "core/ymodem_blocks.h"

namespace boardsim {

namespace {
constexpr char kCpmEof = 0x1A;  // padding of the last block, as YMODEM senders do
}

void YmodemSender::Begin(const QByteArray& name, const QByteArray& data, int dataSize, const QByteArray& sizeText,
                         std::function<void()> finished)
{
    state_ = State::AwaitC;
    name_ = name;
    data_ = data;
    dataSize_ = dataSize;
    sizeText_ = sizeText;
    // Rounds up: 2500 bytes in 1024-byte blocks make 3, and empty data makes 0. `dataSize` must
    // not be zero.
    blockCount_ = static_cast<int>((data.size() + dataSize - 1) / dataSize);
    current_ = 0;
    acksToSwallow_ = 0;
    doubledInFlight_ = 0;
    finished_ = std::move(finished);
}

int YmodemSender::Consume(const QByteArray& buffer)
{
    if (state_ == State::Idle || buffer.isEmpty()) {
        return -1;
    }
    const char head = buffer[0];
    if (head != kAck && head != kNak && head != kWantCrc) {
        return -1;
    }
    // Comes before the state switch, since a leftover ACK would otherwise count for the block now
    // under way.
    if (head == kAck && acksToSwallow_ > 0) {
        --acksToSwallow_;  // the host's ACK of a doubled block's second copy
        return 1;
    }
    switch (state_) {
    case State::AwaitC:
        if (head == kWantCrc) {
            SendHeader();
        }
        break;
    case State::AwaitStart:
        // The header's ACK falls through unused here; the 'C' behind it is what starts the data.
        if (head == kWantCrc) {
            acksToSwallow_ = doubledInFlight_;
            doubledInFlight_ = 0;
            // An empty file has no data block, so EOT follows the header at once.
            if (blockCount_ > 0) {
                SendData(1);
            } else {
                SendEot();
            }
        } else if (head == kNak) {
            board_.Send(lastSent_);
        }
        break;
    case State::AwaitAck:
        if (head == kAck) {
            OnAck();
        } else if (head == kNak) {
            board_.Send(lastSent_);
        }
        break;
    case State::AwaitEotAnswer:
        if (head == kWantCrc) {
            SendFinal();
        } else if (head == kNak) {
            board_.Send(lastSent_);
        }
        break;
    case State::AwaitFinalAck:
        if (head == kAck) {
            // Idle is set before the callback, so Active() is already false there and a new Begin
            // keeps its state.
            state_ = State::Idle;
            if (finished_) {
                finished_();
            }
        } else if (head == kNak) {
            board_.Send(lastSent_);
        }
        break;
    case State::Idle:
        break;
    }
    return 1;
}

// A doubled block earns two ACKs: the first one moves on, the second is swallowed.
void YmodemSender::OnAck()
{
    acksToSwallow_ = doubledInFlight_;
    doubledInFlight_ = 0;
    if (current_ < blockCount_) {
        SendData(current_ + 1);
    } else {
        SendEot();
    }
}

void YmodemSender::SendNumbered(const QString& point, const QByteArray& block)
{
    // Saved before the fault is applied, so a NAK brings the intact block.
    lastSent_ = block;
    const Fault* fault = board_.Hit(point);
    QByteArray bytes = block;
    if (fault && fault->kind == FaultKind::BadCrc) {
        // Inverts the low CRC byte and leaves the data alone, so the stored CRC cannot match.
        bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0xFF);
    }
    if (fault && fault->kind == FaultKind::Dup) {
        doubledInFlight_++;
    }
    board_.Respond(point, fault, bytes);
}

void YmodemSender::SendHeader()
{
    state_ = State::AwaitStart;
    SendNumbered(QStringLiteral("rb-blk0"), BuildHeaderBlock(name_, sizeText_));
}

void YmodemSender::SendData(int index)
{
    state_ = State::AwaitAck;
    current_ = index;
    // Blocks count from 1: block 3 of 1024 bytes starts at offset 2048. In the block itself the
    // number wraps, so block 256 carries sequence 0.
    const qint64 offset = static_cast<qint64>(index - 1) * dataSize_;
    SendNumbered(QStringLiteral("rb-blk%1").arg(index),
                 BuildBlock(static_cast<uint8_t>(index & 0xFF), data_.mid(static_cast<int>(offset), dataSize_),
                            dataSize_, kCpmEof));
}

void YmodemSender::SendEot()
{
    state_ = State::AwaitEotAnswer;
    // A single byte without a CRC, so it bypasses SendNumbered and its handling of BadCrc and Dup.
    lastSent_ = QByteArray(1, kEot);
    const Fault* fault = board_.Hit(QStringLiteral("rb-eot"));
    board_.Respond(QStringLiteral("rb-eot"), fault, lastSent_);
}

void YmodemSender::SendFinal()
{
    state_ = State::AwaitFinalAck;
    SendNumbered(QStringLiteral("rb-final"), EmptyHeaderBlock());
}

}  // namespace boardsim
