// Each injected fault changes the board's answer at its point, and only there.
#include "board_bench.h"
#include "host_side.h"

#include <QCryptographicHash>
#include <functional>
#include <gtest/gtest.h>

using hostside::Block;
using hostside::Hex;
using hostside::Pattern;
using hostside::Reply;

namespace {

const QByteArray kBanner("\r\nboot rom\r\n");
const QByteArray kOk = Reply(0x5A, 0);
const QByteArray kAck("\x06");

// Adds a parsed fault to the settings and hands the bench back, so that Start or BootToAgent can
// be chained. It must run before either of them, as they start the engine with these settings.
BoardBench& WithFault(BoardBench& bench, const char* spec)
{
    boardsim::Fault f;
    QString error;
    EXPECT_TRUE(boardsim::Fault::Parse(QString::fromLatin1(spec), &f, &error)) << qPrintable(error);
    bench.settings.faults << f;
    return bench;
}

// Agent with a 2048-byte image under way: header and block 1 sent and acknowledged.
void ToSecondBlock(BoardBench& bench)
{
    // The answers on the way are dropped here, so the caller sees just what comes after this
    // point. 2048 bytes make two blocks of 1024, which leaves block 2 as the last.
    bench.BootToAgent();
    bench.Send(hostside::BurnCommand(0, 2048, 0x1000));
    bench.Send(hostside::HeaderBlock("a", "2048"));
    bench.Send(Block(1, Pattern(1024), 1024));
}

// From there through block 2 and EOT to the closing empty block 0; returns the answer to it and
// to whatever follows in the next 30 s.
QByteArray ThroughFinalBlock(BoardBench& bench)
{
    ToSecondBlock(bench);
    bench.Send(Block(2, Pattern(1024), 1024));
    bench.Send("\x04");
    return bench.Send(hostside::EmptyBlock0()) + bench.Advance(30000);
}

// Flips all bits of the last byte, so the result is certain to differ from the good one. The input
// must not be empty.
QByteArray CorruptLast(QByteArray bytes)
{
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0xFF);
    return bytes;
}

}  // namespace

TEST(BoardFaults, HandshakeFaults)
{
    // phaseAfter shows whether the board moved on: a silent or bare handshake still leads to the
    // loader, a refused or corrupted one leaves it in "boot", and a stalled one has not been
    // carried out yet.
    struct Case {
        const char* spec;
        QByteArray answer;
        const char* phaseAfter;
    } cases[] = {
        {"silent@hs", QByteArray(), "loader"},
        {"refuse@hs", kBanner + Reply(0xA5, 1), "boot"},
        {"badcrc@hs", kBanner + CorruptLast(kOk), "boot"},
        {"bare-hs", kOk, "loader"},
        {"stall@hs:300", QByteArray(), "boot"},
    };
    for (const Case& c : cases) {
        BoardBench bench;
        WithFault(bench, c.spec).Start();
        const QByteArray first = bench.Send(hostside::Handshake(0x0FF0));
        // Compares as many bytes as the row expects, which leaves out the 'C' that follows a bare
        // handshake.
        EXPECT_EQ(first.left(c.answer.size()), c.answer) << c.spec;
        EXPECT_EQ(bench.engine().PhaseName(), QString::fromLatin1(c.phaseAfter)) << c.spec;
        // These two faults persist, so a host that repeats its handshake gets the same bad answer
        // again.
        if (QByteArray(c.spec).startsWith("refuse") || QByteArray(c.spec).startsWith("badcrc")) {
            EXPECT_EQ(bench.Send(hostside::Handshake(0x0FF0)), c.answer) << "stays refused: " << c.spec;
        }
    }
    BoardBench stalled;
    WithFault(stalled, "stall@hs:300").Start();
    stalled.Send(hostside::Handshake(0x0FF0));
    EXPECT_EQ(stalled.Send(hostside::Handshake(0x0FF0)), QByteArray()) << "input dropped while stalled";
    // One answer for two handshakes: the first was held for 300 ms, the second was lost during the
    // stall.
    EXPECT_EQ(stalled.Advance(300), kBanner + kOk + "C");
}

