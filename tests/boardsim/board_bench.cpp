/*
 * Drives a board engine without real time or a real port: host bytes go in through Send, the clock
 * moves through Advance, and both return what the engine wrote to the recording link since the
 * last take. The engine exists only after Start, so settings and faults must be in place before
 * it. Journal lines gather in a memory buffer that Events parses anew on each call.
 */
#include "board_bench.h"

#include "host_side.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

BoardBench::BoardBench(qint64 flashSize) : flash(0, flashSize)
{
    journalBuffer_.open(QIODevice::ReadWrite);
    journal_.SetOutput(&journalBuffer_);
}

void BoardBench::Start()
{
    engine_ = std::make_unique<boardsim::BoardEngine>(settings, flash, link, journal_);
    engine_->HostConnected(now_);
}

QByteArray BoardBench::Take()
{
    QByteArray all;
    for (const QByteArray& w : link.writes) {
        all += w;
    }
    link.writes.clear();
    return all;
}

QList<QByteArray> BoardBench::TakeWrites()
{
    QList<QByteArray> writes = link.writes;
    link.writes.clear();
    return writes;
}

QByteArray BoardBench::Send(const QByteArray& hostBytes)
{
    engine_->Feed(now_, hostBytes);
    return Take();
}

QByteArray BoardBench::Advance(qint64 ms)
{
    const qint64 target = now_ + ms;
    // Jumps from one due time to the next, so that a timer set by an earlier one still fires at
    // its own time within the same call. A negative wake time means that nothing is pending.
    for (;;) {
        const qint64 next = engine_->NextWakeMs();
        if (next < 0 || next > target) {
            break;
        }
        // A wake time already in the past must not turn the clock back.
        now_ = qMax(now_, next);
        engine_->Tick(now_);
    }
    now_ = target;
    engine_->Tick(now_);
    return Take();
}

QList<QJsonObject> BoardBench::Events(const QString& name) const
{
    QList<QJsonObject> events;
    for (const QByteArray& line : journalBuffer_.data().split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        // The piece behind the last newline is empty and parses to an empty object, which is
        // skipped.
        if (!e.isEmpty() && (name.isEmpty() || e.value(QStringLiteral("ev")).toString() == name)) {
            events << e;
        }
    }
    return events;
}

void BoardBench::BootToAgent()
{
    Start();
    Send(hostside::Handshake(0xF00F));
}

void BoardBench::BootToLoader()
{
    Start();
    const QByteArray out = Send(hostside::Handshake(0x0FF0));
    EXPECT_TRUE(out.endsWith('C')) << out.toHex(' ').constData();
}

QByteArray BoardBench::PushFile(const QByteArray& name, const QByteArray& sizeText, const QByteArray& image,
                                int blockSize)
{
    EXPECT_EQ(Send(hostside::HeaderBlock(name, sizeText)), QByteArray("\x06")) << "block 0 gets ACK alone";
    int seq = 1;
    for (const QByteArray& block : hostside::DataBlocks(image, blockSize)) {
        EXPECT_EQ(Send(block), QByteArray("\x06")) << "block " << seq;
        ++seq;
    }
    EXPECT_EQ(Send(QByteArray("\x04")), QByteArray("C")) << "EOT gets 'C'";
    const QByteArray afterFinal = Send(hostside::EmptyBlock0());
    EXPECT_TRUE(afterFinal.startsWith('\x06')) << afterFinal.toHex(' ').constData();
    // Drops the ACK, which leaves the board's verdict on the transfer, or nothing if it sent none.
    return afterFinal.mid(1);
}
