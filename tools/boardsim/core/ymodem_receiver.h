#pragma once
// The board's YMODEM receiver, in the family's dialect: 'C' asks for block 0; block 0 is answered
// with ACK alone (a 'C' there would make the host send block 0 again); data blocks of 128, 1024,
// 2048, 4096 or 8192 bytes; EOT is answered with 'C', and the closing empty block 0 with ACK.
// A damaged block is answered with 'C' repeated until the host resends (the host ignores NAK).
// The standard dialect (for standard senders) adds 'C' after the block-0 ACK and ACKs EOT.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace boardsim {

class BoardContext;

class YmodemReceiver {
public:
    struct Options {
        int cIntervalMs = 1000;
        int retryCMs = 500;
        bool standard = false;
        bool eotAck = false;
    };
    struct Received {
        bool emptyBatch = false;  // block 0 was empty: no file came
        QByteArray name;
        QByteArray sizeText;
        std::optional<uint64_t> announcedSize;
        QByteArray data;          // trimmed to the announced size
        int blocks = 0;
        QList<int> blockSizes;    // the data-block sizes seen, in order of first use
    };
    using Callback = std::function<void(const Received&)>;

    YmodemReceiver(BoardContext& board, const Options& options);

    // Starts a reception: 'C' at once (answer point `firstPoint`), repeated until a block starts.
    void Begin(const QString& firstPoint, Callback onHeader, Callback onFinished);
    void Abort();
    bool Active() const { return state_ != State::Idle; }
    bool AwaitingFirstBlock() const { return state_ == State::AwaitHeader; }

    // Takes the block or EOT at the head of `buffer`: returns the bytes used, 0 when a block is not
    // complete yet, -1 when the head byte is none of the receiver's (frames, fillers).
    int Consume(const QByteArray& buffer);

private:
    enum class State { Idle, AwaitHeader, AwaitData, AwaitFinal };

    void RepeatWantCrc(int intervalMs);
    void StopWantCrc();
    void CancelPartialTimer();
    void OnHeaderBlock(const QByteArray& block);
    void OnDataBlock(const QByteArray& block);
    void OnEot();
    void OnFinalBlock(const QByteArray& block);
    void Damaged(const QString& protocolError, int retryMs);
    void Finish();
    QByteArray EotAnswer() const;

    BoardContext& board_;
    Options options_;
    State state_ = State::Idle;
    Received received_;
    uint8_t lastSeq_ = 0;
    int wantCrcTimer_ = 0;
    int partialTimer_ = 0;
    Callback onHeader_;
    Callback onFinished_;
};

}  // namespace boardsim
