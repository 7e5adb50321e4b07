// The board as YMODEM sender for read-back.
#include "board_bench.h"
#include "host_side.h"

#include <gtest/gtest.h>

using hostside::Block;
using hostside::Reply;

namespace {
// The command's closing answer: it comes only after the whole transfer, the empty block 0
// included, and also as the first answer that accepts a read-back command.
const QByteArray kOk = Reply(0x5A, 0);
// ACK and 'C' in one write. The 'C' is spelled \x43 because a hex escape takes every hex digit
// after it: "\x06C" would be the single byte 0x6C.
const QByteArray kAckC("\x06\x43");
}

TEST(BoardReadBack, SendsTheRangeInTheFamilysDialect)
{
    for (int blockSize : {128, 1024, 8192}) {
        BoardBench bench;
        bench.settings.readBackBlockSize = blockSize;
        bench.BootToAgent();
        const QByteArray image = hostside::Pattern(3000, blockSize);
        bench.flash.Program(0x1000, image);
        EXPECT_EQ(bench.Send(hostside::ReadBackCommand(3000, 0x1000)), kOk);
        EXPECT_EQ(bench.Advance(3000), QByteArray()) << "the host asks with 'C' when it is ready";
        EXPECT_EQ(bench.Send("C"), hostside::HeaderBlock("flash-0x00001000.bin", "3000"));
        QByteArray answer = bench.Send(kAckC);
        // Rounds up: 3000 bytes make 24 blocks of 128, 3 of 1024 or 1 of 8192.
        const int count = (3000 + blockSize - 1) / blockSize;
        for (int i = 1; i <= count; ++i) {
            // mid() gives a short last piece, 952 bytes at block size 1024, so the last block also
            // checks the filling.
            EXPECT_EQ(answer, Block(static_cast<uint8_t>(i), image.mid((i - 1) * blockSize, blockSize), blockSize, 0x1A))
                << blockSize << " block " << i;
            answer = bench.Send("\x06");
        }
        EXPECT_EQ(answer, QByteArray("\x04")) << "EOT alone";
        EXPECT_EQ(bench.Send("C"), hostside::EmptyBlock0());
        EXPECT_EQ(bench.Send("\x06"), kOk);
        EXPECT_EQ(bench.Errors(), 0);
    }
}

TEST(BoardReadBack, NakResendsTheLastBlock)
{
    BoardBench bench;
    bench.BootToAgent();
    bench.Send(hostside::ReadBackCommand(2048, 0));
    const QByteArray header = bench.Send("C");
    EXPECT_EQ(bench.Send("\x15"), header) << "NAK after block 0";
    const QByteArray first = bench.Send(kAckC);
    EXPECT_EQ(bench.Send("\x15"), first);
    // Moves on to the second block, whose ACK brings the EOT: the 2048 bytes go out as two blocks
    // here.
    bench.Send("\x06");
    EXPECT_EQ(bench.Send("\x06"), QByteArray("\x04"));
    EXPECT_EQ(bench.Send("\x15"), QByteArray("\x04"));
}

TEST(BoardReadBack, SizeTextOverrideAndEmptyRange)
{
    BoardBench bench;
    // The text goes into block 0 as it stands and does not decide how much is sent: the range
    // below is empty.
    bench.settings.readBackSizeText = "0x10 7";
    bench.BootToAgent();
    bench.Send(hostside::ReadBackCommand(0, 0));
    EXPECT_EQ(bench.Send("C"), hostside::HeaderBlock("flash-0x00000000.bin", "0x10 7"));
    EXPECT_EQ(bench.Send(kAckC), QByteArray("\x04")) << "nothing to send: EOT at once";
}
