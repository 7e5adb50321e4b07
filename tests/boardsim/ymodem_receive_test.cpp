// The board as YMODEM receiver: the family's dialect, repeats, damage and recovery.
#include "board_bench.h"
#include "host_side.h"

#include <gtest/gtest.h>

using hostside::Block;
using hostside::Pattern;
using hostside::Reply;

namespace {

// An agent waiting for a 4096-byte image at address 0 (block 0 not yet sent).
void AwaitImage(BoardBench& bench, int size = 4096)
{
    bench.BootToAgent();
    // The answer to the command is dropped here, so a test's first Send or Advance returns only
    // what comes after it.
    bench.Send(hostside::BurnCommand(0, static_cast<uint32_t>(size), 0x10000));
}

}  // namespace

TEST(BoardYmodemReceive, WaitsWithRepeatedCUntilBlockZero)
{
    BoardBench bench;
    AwaitImage(bench);
    // While no block 0 has come the 'C' is repeated every 1000 ms, and the ACK of block 0 ends the
    // repeats.
    EXPECT_EQ(bench.Advance(1000), QByteArray("C"));
    EXPECT_EQ(bench.Advance(1000), QByteArray("C"));
    EXPECT_EQ(bench.Send(hostside::HeaderBlock("a", "4096")), QByteArray("\x06"));
    EXPECT_EQ(bench.Advance(5000), QByteArray()) << "no 'C' once block 0 came";
}

TEST(BoardYmodemReceive, StandardDialectForStandardSenders)
{
    BoardBench bench;
    bench.settings.standardYmodem = true;
    AwaitImage(bench, 100);
    // The size is the first field of the header text, and the board must cope with the fields
    // after it. In this dialect the 'C' that asks for data follows the ACK at once.
    EXPECT_EQ(bench.Send(hostside::HeaderBlock("a", "100 13 100644")), QByteArray("\x06\x43"));
    EXPECT_EQ(bench.Send(Block(1, Pattern(100), 128)), QByteArray("\x06"));
    EXPECT_EQ(bench.Send(QByteArray("\x04")), QByteArray("\x06\x43"));
    // The transfer's ACK and the burn command's own answer arrive together, the ACK first.
    EXPECT_EQ(bench.Send(hostside::EmptyBlock0()), QByteArray("\x06") + Reply(0x5A, 0));
    // The block carried 128 bytes but the image has 100, so only those are compared.
    EXPECT_EQ(bench.flash.Read(0, 100), Pattern(100));
}

TEST(BoardYmodemReceive, EotAckOption)
{
    BoardBench bench;
    bench.settings.eotAck = true;
    AwaitImage(bench, 100);
    bench.Send(hostside::HeaderBlock("a", "100"));
    bench.Send(Block(1, Pattern(100), 1024));
    // Setting eotAck alone gives EOT the standard dialect's answer, without standardYmodem being
    // set.
    EXPECT_EQ(bench.Send(QByteArray("\x04")), QByteArray("\x06\x43"));
}

TEST(BoardYmodemReceive, RepeatsAreAcknowledgedAndStoredOnce)
{
    BoardBench bench;
    AwaitImage(bench, 3000);
    const QByteArray image = Pattern(3000);
    const QList<QByteArray> blocks = hostside::DataBlocks(image, 1024);
    bench.Send(hostside::HeaderBlock("a", "3000"));
    // A sender repeats a block when the ACK was lost, so the board has to acknowledge it again
    // without starting over.
    EXPECT_EQ(bench.Send(hostside::HeaderBlock("a", "3000")), QByteArray("\x06")) << "block 0 again";
    bench.Send(blocks[0]);
    // The repeat must not move the write position. If it were stored twice, block 2 would land at
    // 2048 instead of 1024 and the flash comparison below would fail.
    EXPECT_EQ(bench.Send(blocks[0]), QByteArray("\x06")) << "block 1 again";
    bench.Send(blocks[1]);
    bench.Send(blocks[2]);
    bench.Send(QByteArray("\x04"));
    EXPECT_EQ(bench.Send(hostside::EmptyBlock0()), QByteArray("\x06") + Reply(0x5A, 0));
    EXPECT_EQ(bench.flash.Read(0, 3000), image);
    // One repeat of block 0 and one of block 1. Repeats are counted as events and not as errors.
    EXPECT_EQ(bench.Events(QStringLiteral("repeat")).size(), 2);
    EXPECT_EQ(bench.Errors(), 0);
}

