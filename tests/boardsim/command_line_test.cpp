/*
 * Checks how the simulator's arguments become program options, and that the frame magic follows
 * from the chip number. The parser is called directly with a made-up program name in front, and
 * its outcome, options and message are compared. One test goes through the chip numbers with the
 * burner's own rule, which reads a global that must be restored afterwards.
 */
#include "core/command_line.h"
#include "foundation/chiptype.h"

#include <gtest/gtest.h>

using namespace boardsim;

namespace {

ParseOutcome Parse(const QStringList& args, ProgramOptions* o, QString* message)
{
    return ParseCommandLine(QStringList{QStringLiteral("boardsim")} + args, o, message);
}

}  // namespace

TEST(BoardCommandLine, MagicFollowsTheChipType)
{
    EXPECT_EQ(MagicForChip(3), 0xDEADBEEF);
    EXPECT_EQ(MagicForChip(4), 0xF5E6D7C8) << "in the Wi-Fi family, but with the other magic";
    EXPECT_EQ(MagicForChip(6), 0xF5E6D7C8);
    EXPECT_EQ(MagicForChip(41), 0xDEADBEEF);
}

// The board keeps its own copy of the rule; the burner's is the oracle for every id.
TEST(BoardCommandLine, MagicRuleAgreesWithTheBurnersOwn)
{
    // The global is shared with the other tests in this process. The loop uses EXPECT, which does
    // not leave the function on a failure, so the restore below is still reached.
    const int saved = g_currentChipTypeId;
    for (int id = -1; id <= 120; ++id) {
        g_currentChipTypeId = id;
        EXPECT_EQ(MagicForChip(id), UsesDeadbeefMagic() ? 0xDEADBEEF : 0xF5E6D7C8) << "chip " << id;
    }
    g_currentChipTypeId = saved;
}

TEST(BoardCommandLine, FullOptionSet)
{
    ProgramOptions o;
    QString message;
    ASSERT_EQ(Parse({"--pty-link", "/tmp/x/COM7", "--chip", "4", "--product", "5", "--flash-size", "4M",
                     "--flash-base", "0x400000", "--rate", "92160", "--fault", "silent@blk3", "--fault",
                     "refuse@cmd:7", "--rb-block", "8192", "--start", "loader", "--standard-ymodem", "--once",
                     "--efuse", "11 22 33"},
                    &o, &message),
              ParseOutcome::Run)
        << qPrintable(message);
    EXPECT_EQ(o.ptyLink, QStringLiteral("/tmp/x/COM7"));
    // -1 stands for no TCP port, since 0 is a value that can be given.
    EXPECT_EQ(o.tcpPort, -1);
    // Not given as an option: it follows from --chip 4.
    EXPECT_EQ(o.board.magic, 0xF5E6D7C8);
    EXPECT_EQ(o.board.product, 5);
    EXPECT_EQ(o.flashSize, 4 * 1024 * 1024);
    EXPECT_EQ(o.flashBase, 0x400000u);
    EXPECT_EQ(o.rate, 92160);
    // A repeated --fault adds to the list in the order given, so index 1 is the refusal with its
    // argument 7.
    ASSERT_EQ(o.board.faults.size(), 2);
    EXPECT_EQ(o.board.faults[1].arg, QByteArray("7"));
    EXPECT_EQ(o.board.readBackBlockSize, 8192);
    EXPECT_EQ(o.board.start, StartPhase::Loader);
    EXPECT_TRUE(o.board.standardYmodem);
    EXPECT_TRUE(o.once);
    EXPECT_EQ(o.board.efuse, QByteArray("\x11\x22\x33"));
}

TEST(BoardCommandLine, RejectsWhatItCannotRun)
{
    // The first rows give no line at all, two lines at once, and a port above 65535. The later
    // ones name a TCP line first, so that the option behind it is what gets tested.
    const QList<QStringList> bad = {
        {},
        {"--pty-link", "a", "--tcp", "1"},
        {"--tcp", "70000"},
        {"--tcp", "0", "--fault", "explode@hs"},
        {"--tcp", "0", "--rb-block", "2048"},
        {"--tcp", "0", "--start", "sleep"},
        {"--tcp", "0", "--efuse", "xyz"},
        {"--tcp", "0", "--flash-size", "12"},
        {"--tcp", "0", "extra"},
    };
    for (const QStringList& args : bad) {
        ProgramOptions o;
        QString message;
        EXPECT_EQ(Parse(args, &o, &message), ParseOutcome::Error) << qPrintable(args.join(' '));
        EXPECT_FALSE(message.isEmpty());
    }
}
