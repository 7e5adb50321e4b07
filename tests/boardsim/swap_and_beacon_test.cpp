// The board's station frame from power-on until the host speaks (its repeat, faults and magic), and
// board swaps: an unplugged board is off for a host that holds the line, a plugged one is fresh
// (flash erased, its own faults) and powers on at once.
#include "board_bench.h"
#include "host_side.h"

#include "core/command_line.h"

#include <gtest/gtest.h>

using hostside::Hex;
using hostside::Reply;

namespace {

// CRC-16/XMODEM of the first ten bytes checked against python's binascii.crc_hqx(frame[:10], 0).
const QByteArray kStation3 = Hex("EF BE AD DE 0C 00 00 00 03 00 8E 3C");
// The magic goes out low byte first, so 0xF5E6D7C8 starts the frame as C8 D7 E6 F5; the station,
// 7, follows as 07 00.
const QByteArray kStation7Alternate = Hex("C8 D7 E6 F5 0C 00 00 00 07 00 E2 EA");
const QByteArray kBanner("\r\nboot rom\r\n");

// Uses EXPECT, since gtest's ASSERT macros need a function returning void. A spec that does not
// parse therefore fails the test but still returns a fault to the caller.
boardsim::Fault ParseFault(const char* spec)
{
    boardsim::Fault f;
    QString error;
    EXPECT_TRUE(boardsim::Fault::Parse(QString::fromLatin1(spec), &f, &error)) << qPrintable(error);
    return f;
}

TEST(BoardBeacon, SendsTheStationFrameFromPowerOnUntilTheHostSpeaks)
{
    BoardBench bench;
    bench.settings.beaconStation = 3;
    bench.settings.beaconIntervalMs = 100;
    bench.Start();
    // Take() empties what the power-on sent, so the calls after it see only the repeats: nothing
    // at 99 ms, the next frame at exactly 100 ms.
    EXPECT_EQ(bench.Take(), kStation3);
    EXPECT_EQ(bench.Advance(99), QByteArray());
    EXPECT_EQ(bench.Advance(1), kStation3);
    EXPECT_EQ(bench.Advance(100), kStation3);
    // One byte that is no command is enough to end the beacon. It is built by count because a "\0"
    // literal would be read as an empty string and send nothing.
    bench.Send(QByteArray(1, '\0'));
    EXPECT_EQ(bench.Advance(1000), QByteArray());
    EXPECT_EQ(bench.Events(QStringLiteral("beacon-end")).size(), 1);
    // Power-on again (the host reopened the line): the board beacons again.
    bench.engine().HostDisconnected(bench.now());
    bench.engine().HostConnected(bench.now());
    EXPECT_EQ(bench.Take(), kStation3);
}

TEST(BoardBeacon, SendsOnceWithoutARepeatUnderItsMagicAndWithItsFaults)
{
    // Each row gives the exact bytes of the single frame. The badcrc row differs from the plain
    // station 3 frame in its last byte only, 3C inverted to C3; the garbage row puts its text in
    // front of an intact frame.
    const struct {
        const char* fault;
        uint32_t magic;
        int station;
        QByteArray first;
    } table[] = {
        {nullptr, 0xF5E6D7C8, 7, kStation7Alternate},
        {"badcrc@beacon", 0xDEADBEEF, 3, Hex("EF BE AD DE 0C 00 00 00 03 00 8E C3")},
        {"garbage@beacon:zz", 0xDEADBEEF, 3, QByteArray("zz") + kStation3},
    };
    for (const auto& row : table) {
        BoardBench bench;
        bench.settings.magic = row.magic;
        bench.settings.beaconStation = row.station;
        // An interval of 0 means one frame per power-on, which the 5000 ms of silence below
        // confirms.
        bench.settings.beaconIntervalMs = 0;
        if (row.fault != nullptr) {
            bench.settings.faults << ParseFault(row.fault);
        }
        bench.Start();
        // Compared as hex text so that a mismatch prints readable bytes.
        EXPECT_EQ(bench.Take().toHex(' '), row.first.toHex(' ')) << (row.fault ? row.fault : "plain");
        EXPECT_EQ(bench.Advance(5000), QByteArray());
    }
}

TEST(BoardSwap, AnUnpluggedBoardIsSilentAndAPluggedOneIsFreshWithItsOwnFaults)
{
    BoardBench bench;
    bench.settings.faults << ParseFault("refuse@hs");
    bench.Start();
    // A mark in the flash: it tells a fresh board from the old one once a board is plugged in
    // again.
    bench.flash.Program(0x100, QByteArray("burnt"));
    // The fault turns the handshake's answer from Reply(0x5A, 0) into Reply(0xA5, 1); the banner
    // still comes first.
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), kBanner + Reply(0xA5, 1));

    QString error;
    ASSERT_TRUE(bench.engine().Control(bench.now(), QStringLiteral("unplug"), &error));
    EXPECT_FALSE(bench.engine().IsPlugged());
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), QByteArray());
    EXPECT_EQ(bench.Advance(5000), QByteArray());
    // A host that reopens the line finds no board either.
    bench.engine().HostDisconnected(bench.now());
    bench.engine().HostConnected(bench.now());
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), QByteArray());

    ASSERT_TRUE(bench.engine().Control(bench.now(), QStringLiteral("plug"), &error));
    // Erased flash reads as 0xFF, so the mark written above is gone with the old board.
    EXPECT_EQ(bench.flash.Read(0x100, 5), QByteArray(5, '\xFF'));
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), kBanner + Reply(0x5A, 0)) << "the old board's fault went with it";

    // This plugs over a board that is still in place, without an unplug first, and with two spaces
    // before the fault. "#2" makes the fault strike the second handshake: the first is accepted
    // and the next refused.
    ASSERT_TRUE(bench.engine().Control(bench.now(), QStringLiteral("plug  refuse@hs#2"), &error));
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), kBanner + Reply(0xA5, 1));
    // The swap over a plugged board counts as a plug but not as an unplug, hence two against one.
    EXPECT_EQ(bench.Events(QStringLiteral("plug")).size(), 2);
    EXPECT_EQ(bench.Events(QStringLiteral("unplug")).size(), 1);

    // An unknown word, an argument unplug does not take, and a fault at an unknown place. The
    // message is cleared in each round so that one left from the round before cannot satisfy the
    // check.
    for (const char* bad : {"dance", "unplug now", "plug refuse@nowhere"}) {
        error.clear();
        EXPECT_FALSE(bench.engine().Control(bench.now(), QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // The refused "unplug now" must not have unplugged the board on its way to the error.
    EXPECT_TRUE(bench.engine().IsPlugged());
}

TEST(BoardSwap, ABoardPutBackKeepsItsFlashAndABoardTakesNoInputWhileItStarts)
{
    BoardBench bench;
    bench.Start();
    bench.flash.Program(0x100, QByteArray("burnt"));
    QString error;
    ASSERT_TRUE(bench.engine().Control(bench.now(), QStringLiteral("unplug"), &error));
    // "back" returns the same board where "plug" brings a new one; boot=300 gives it a start-up
    // time of 300 ms during which input is dropped.
    ASSERT_TRUE(bench.engine().Control(bench.now(), QStringLiteral("back boot=300"), &error)) << qPrintable(error);
    EXPECT_EQ(bench.flash.Read(0x100, 5), QByteArray("burnt"));
    // Starting: the handshake is lost; once started the board answers.
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), QByteArray());
    // Silence through the whole start-up shows that the early handshake was thrown away, not kept
    // and answered late.
    EXPECT_EQ(bench.Advance(300), QByteArray());
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    // Each power-on of this board takes its start-up time; a fresh board without its own has none.
    bench.engine().HostDisconnected(bench.now());
    bench.engine().HostConnected(bench.now());
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), QByteArray());
    // Replaces the board while it is still starting. The new one answers at once, so neither the
    // 300 ms nor the flash carries over.
    ASSERT_TRUE(bench.engine().Control(bench.now(), QStringLiteral("plug"), &error));
    EXPECT_EQ(bench.flash.Read(0x100, 5), QByteArray(5, '\xFF'));
    EXPECT_EQ(bench.Send(hostside::Handshake(0xF00F)), kBanner + Reply(0x5A, 0));
    // Both commands are logged as "plug" events; the "back" field tells them apart and is left out
    // for a fresh board.
    const QList<QJsonObject> plugs = bench.Events(QStringLiteral("plug"));
    ASSERT_EQ(plugs.size(), 2);
    EXPECT_TRUE(plugs[0].value(QStringLiteral("back")).toBool());
    EXPECT_EQ(plugs[0].value(QStringLiteral("bootMs")).toInt(), 300);
    EXPECT_FALSE(plugs[1].contains(QStringLiteral("back")));
    for (const char* bad : {"back boot=x", "plug boot=-1"}) {
        EXPECT_FALSE(bench.engine().Control(bench.now(), QString::fromLatin1(bad), &error)) << bad;
    }
}