TEST(BoardYmodemReceive, DamagedBlocksAreAskedForAgainWithC)
{
    struct Case {
        const char* what;
        QByteArray bad;
    };
    QByteArray badCrc = Block(2, Pattern(1024, 2), 1024);
    // Three bytes precede the data, so index 100 lies inside it; one flipped bit leaves the CRC at
    // the end no longer matching.
    badCrc[100] = static_cast<char>(badCrc[100] ^ 0x40);
    QByteArray badComplement = Block(2, Pattern(1024, 2), 1024);
    // Index 2 holds the complement of the block number, which for block 2 is 0xFD.
    badComplement[2] = 0x00;
    // The third case is a well-formed block with the right data; only its number, 3 where 2 is
    // due, is wrong.
    const Case cases[] = {
        {"CRC", badCrc},
        {"complement", badComplement},
        {"out of sequence", Block(3, Pattern(1024, 2), 1024)},
    };
    for (const Case& c : cases) {
        BoardBench bench;
        AwaitImage(bench, 2048);
        bench.Send(hostside::HeaderBlock("a", "2048"));
        bench.Send(Block(1, Pattern(1024, 1), 1024));
        // A damaged block is answered with 'C', not NAK, and the 'C' is repeated after 500 ms,
        // sooner than the 1000 ms of the wait for block 0.
        EXPECT_EQ(bench.Send(c.bad), QByteArray("C")) << c.what;
        EXPECT_EQ(bench.Advance(499), QByteArray()) << c.what;
        EXPECT_EQ(bench.Advance(1), QByteArray("C")) << c.what;
        EXPECT_EQ(bench.Send(Block(2, Pattern(1024, 2), 1024)), QByteArray("\x06")) << c.what;
        EXPECT_EQ(bench.Advance(2000), QByteArray()) << c.what;
        bench.Send(QByteArray("\x04"));
        bench.Send(hostside::EmptyBlock0());
        EXPECT_EQ(bench.flash.Read(0, 2048), Pattern(1024, 1) + Pattern(1024, 2)) << c.what;
        // One damaged block is one error, although the board asked twice.
        EXPECT_EQ(bench.Errors(), 1) << c.what;
    }
}

TEST(BoardYmodemReceive, BlockCutShortIsDamaged)
{
    BoardBench bench;
    AwaitImage(bench, 2048);
    bench.Send(hostside::HeaderBlock("a", "2048"));
    const QByteArray block = Block(1, Pattern(1024), 1024);
    // 600 of the block's 1029 bytes: 3 in front, 1024 of data and 2 of CRC.
    EXPECT_EQ(bench.Send(block.left(600)), QByteArray());
    EXPECT_EQ(bench.Advance(999), QByteArray());
    // The wait is counted from the latest byte. These arrive at 999 ms, so the block is given up
    // 1000 ms after them, not 1000 ms after its start.
    EXPECT_EQ(bench.Send(block.mid(600, 100)), QByteArray()) << "more bytes keep the block alive";
    EXPECT_EQ(bench.Advance(1000), QByteArray("C"));
    EXPECT_EQ(bench.Errors(), 1);
    // The part received earlier was discarded, so the resent block is read from its own first
    // byte.
    EXPECT_EQ(bench.Send(block), QByteArray("\x06"));
}

TEST(BoardYmodemReceive, SequenceWrapsPast255)
{
    BoardBench bench(512 * 1024);
    // 300 blocks of 1024 bytes. The number is a single byte, so block 256 carries 0 and block 300
    // carries 44; the block numbered 0 in mid-transfer must be stored as data, not taken for a
    // header.
    const int size = 300 * 1024;
    AwaitImage(bench, size);
    const QByteArray image = Pattern(size, 9);
    EXPECT_EQ(bench.PushFile("big", QByteArray::number(size), image, 1024), Reply(0x5A, 0));
    EXPECT_EQ(bench.flash.Read(0, size), image);
}
