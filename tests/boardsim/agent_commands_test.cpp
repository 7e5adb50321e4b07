// The flash agent's commands, answer by answer.
#include "board_bench.h"
#include "host_side.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using hostside::Frame;
using hostside::Hex;
using hostside::Le16;
using hostside::Le32;
using hostside::Reply;

namespace {
// The good reply, 12 bytes long. Tests add "C" to it where the board must also ask for a transfer,
// so a bare kOk also proves that no 'C' came with the reply.
const QByteArray kOk = Reply(0x5A, 0);
}

// Runs the whole burn path for four block sizes: the command is answered with OK and 'C', the
// upload ends in a second OK, and the flash and the journal are then compared with what was sent.
TEST(BoardAgent, BurnsAnImageAtEveryPackageSize)
{
    for (int blockSize : {1024, 2048, 4096, 8192}) {
        BoardBench bench;
        bench.BootToAgent();
        // 10000 is a multiple of none of the four sizes, so the last block is partly filled in
        // each run. At 1024, nine blocks carry 9216 bytes and the tenth the remaining 784.
        const QByteArray image = hostside::Pattern(10000, blockSize);
        // The arguments are address, image size and erase size. 0x3000 is 12288 bytes, enough to
        // cover the 10000 of the image.
        EXPECT_EQ(bench.Send(hostside::BurnCommand(0x3000, 10000, 0x3000)), kOk + "C") << blockSize;
        EXPECT_EQ(bench.PushFile("app.bin", "10000", image, blockSize), kOk) << blockSize;
        EXPECT_EQ(bench.flash.Read(0x3000, 10000), image) << blockSize;
        // The bytes behind the image must still be erased, so the filling of the last block may
        // not reach the flash.
        EXPECT_EQ(bench.flash.Read(0x3000 + 10000, 100), QByteArray(100, '\xFF'));
        EXPECT_EQ(bench.Errors(), 0) << blockSize;
        const QJsonObject file = bench.Events(QStringLiteral("file")).value(0);
        EXPECT_EQ(file.value(QStringLiteral("target")).toString(), QStringLiteral("flash"));
        EXPECT_EQ(file.value(QStringLiteral("addr")).toString(), QStringLiteral("0x00003000"));
        EXPECT_EQ(file.value(QStringLiteral("blockSizes")).toArray().first().toInt(), blockSize);
    }
}

TEST(BoardAgent, PlainFileHeaderWithoutNameAndHexSize)
{
    BoardBench bench;
    bench.BootToAgent();
    const QByteArray image = hostside::Pattern(0x1388);
    bench.Send(hostside::BurnCommand(0, 0x1388, 0x2000));
    // The size text may be hexadecimal, and 0x1388 is 5000. The empty name must not keep the board
    // from finding the size behind it.
    EXPECT_EQ(bench.PushFile("", "0x1388", image, 1024), kOk);
    EXPECT_EQ(bench.flash.Read(0, 0x1388), image);
    EXPECT_EQ(bench.Errors(), 0);
}

// Programming can turn a 1 into a 0 but not back, so the second image is ANDed into the first:
// 0F&FF=0F, 0F&00=00, F0&3C=30, F0&C3=C0.
TEST(BoardAgent, FlashIsNorProgrammingWithoutEraseOnlyClearsBits)
{
    BoardBench bench;
    bench.BootToAgent();
    bench.Send(hostside::BurnCommand(0, 4, 0x1000));
    bench.PushFile("a", "4", Hex("0F 0F F0 F0"), 1024);
    bench.Send(hostside::BurnCommand(0, 4, 0));  // no erase
    bench.PushFile("b", "4", Hex("FF 00 3C C3"), 1024);
    EXPECT_EQ(bench.flash.Read(0, 4), Hex("0F 00 30 C0"));
}