TEST(BoardFaults, SilenceMutesTheBoardForGood)
{
    BoardBench bench;
    WithFault(bench, "silent@loader").Start();
    // The fault sits at the loader's 'C', so the handshake before it is still answered in full.
    EXPECT_EQ(bench.Send(hostside::Handshake(0x0FF0)), kBanner + kOk);
    EXPECT_EQ(bench.Advance(10000), QByteArray());
    // Silence does not end with its point: a later header block gets no answer either.
    EXPECT_EQ(bench.Send(hostside::HeaderBlock("l", "10")), QByteArray());
}

TEST(BoardFaults, TransferFaults)
{
    // The drive function boots the board, leads it to the faulty point and returns what it wrote
    // there. Garbage goes out in front of the normal answer, so ABC and the 'C' for EOT give
    // "ABCC". "final" is the closing block itself, where even the ACK is missing, while "end" is
    // the reply after that ACK.
    struct Case {
        const char* spec;
        std::function<QByteArray(BoardBench&)> drive;
        QByteArray answer;
    } cases[] = {
        {"silent@blk0-ack",
         [](BoardBench& b) {
             b.BootToAgent();
             b.Send(hostside::BurnCommand(0, 2048, 0x1000));
             return b.Send(hostside::HeaderBlock("a", "2048"));
         },
         QByteArray()},
        {"nak@blk2", [](BoardBench& b) { ToSecondBlock(b); return b.Send(Block(2, Pattern(1024), 1024)); },
         QByteArray("\x15")},
        {"silent@blk2", [](BoardBench& b) { ToSecondBlock(b); return b.Send(Block(2, Pattern(1024), 1024)); },
         QByteArray()},
        {"dup@blk2", [](BoardBench& b) { ToSecondBlock(b); return b.Send(Block(2, Pattern(1024), 1024)); },
         QByteArray("\x06\x06")},
        {"garbage@eot:ABC",
         [](BoardBench& b) {
             ToSecondBlock(b);
             b.Send(Block(2, Pattern(1024), 1024));
             return b.Send("\x04");
         },
         QByteArray("ABCC")},
        {"silent@final", ThroughFinalBlock, QByteArray()},
        {"refuse@end:9", ThroughFinalBlock, kAck + Reply(0xA5, 9)},
        {"status0@end", ThroughFinalBlock, kAck + Reply(0x00, 0)},
        {"silent@end", ThroughFinalBlock, kAck},
    };
    for (const Case& c : cases) {
        BoardBench bench;
        // Has to come before drive, which starts the engine.
        WithFault(bench, c.spec);
        EXPECT_EQ(c.drive(bench), c.answer) << c.spec;
        // What the board does wrong on purpose must not be counted as the host's error.
        EXPECT_EQ(bench.Errors(), 0) << c.spec;
    }
}

TEST(BoardFaults, StalledAckComesLateAndDropsInputMeanwhile)
{
    BoardBench bench;
    WithFault(bench, "stall@blk2:700");
    ToSecondBlock(bench);
    EXPECT_EQ(bench.Send(Block(2, Pattern(1024), 1024)), QByteArray());
    // Sent while the ACK is held back. It must be dropped, or the board would take block 2 a
    // second time once the stall ends.
    EXPECT_EQ(bench.Send(Block(2, Pattern(1024), 1024)), QByteArray());
    EXPECT_EQ(bench.Advance(699), QByteArray());
    // A single ACK at 700 ms, for the first copy of the block.
    EXPECT_EQ(bench.Advance(1), kAck);
    EXPECT_EQ(bench.Events(QStringLiteral("dropped")).size(), 1);
}

