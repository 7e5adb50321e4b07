// The board's frame and block encodings against known vectors and an independent encoder.
#include "core/frames.h"
#include "core/ymodem_blocks.h"
#include "host_side.h"
#include "foundation/crc.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace boardsim;
using hostside::Hex;

// The board computes its CRC on its own; it must still agree with the burner's on any input.
TEST(BoardFrames, CrcAgreesWithTheBurnersOwn)
{
    QByteArray data;
    // Since 131 is odd, i * 131 alone would repeat every 256 bytes; i >> 3 shifts each next run by
    // 32, so neighbouring runs differ.
    for (int i = 0; i < 4096; ++i) {
        data.append(static_cast<char>((i * 131 + (i >> 3)) & 0xFF));
    }
    for (int length : {0, 1, 2, 3, 17, 255, 1024, 4096}) {
        EXPECT_EQ(Crc16(data, length),
                  Crc16Xmodem(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<unsigned>(length)))
            << "length " << length;
    }
}

TEST(BoardFrames, KnownVectors)
{
    EXPECT_EQ(Crc16(QByteArray("123456789"), 9), 0x31C3);
    // The length field counts the whole frame: 4 magic, 2 length, 2 command, 8 payload and 2 CRC
    // bytes make 18, sent as 12 00, low byte first. 00 C2 01 00 is 115200 in the same order.
    EXPECT_EQ(BuildFrame(kDeadbeefMagic, cmd::kRomHandshake, hostside::Settings(115200)),
              Hex("EF BE AD DE 12 00 F0 0F 00 C2 01 00 08 01 00 00 E0 64"));
    const QByteArray alternate = BuildFrame(kAlternateMagic, cmd::kRomHandshake, hostside::Settings(115200));
    // Offset 16 is the CRC, after 8 header and 8 payload bytes. It covers the magic too, so the
    // same payload gives another value here.
    EXPECT_EQ(ReadLe16(alternate, 16), 0xD02F);
    EXPECT_EQ(BuildFrame(kDeadbeefMagic, cmd::kReset, Hex("00 00")), Hex("EF BE AD DE 0C 00 87 78 00 00 61 94"));
    EXPECT_EQ(BuildReply(kDeadbeefMagic, 0x5A, 3), Hex("EF BE AD DE 0C 00 E1 1E 5A 03 F6 12"));
    EXPECT_EQ(BuildReply(kAlternateMagic, 0xA5, 7), hostside::Reply(0xA5, 7, kAlternateMagic));
}

TEST(BoardFrames, HashReplyLayout)
{
    const QByteArray sha = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    const QByteArray reply = BuildHashReply(kDeadbeefMagic, sha);
    // The length field says 0x2E, or 46 bytes: 12 ahead of the digest, 32 of digest and 2 of CRC.
    // The two closing zero bytes lie outside both the length and the CRC, which makes 48.
    ASSERT_EQ(reply.size(), 48);
    EXPECT_EQ(reply.left(12), Hex("EF BE AD DE 2E 00 B5 4A 00 00 00 00"));
    EXPECT_EQ(reply.mid(12, 32), sha);
    EXPECT_EQ(reply.mid(44, 2), hostside::Le16(hostside::Crc(reply.left(44))));
    EXPECT_EQ(reply.mid(46), Hex("00 00"));
}