TEST(BoardAgent, EraseAllAnswersWithoutATransfer)
{
    BoardBench bench;
    bench.BootToAgent();
    // Clears the whole flash first, because erasing a chip that already reads FF would prove
    // nothing.
    bench.flash.Program(0, QByteArray(bench.flash.size(), '\0'));
    // Image size 0 with erase size 0xFFFFFFFF means a chip erase with no image to follow, so the
    // reply must come without a 'C'.
    EXPECT_EQ(bench.Send(hostside::BurnCommand(0, 0, 0xFFFFFFFF)), kOk);
    // A board waiting for a transfer repeats its 'C' every second, so three quiet seconds show
    // that none is pending.
    EXPECT_EQ(bench.Advance(3000), QByteArray());
    EXPECT_EQ(bench.flash.data(), QByteArray(bench.flash.size(), '\xFF'));
    EXPECT_EQ(bench.Errors(), 0);
}

TEST(BoardAgent, EraseModeOneErasesTheChipThenBurns)
{
    BoardBench bench;
    bench.BootToAgent();
    bench.flash.Program(0, QByteArray(bench.flash.size(), '\0'));
    // The same erase size with a nonzero image size erases the chip and still asks for the image.
    EXPECT_EQ(bench.Send(hostside::BurnCommand(0x800, 100, 0xFFFFFFFF)), kOk + "C");
    bench.PushFile("a", "100", hostside::Pattern(100), 1024);
    // Both sides of the image must read FF although they were zero before. An erase limited to the
    // image's own 100 bytes would fail here.
    EXPECT_EQ(bench.flash.Read(0x800 + 100, 1000), QByteArray(1000, '\xFF'));
    EXPECT_EQ(bench.flash.Read(0, 0x800), QByteArray(0x800, '\xFF'));
}

TEST(BoardAgent, CommandFieldsTheHostMustGetRight)
{
    // The errors field is the expected protocol error count. A wrong field is counted but the
    // command is still answered with OK: 0x2000 is a multiple of 0x1000 and passes, while 0x1001
    // adds one error. For kind 2 the second byte must be FD, which is FF minus 02. The image size
    // is 0 in these frames, so no 'C' follows.
    struct Case {
        const char* what;
        QByteArray frame;
        int errors;
    } cases[] = {
        {"erase size rounded", hostside::BurnCommand(0, 0, 0x2000), 0},
        {"erase size unrounded", hostside::BurnCommand(0, 0, 0x1001), 1},
        {"erase size at the no-round limit", hostside::BurnCommand(0, 0, 0xF0FFFFFF), 0},
        {"kind 2, complement FD", hostside::BurnCommand(0, 0, 0, 2), 0},
        {"kind with a wrong complement", Frame(0x2DD2, Le32(0) + Le32(0) + Le32(0) + Hex("02 FF")), 1},
        {"0x8778 kind 0", Frame(0x8778, Le32(0) + Le32(0) + Le32(0) + Hex("00 FF")), 0},
        {"0x8778 kind 3", Frame(0x8778, Le32(0) + Le32(0) + Le32(0) + Hex("03 FC")), 1},
        {"0xB44B maintenance flag", Frame(0xB44B, Le32(0) + Le32(0) + Le32(0x1000) + Le16(0) + Le16(2)), 0},
        {"0xB44B flag 1", Frame(0xB44B, Le32(0) + Le32(0) + Le32(0x1000) + Le16(0) + Le16(1)), 1},
    };
    for (const Case& c : cases) {
        // A fresh board for each case keeps the error counts from adding up.
        BoardBench bench;
        bench.BootToAgent();
        EXPECT_EQ(bench.Send(c.frame), kOk) << c.what;
        EXPECT_EQ(bench.Errors(), c.errors) << c.what;
    }
}

TEST(BoardAgent, RefusesWhatItCannotDo)
{
    // A refusal is a reply with 0xA5 and a reason. A range that does not fit gives 3 without
    // counting as a protocol error: 0x3FF00 + 0x200 is 0x40100, past the 0x40000 bytes of the
    // flash. An unknown command or a wrong length does count.
    struct Case {
        const char* what;
        QByteArray frame;
        QByteArray answer;
        int errors;
    } cases[] = {
        {"beyond the flash", hostside::BurnCommand(0x3FF00, 0x200, 0x1000), Reply(0xA5, 3), 0},
        {"read-back beyond the flash", hostside::ReadBackCommand(0x200, 0x3FF00), Reply(0xA5, 3), 0},
        {"eFuse bits beyond the fuses", hostside::EfuseCommand(250, 16), Reply(0xA5, 3), 0},
        {"unknown command", Frame(0x1234, Le16(0)), Reply(0xA5, 0xFF), 1},
        {"reset of the wrong length", Frame(0x7887, Le32(0)), Reply(0xA5, 4), 1},
    };
    for (const Case& c : cases) {
        BoardBench bench;
        bench.BootToAgent();
        EXPECT_EQ(bench.Send(c.frame), c.answer) << c.what;
        EXPECT_EQ(bench.Advance(2000), QByteArray()) << c.what;
        EXPECT_EQ(bench.Errors(), c.errors) << c.what;
    }
}