TEST(BoardSwap, APluggedBoardBeaconsAtOnceWhenTheHostHoldsTheLine)
{
    BoardBench bench;
    bench.settings.beaconStation = 3;
    bench.settings.beaconIntervalMs = 0;
    bench.Start();
    // Drops the first power-on's frame. Otherwise the last Take() could pass on that one, with
    // nothing sent by the plugged board.
    bench.Take();
    QString error;
    bench.engine().Control(bench.now(), QStringLiteral("unplug"), &error);
    // No HostDisconnected or HostConnected comes between the two commands: plugging alone must
    // power the board on.
    bench.engine().Control(bench.now(), QStringLiteral("plug"), &error);
    EXPECT_EQ(bench.Take(), kStation3);
}

TEST(BoardCommandLine, BeaconAndControlOptions)
{
    using boardsim::ParseCommandLine;
    using boardsim::ParseOutcome;
    // The arguments every parse here starts from, program name first.
    const QStringList base{QStringLiteral("boardsim"), QStringLiteral("--pty-link"), QStringLiteral("/tmp/COM3")};
    boardsim::ProgramOptions o;
    QString message;
    // The value is the station, then optionally "@" and the interval: "12@0" is station 12, sent
    // once.
    ASSERT_EQ(ParseCommandLine(base + QStringList{QStringLiteral("--beacon"), QStringLiteral("12@0"),
                                                  QStringLiteral("--control")},
                               &o, &message),
              ParseOutcome::Run);
    EXPECT_EQ(o.board.beaconStation, 12);
    EXPECT_EQ(o.board.beaconIntervalMs, 0);
    EXPECT_TRUE(o.control);
    // Parses into the same `o` on purpose. The interval must go from 0 back to its default of 100
    // and control back to false, so nothing may survive from the parse before. 255 is also the
    // highest station accepted.
    ASSERT_EQ(ParseCommandLine(base + QStringList{QStringLiteral("--beacon"), QStringLiteral("255")}, &o, &message),
              ParseOutcome::Run);
    EXPECT_EQ(o.board.beaconIntervalMs, 100);
    EXPECT_FALSE(o.control);
    // One past the highest station, an "@" with no interval after it, a word, and a negative
    // number.
    for (const char* bad : {"256", "3@", "x", "-1"}) {
        EXPECT_EQ(ParseCommandLine(base + QStringList{QStringLiteral("--beacon"), QString::fromLatin1(bad)}, &o,
                                   &message),
                  ParseOutcome::Error)
            << bad;
    }
}

}  // namespace
