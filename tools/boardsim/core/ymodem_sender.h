#pragma once
// The board's YMODEM sender for read-back, in the family's dialect: block 0 on the host's 'C';
// data after the host's ACK+'C'; each block resent on NAK (the host NAKs once per 5 s of silence);
// EOT on its own after the last ACK; the host answers EOT with 'C' (not ACK), then the closing
// empty block 0 is ACKed.
#include <QByteArray>
#include <QString>
#include <functional>

namespace boardsim {

class BoardContext;

class YmodemSender {
public:
    explicit YmodemSender(BoardContext& board) : board_(board) {}

    // `dataSize` is 128, 1024 or 8192; `sizeText` goes into block 0 after the name.
    void Begin(const QByteArray& name, const QByteArray& data, int dataSize, const QByteArray& sizeText,
               std::function<void()> finished);
    void Abort() { state_ = State::Idle; }
    bool Active() const { return state_ != State::Idle; }

    // Takes one ACK, NAK or 'C' at the head of `buffer` (returns 1); -1 for any other byte.
    int Consume(const QByteArray& buffer);

private:
    enum class State { Idle, AwaitC, AwaitStart, AwaitAck, AwaitEotAnswer, AwaitFinalAck };

    void SendNumbered(const QString& point, const QByteArray& block);
    void SendHeader();
    void SendData(int index);
    void SendEot();
    void SendFinal();
    void OnAck();

    BoardContext& board_;
    State state_ = State::Idle;
    QByteArray name_;
    QByteArray data_;
    QByteArray sizeText_;
    int dataSize_ = 1024;
    int blockCount_ = 0;
    int current_ = 0;
    int acksToSwallow_ = 0;   // ACKs the host owes for a doubled block, not for the next one
    int doubledInFlight_ = 0;
    QByteArray lastSent_;  // as built, for resends (a resend never carries an injected fault)
    std::function<void()> finished_;
};

}  // namespace boardsim