// The command announces 3000 bytes but block 0 says 2048. The board counts one error and goes on
// receiving, and the refusal comes after the closing block.
TEST(BoardAgent, TransferThatDisagreesWithItsCommand)
{
    BoardBench bench;
    bench.BootToAgent();
    bench.Send(hostside::BurnCommand(0, 3000, 0x1000));
    bench.Send(hostside::HeaderBlock("a", "2048"));
    EXPECT_EQ(bench.Errors(), 1) << "block 0 size differs from the command";
    // Two blocks of 1024 deliver exactly what block 0 announced, so the refusal is due to the
    // command's size and not to a short transfer.
    bench.Send(hostside::Block(1, hostside::Pattern(1024), 1024));
    bench.Send(hostside::Block(2, hostside::Pattern(1024), 1024));
    bench.Send(QByteArray("\x04"));
    EXPECT_EQ(bench.Send(hostside::EmptyBlock0()), QByteArray("\x06") + Reply(0xA5, 2));
    EXPECT_EQ(bench.flash.Read(0, 16), QByteArray(16, '\xFF')) << "nothing burnt";
}

TEST(BoardAgent, RamImageIsSavedNotBurnt)
{
    QTemporaryDir ram;
    BoardBench bench;
    // Has to be set before BootToAgent, which starts the engine with these settings.
    bench.settings.ramDir = ram.path();
    bench.BootToAgent();
    const QByteArray image = hostside::Pattern(700);
    EXPECT_EQ(bench.Send(Frame(0x3CC3, Le32(700))), kOk + "C");
    // The directory part of the name must be dropped, so the file is expected as "evil" directly
    // in the RAM folder.
    EXPECT_EQ(bench.PushFile("../../etc/evil", "700", image, 1024), kOk);
    QFile saved(QDir(ram.path()).filePath(QStringLiteral("evil")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the host's name stays inside the folder";
    EXPECT_EQ(saved.readAll(), image);
    EXPECT_EQ(bench.flash.data(), QByteArray(bench.flash.size(), '\xFF'));
}

TEST(BoardAgent, HashOfAFlashRange)
{
    BoardBench bench;
    bench.BootToAgent();
    const QByteArray image = hostside::Pattern(5000);
    bench.flash.Program(0x2000, image);
    const QByteArray answer = bench.Send(hostside::HashCommand(5000, 0x2000));
    // 12 bytes of header, 32 of SHA-256, 2 of CRC and 2 more make 48. The CRC covers the 44 bytes
    // before it.
    ASSERT_EQ(answer.size(), 48);
    EXPECT_EQ(answer.left(12), Hex("EF BE AD DE 2E 00 B5 4A 00 00 00 00"));
    EXPECT_EQ(answer.mid(12, 32), QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    EXPECT_EQ(answer.mid(44, 2), Le16(hostside::Crc(answer.left(44))));
    // No image chosen on the host: size 0 and address 0 hash nothing.
    EXPECT_EQ(bench.Send(hostside::HashCommand(0, 0)).mid(12, 32),
              QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256));
}

TEST(BoardAgent, EfuseTextFeedsTheDieIdParser)
{
    BoardBench bench;
    // Bit 8 is the start of the second byte, so 16 bits from there are 22 and 33. Each byte is
    // printed as a line of its own, widened to eight hex digits.
    bench.settings.efuse = Hex("11 22 33 44 55 66 77 88");
    bench.BootToAgent();
    const QByteArray answer = bench.Send(hostside::EfuseCommand(8, 16));
    EXPECT_EQ(answer, QByteArray("Start bit 0x8\r\n0x00000022\r\n0x00000033\r\n") + kOk);
    // The die-id reading: split at "0x", skip two parts, take what follows the sixth character.
    const QStringList parts = QString::fromLatin1(answer.left(answer.indexOf('\xEF'))).split(QStringLiteral("0x"));
    // The text is cut at 0xEF, the first byte of the binary reply that follows it directly. The
    // parts are then "Start bit ", "8", "00000022" and "00000033", and from index 2 on the last
    // two digits are joined to "2233".
    QString dieId;
    for (int i = 2; i < parts.size(); ++i) {
        dieId += parts[i].trimmed().mid(6);
    }
    EXPECT_EQ(dieId, QStringLiteral("2233"));
    // Bits that do not start on a byte boundary.
    EXPECT_EQ(bench.Send(hostside::EfuseCommand(4, 8)), QByteArray("Start bit 0x4\r\n0x00000021\r\n") + kOk);
}

// The reply has to leave before the reboot, or the host would not learn that its reset was taken.
// The phase is therefore still "agent" until the clock moves on.
TEST(BoardAgent, ResetRebootsIntoTheRomAfterItsReply)
{
    BoardBench bench;
    bench.BootToAgent();
    EXPECT_EQ(bench.Send(hostside::ResetCommand()), kOk);
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("agent"));
    bench.Advance(100);
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("boot"));
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), QByteArray("\r\nboot rom\r\n") + kOk);
}

