// Boot ROM handshakes, the loader download and what the board ignores.
#include "board_bench.h"
#include "host_side.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using hostside::Handshake;
using hostside::Hex;
using hostside::Reply;

namespace {
const QByteArray kBanner("\r\nboot rom\r\n");
}

TEST(BoardBoot, RomHandshakeAnswersInOneWriteThenAsksForTheLoader)
{
    BoardBench bench;
    bench.settings.product = 7;
    bench.Start();
    // Feeds the engine directly because Send would join the writes, and here the split between
    // them matters.
    bench.engine().Feed(0, Handshake(0x0FF0, 921600));
    const QList<QByteArray> writes = bench.TakeWrites();
    ASSERT_EQ(writes.size(), 2);
    // The banner and the reply are 12 bytes each, 24 in one write. The reply carries the product
    // number, 7, in the place where other replies have their status.
    EXPECT_EQ(writes[0], kBanner + Reply(0x5A, 7));
    EXPECT_GE(writes[0].size(), 21) << "a host reading with threshold 20 must get it";
    EXPECT_EQ(writes[1], QByteArray("C"));
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("loader"));
    const QList<QJsonObject> settings = bench.Events(QStringLiteral("settings"));
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0].value(QStringLiteral("baud")).toInt(), 921600);

    // The host keeps ticking until it has seen the reply: each further handshake is answered,
    // without restarting the loader's 'C'.
    EXPECT_EQ(bench.Send(Handshake(0x0FF0)), kBanner + Reply(0x5A, 7));
    // The 'C' is repeated every 1000 ms from the first one, so nothing may come at 999 ms and
    // exactly one at 1000.
    EXPECT_EQ(bench.Advance(999), QByteArray());
    EXPECT_EQ(bench.Advance(1), QByteArray("C"));
    EXPECT_EQ(bench.Advance(1000), QByteArray("C"));
    EXPECT_EQ(bench.Errors(), 0);
}

// The loader upload ends with an OK reply and moves the board from "loader" to "agent", with the
// received bytes saved under the name from block 0.
TEST(BoardBoot, LoaderDownloadLeadsToTheAgent)
{
    QTemporaryDir ram;
    BoardBench bench;
    // The folder must be set before BootToLoader, since that call starts the engine.
    bench.settings.ramDir = ram.path();
    bench.BootToLoader();
    const QByteArray loader = hostside::Pattern(3000);
    EXPECT_EQ(bench.PushFile("loader.bin", "3000", loader, 1024), Reply(0x5A, 0));
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("agent"));
    EXPECT_EQ(bench.Advance(5000), QByteArray()) << "no 'C' once the transfer ran";
    QFile saved(QDir(ram.path()).filePath(QStringLiteral("loader.bin")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), loader);
    const QList<QJsonObject> files = bench.Events(QStringLiteral("file"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].value(QStringLiteral("target")).toString(), QStringLiteral("loader"));
    EXPECT_EQ(files[0].value(QStringLiteral("received")).toInt(), 3000);
    EXPECT_EQ(bench.Errors(), 0);
}

// Block 0 announces 3000 bytes and one block brings 1024. The board still acknowledges the closing
// block, then refuses with reason 2 and falls back to "boot", so the host has to begin again with
// a handshake.
TEST(BoardBoot, ShortLoaderIsRefusedAndTheRomWaitsAgain)
{
    BoardBench bench;
    bench.BootToLoader();
    bench.Send(hostside::HeaderBlock("loader.bin", "3000"));
    bench.Send(hostside::Block(1, hostside::Pattern(1024), 1024));
    bench.Send(QByteArray("\x04"));
    EXPECT_EQ(bench.Send(hostside::EmptyBlock0()), QByteArray("\x06") + Reply(0xA5, 2));
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("boot"));
    EXPECT_EQ(bench.Errors(), 1);
}