TEST(BoardFrames, ScannerResyncsAndClassifies)
{
    const QByteArray reset = hostside::ResetCommand();
    struct Case {
        const char* what;
        QByteArray buffer;
        FrameScan::Kind kind;
        // 12 for a whole frame, 0 while more input may complete one, and 1 after damage, so that a
        // magic starting at the very next byte can still be found.
        int consumed;
    } cases[] = {
        {"whole frame", reset, FrameScan::Found, 12},
        {"frame and more", reset + QByteArray(1, '\0'), FrameScan::Found, 12},
        {"stray 0xEF in front", QByteArray("\xEF") + reset, FrameScan::NotAFrame, 1},
        {"magic only", reset.left(4), FrameScan::NeedMore, 0},
        {"cut frame", reset.left(11), FrameScan::NeedMore, 0},
        {"bad crc", reset.left(10) + QByteArray(2, '\0'), FrameScan::BadCrc, 1},
        {"length 70", Hex("EF BE AD DE 46 00"), FrameScan::BadLength, 1},
        {"other magic", hostside::Frame(0x7887, Hex("00 00"), kAlternateMagic), FrameScan::ForeignMagic, 12},
        {"noise", Hex("41 42"), FrameScan::NotAFrame, 1},
    };
    for (const Case& c : cases) {
        const FrameScan scan = ScanFrameAt(c.buffer, kDeadbeefMagic);
        EXPECT_EQ(scan.kind, c.kind) << c.what;
        EXPECT_EQ(scan.consumed, c.consumed) << c.what;
    }
    EXPECT_EQ(ScanFrameAt(reset, kDeadbeefMagic).frame.command, cmd::kReset);
}

TEST(BoardFrames, BlocksMatchTheHostEncoding)
{
    // 1000 bytes are cut to fit the 128-byte block and padded in the larger ones, by 24 bytes at
    // 1024, so both paths are compared.
    const QByteArray data = hostside::Pattern(1000);
    for (int size : {128, 1024, 2048, 4096, 8192}) {
        EXPECT_EQ(BuildBlock(7, data, size, '\0'), hostside::Block(7, data, size)) << size;
        EXPECT_EQ(BlockDataSize(BlockStartByte(size)), size);
    }
    EXPECT_EQ(BuildHeaderBlock("fw.bin", "5000"), hostside::HeaderBlock("fw.bin", "5000"));
    EXPECT_EQ(EmptyHeaderBlock(), hostside::EmptyBlock0());
    EXPECT_EQ(CheckBlock(hostside::Block(3, data, 1024)), BlockCheck::Good);
    QByteArray bad = hostside::Block(3, data, 1024);
    // Sequence 3 needs complement 252. The CRC covers the data alone and still matches, so just
    // the complement is wrong.
    bad[2] = 0;
    EXPECT_EQ(CheckBlock(bad), BlockCheck::BadComplement);
    bad = hostside::Block(3, data, 1024);
    // Offset 500 is data byte 497, so sequence and complement stay intact and the CRC has to catch
    // the flipped bit.
    bad[500] = static_cast<char>(bad[500] ^ 1);
    EXPECT_EQ(CheckBlock(bad), BlockCheck::BadCrc);
}

TEST(BoardFrames, HeaderParsing)
{
    struct Case {
        // The lengths are explicit because a NUL would end the string early. The literals are
        // split after \0 because an octal escape takes up to three digits: \05000 would start with
        // \050, an opening parenthesis.
        QByteArray data;
        bool empty;
        QByteArray name;
        std::optional<uint64_t> size;
    } cases[] = {
        {QByteArray("fw.bin\0" "5000", 11), false, "fw.bin", 5000},
        {QByteArray("\0" "0x10000", 8), false, "", 0x10000},            // a plain file: no name
        {QByteArray("a\0" "12345 14 100644 0", 19), false, "a", 12345},  // standard sender's fields
        {QByteArray("a\0" "0X10", 6), false, "a", std::nullopt},
        {QByteArray("a\0" "12ab", 6), false, "a", std::nullopt},
        {QByteArray(128, '\0'), true, "", std::nullopt},
        {QByteArray("\0\0`k", 4), true, "", std::nullopt},               // an end of batch with junk
    };
    for (const auto& c : cases) {
        const HeaderInfo info = ParseHeaderData(c.data);
        EXPECT_EQ(info.empty, c.empty) << c.data.toHex().constData();
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.size, c.size) << c.data.toHex().constData();
    }
}