TEST(BoardAgent, DfuSwitchSilencesTheBoard)
{
    BoardBench bench;
    bench.BootToAgent();
    EXPECT_EQ(bench.Send(Frame(0xE11E, Le16(0))), kOk);
    // The board has left the protocol for good here, so even a valid reset goes unanswered.
    EXPECT_EQ(bench.Send(hostside::ResetCommand()), QByteArray());
    EXPECT_EQ(bench.engine().PhaseName(), QStringLiteral("dfu"));
}

TEST(BoardAgent, BaudSwitchIsAdoptedAfterItsReply)
{
    BoardBench bench;
    bench.BootToAgent();
    EXPECT_EQ(bench.Send(Frame(0xA55A, hostside::Settings(2000000, 8, 2, 0, 1))), kOk);
    // The boot handshake carries line settings too, so the last event is the one to look at.
    const QJsonObject s = bench.Events(QStringLiteral("settings")).last();
    EXPECT_EQ(s.value(QStringLiteral("from")).toString(), QStringLiteral("0xA55A"));
    EXPECT_EQ(s.value(QStringLiteral("baud")).toInt(), 2000000);
    EXPECT_EQ(s.value(QStringLiteral("stopBits")).toInt(), 2);
    EXPECT_EQ(s.value(QStringLiteral("flow")).toInt(), 1);
}

TEST(BoardAgent, EraseTimeHoldsTheReplyAndQueuesInput)
{
    BoardBench bench;
    // 0x20000 is two units of 64 KiB, so the erase takes 20 ms: nothing at 19, the reply at 20.
    bench.settings.eraseMsPer64k = 10;
    bench.BootToAgent();
    EXPECT_EQ(bench.Send(hostside::BurnCommand(0, 0, 0x20000)), QByteArray());
    // Input that arrives during an erase is kept and handled afterwards, unlike input during a
    // stall fault, which is dropped.
    EXPECT_EQ(bench.Send(hostside::ResetCommand()), QByteArray());
    EXPECT_EQ(bench.Advance(19), QByteArray());
    EXPECT_EQ(bench.Advance(1), kOk + kOk) << "the erase reply, then the queued reset's";
}

TEST(BoardAgent, ANewCommandAbandonsAPendingTransfer)
{
    BoardBench bench;
    bench.BootToAgent();
    bench.Send(hostside::BurnCommand(0, 100, 0x1000));
    // The eFuse text comes before the reply, so the last 12 bytes are compared.
    EXPECT_EQ(bench.Send(hostside::EfuseCommand(0, 8)).right(12), kOk);
    EXPECT_EQ(bench.Advance(5000), QByteArray()) << "no more 'C' for the abandoned transfer";
    EXPECT_EQ(bench.Events(QStringLiteral("aborted")).size(), 1);
}