TEST(BoardFaults, RetryAsksAgainWithoutBlamingTheHost)
{
    BoardBench bench;
    WithFault(bench, "retry@blk2:100");
    ToSecondBlock(bench);
    // The good block is turned away with a 'C' at once, and again every 100 ms until the host
    // sends it anew.
    EXPECT_EQ(bench.Send(Block(2, Pattern(1024), 1024)), QByteArray("C"));
    EXPECT_EQ(bench.Advance(100), QByteArray("C"));
    EXPECT_EQ(bench.Advance(100), QByteArray("C"));
    EXPECT_EQ(bench.Send(Block(2, Pattern(1024), 1024)), kAck) << "the resend is taken";
    // Taking the resend must also stop the timer, or further 'C' bytes would disturb the transfer.
    EXPECT_EQ(bench.Advance(1000), QByteArray());
    EXPECT_EQ(bench.Errors(), 0);
}

// The passes of a point are counted over the board's whole run and not per transfer. Block 1 of
// the loader is the first pass and block 1 of the image the second, which gets the NAK.
TEST(BoardFaults, OccurrenceSelectsTheTransfer)
{
    BoardBench bench;
    WithFault(bench, "nak@blk1#2");
    bench.BootToLoader();
    bench.PushFile("loader", "100", Pattern(100), 1024);  // first transfer: untouched
    bench.Send(hostside::BurnCommand(0, 100, 0x1000));
    bench.Send(hostside::HeaderBlock("a", "100"));
    EXPECT_EQ(bench.Send(Block(1, Pattern(100), 1024)), QByteArray("\x15"));
}

TEST(BoardFaults, CommandFaults)
{
    // A refusal gives reason 1 unless the spec names another, as "refuse@hash:4" does. "silent@c"
    // lets the reply through and holds back just the 'C'. The cuts field counts how often the
    // board closed the line.
    struct Case {
        const char* spec;
        QByteArray command;
        QByteArray answer;
        int cuts;
    } cases[] = {
        {"refuse@cmd", hostside::BurnCommand(0, 100, 0x1000), Reply(0xA5, 1), 0},
        {"silent@cmd", hostside::BurnCommand(0, 100, 0x1000), QByteArray(), 0},
        {"disconnect@cmd", hostside::BurnCommand(0, 100, 0x1000), QByteArray(), 1},
        {"silent@c", hostside::BurnCommand(0, 100, 0x1000), kOk, 0},
        {"refuse@a55a", hostside::Frame(0xA55A, hostside::Settings(921600)), Reply(0xA5, 1), 0},
        {"silent@a55a", hostside::Frame(0xA55A, hostside::Settings(921600)), QByteArray(), 0},
        {"refuse@rb", hostside::ReadBackCommand(100, 0), Reply(0xA5, 1), 0},
        {"silent@hash", hostside::HashCommand(100, 0), QByteArray(), 0},
        {"refuse@hash:4", hostside::HashCommand(100, 0), Reply(0xA5, 4), 0},
        {"refuse@efuse", hostside::EfuseCommand(0, 8), Reply(0xA5, 1), 0},
        {"silent@efuse", hostside::EfuseCommand(0, 8), QByteArray(), 0},
        {"refuse@reset", hostside::ResetCommand(), Reply(0xA5, 1), 0},
        {"silent@reset", hostside::ResetCommand(), QByteArray(), 0},
    };
    for (const Case& c : cases) {
        BoardBench bench;
        WithFault(bench, c.spec).BootToAgent();
        // The five seconds are included so that a late reply or a repeated 'C' would show up in
        // the answer.
        EXPECT_EQ(bench.Send(c.command) + bench.Advance(5000), c.answer) << c.spec;
        EXPECT_EQ(bench.link.cuts, c.cuts) << c.spec;
    }
    BoardBench slow;
    WithFault(slow, "slow@cmd:2000").BootToAgent();
    EXPECT_EQ(slow.Send(hostside::BurnCommand(0, 100, 0x1000)), QByteArray());
    EXPECT_EQ(slow.Advance(1999), QByteArray());
    // The delay holds back the reply and the 'C' together, 2000 ms after the command.
    EXPECT_EQ(slow.Advance(1), kOk + "C");
}