TEST(BoardBoot, FlashHandshakeLeadsStraightToTheAgent)
{
    BoardBench bench;
    bench.Start();
    EXPECT_EQ(bench.Send(Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("agent"));
    // No loader is wanted after this handshake, so the 'C' that would repeat every second must
    // stay away.
    EXPECT_EQ(bench.Advance(3000), QByteArray());
}

TEST(BoardBoot, FramesUnderTheOtherMagicAreAProtocolError)
{
    BoardBench bench;
    bench.settings.magic = 0xF5E6D7C8;
    bench.Start();
    // The handshake is built with the default magic, which this board does not use. It gets no
    // reply at all, but one error is counted.
    EXPECT_EQ(bench.Send(Handshake(0xF00F)), QByteArray());
    EXPECT_EQ(bench.Errors(), 1);
    // The baud rate is spelled out just to reach the magic argument. The reply must come back
    // under the same magic.
    EXPECT_EQ(bench.Send(Handshake(0xF00F, 115200, 0xF5E6D7C8)), kBanner + Reply(0x5A, 0, 0xF5E6D7C8));
}

TEST(BoardBoot, FillersHeartbeatsAndStrayBytesAreHarmless)
{
    BoardBench bench;
    bench.Start();
    // Chip 7/38 fillers, console breaks, then a frame behind a stray 0xEF.
    EXPECT_EQ(bench.Send(Hex("FF FF FF FF FF 03 03 EF")), QByteArray());
    // The stray EF is directly followed by the EF that opens the frame, so the parser has to drop
    // the first and start over at the second instead of losing the frame.
    EXPECT_EQ(bench.Send(Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    const QByteArray heartbeat = Hex("FF FF FF FF 00 00 00 00 FF FF FF FF FF 00 00 00 00 00");
    // The board is in its agent by now, so this covers idle bytes there as well as in the ROM.
    EXPECT_EQ(bench.Send(heartbeat + heartbeat + QByteArray(1, '\0')), QByteArray());
    EXPECT_EQ(bench.Errors(), 0);
    const QList<QJsonObject> strays = bench.Events(QStringLiteral("stray"));
    // The fillers, breaks and heartbeats are not journaled as stray bytes; the single EF is.
    ASSERT_EQ(strays.size(), 1);
    EXPECT_EQ(strays[0].value(QStringLiteral("hex")).toString(), QStringLiteral("EF"));
}

TEST(BoardBoot, ApplicationWaitsForTheAtResetText)
{
    BoardBench bench;
    bench.settings.atResetText = "AT+RST\r\n";
    bench.Start();
    EXPECT_EQ(bench.Send(Handshake(0xF00F)), QByteArray()) << "the application does not speak the ROM protocol";
    // The text is split over two writes and has other bytes in front, so the match must carry over
    // from one call to the next.
    EXPECT_EQ(bench.Send("xxAT+R"), QByteArray());
    // The handshake follows in the same write. What is left behind the reset text must go to the
    // ROM and not be thrown away.
    EXPECT_EQ(bench.Send(QByteArray("ST\r\n") + Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    EXPECT_EQ(bench.Events(QStringLiteral("at-reset")).size(), 1);
}

TEST(BoardBoot, ConsoleBootAnswersTheBreak)
{
    BoardBench bench;
    bench.settings.console = true;
    bench.Start();
    // The prompt is followed by the magic 0xDEADBEEF in little-endian order, and the board is in
    // its agent without any handshake.
    EXPECT_EQ(bench.Send(QByteArray("\x03")), QByteArray("\r\n# ") + Hex("EF BE AD DE"));
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("agent"));
    EXPECT_EQ(bench.Send(QByteArray("\x03")), QByteArray("\r\n# ") + Hex("EF BE AD DE"));  // every break
}

TEST(BoardBoot, EchoRepeatsWhatTheHostSent)
{
    BoardBench bench;
    bench.settings.echo = true;
    bench.Start();
    const QByteArray hs = Handshake(0xF00F);
    // The echo comes first, so a host has to skip its own frame before it finds the banner.
    EXPECT_EQ(bench.Send(hs), hs + kBanner + Reply(0x5A, 0));
}

TEST(BoardBoot, StrictBaudComparesTheHostLineWithTheAdoptedSettings)
{
    BoardBench bench;
    bench.settings.strictBaud = true;
    bench.Start();
    // Gives the link a host side with default settings. The board adopts 921600 from the
    // handshake, so the next command arrives at the wrong rate until the host's baud is changed
    // too.
    bench.link.host = boardsim::LineSettings{};
    bench.Send(Handshake(0xF00F, 921600));
    bench.Send(hostside::EfuseCommand(0, 8));
    EXPECT_EQ(bench.Errors(), 1) << "host still at 115200";
    bench.link.host->baud = 921600;
    bench.Send(hostside::EfuseCommand(0, 8));
    // The count stays at 1, so the second command, sent at the matching rate, added nothing.
    EXPECT_EQ(bench.Errors(), 1);
}

TEST(BoardBoot, HandshakeFindsTheBoardInAnyPhase)
{
    // A host that reopened the port, or a station confirming its board, may meet the agent.
    BoardBench bench;
    bench.BootToAgent();
    EXPECT_EQ(bench.Send(Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    // A flash handshake leaves the agent running, while the ROM handshake below takes the board
    // back to waiting for a loader and asks with 'C' at once.
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("agent"));
    EXPECT_EQ(bench.Send(Handshake(0x0FF0)), kBanner + Reply(0x5A, 0) + "C");
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("loader"));
    EXPECT_EQ(bench.Errors(), 0);
}