TEST(BoardFaults, ReadBackFaults)
{
    // Boots and asks for 3000 bytes from address 0, which are sent as blocks of 1024, 1024 and 952
    // bytes, the last one filled up. The fault must be added before this runs.
    const auto start = [](BoardBench& b) {
        b.BootToAgent();
        b.flash.Program(0, Pattern(3000));
        b.Send(hostside::ReadBackCommand(3000, 0));
    };
    {
        BoardBench bench;
        WithFault(bench, "silent@rb-blk0");
        start(bench);
        // In a read-back the host is the receiver, so its 'C' should bring block 0. Here nothing
        // comes.
        EXPECT_EQ(bench.Send("C") + bench.Advance(10000), QByteArray());
    }
    {
        BoardBench bench;
        // No time is given, so the stall does not end within this test.
        WithFault(bench, "stall@rb-blk2");
        start(bench);
        bench.Send("C");
        // ACK and 'C' together accept block 0 and ask for the data, which starts with block 1.
        bench.Send("\x06\x43");
        EXPECT_EQ(bench.Send("\x06"), QByteArray());
        EXPECT_EQ(bench.Send("\x15") + bench.Advance(10000) + bench.Send("\x15"), QByteArray()) << "NAKs go unheard";
    }
    {
        BoardBench bench;
        WithFault(bench, "badcrc@rb-blk1");
        start(bench);
        bench.Send("C");
        const QByteArray good = Block(1, Pattern(1024), 1024, 0x1A);
        // Only the last byte differs from the good block, so a host has to check the CRC to notice
        // it.
        EXPECT_EQ(bench.Send("\x06\x43"), CorruptLast(good));
        // The fault fires once, so the NAK brings the same block with its right CRC.
        EXPECT_EQ(bench.Send("\x15"), good) << "the resend is clean";
    }
    {
        BoardBench bench;
        WithFault(bench, "dup@rb-blk1");
        start(bench);
        bench.Send("C");
        const QByteArray first = Block(1, Pattern(3000).left(1024), 1024, 0x1A);
        EXPECT_EQ(bench.Send("\x06\x43"), first + first);
        // The host acknowledges both copies of block 1. The first ACK moves the board on to block
        // 2, and the second must be swallowed, or block 3 would go out before block 2 was
        // acknowledged.
        EXPECT_EQ(bench.Send("\x06"), Block(2, Pattern(3000).mid(1024, 1024), 1024, 0x1A));
        EXPECT_EQ(bench.Send("\x06"), QByteArray()) << "the repeat's ACK is not taken for block 2's";
        EXPECT_EQ(bench.Send("\x06"), Block(3, Pattern(3000).mid(2048), 1024, 0x1A));
    }
    {
        BoardBench bench;
        WithFault(bench, "silent@rb-end");
        start(bench);
        bench.Send("C");
        // From here the ACKs accept block 0 and the three data blocks, and the last of them brings
        // the EOT. The 'C' then asks for the closing block, and after its ACK the final reply is
        // what the fault holds back.
        bench.Send("\x06\x43");
        bench.Send("\x06");
        bench.Send("\x06");
        bench.Send("\x06");
        bench.Send("C");
        EXPECT_EQ(bench.Send("\x06") + bench.Advance(30000), QByteArray());
    }
}

TEST(BoardFaults, WrongHash)
{
    BoardBench bench;
    WithFault(bench, "wronghash").BootToAgent();
    const QByteArray answer = bench.Send(hostside::HashCommand(100, 0));
    ASSERT_EQ(answer.size(), 48);
    // The flash is still erased, so the true hash is that of 100 bytes of FF.
    EXPECT_NE(answer.mid(12, 32), QCryptographicHash::hash(QByteArray(100, '\xFF'), QCryptographicHash::Sha256));
    // The CRC is computed over the wrong hash, so the frame passes its check and a host finds the
    // error just by comparing the hash itself.
    EXPECT_EQ(answer.mid(44, 2), hostside::Le16(hostside::Crc(answer.left(44)))) << "a well-formed reply";
}
