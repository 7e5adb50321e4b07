// Command frames and replies byte for byte: the vectors of the board's documentation and frames
// built here from scratch.
#include "controllers/wifi/wififrames.h"
#include "foundation/chiptype.h"
#include "foundation/framescanner.h"
#include "wifi_test_support.h"

#include <gtest/gtest.h>

using wifitest::ReferenceFrame;

namespace {

// On the wire the magic goes out lowest byte first, so the literal vectors below start with EF BE
// AD DE.
constexpr uint32_t kMagic = 0xDEADBEEF;

// Writes the low bytes of value, least significant first, and drops what doesn't fit: Le(0x120, 2)
// gives 20 01. Expected payloads are built with it, so they don't depend on the byte order of the
// machine running the tests.
QByteArray Le(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', QByteArray()));
}

TEST(WifiFrameVectors, HandshakeResetAndReplyAreByteExact)
{
    testsupport::TempAppDir app;
    // The globals read below are expected to follow the chip chosen here, so this comes before the
    // first read of them.
    wifitest::UseChip(app, 3);
    EXPECT_EQ(g_frameMagic, kMagic);
    // The 18 bytes are magic (4), length (2), command (2), baud rate (4), four line setting bytes
    // and a CRC (2). The length counts the whole frame, hence 12 00, and 00 C2 01 00 is 115200.
    const QByteArray startup(reinterpret_cast<const char*>(g_baudSwitchFrames[0]), 18);
    EXPECT_EQ(startup, Hex("EF BE AD DE 12 00 F0 0F 00 C2 01 00 08 01 00 00 E0 64"));
    // Putting back the command the frame already has must leave it unchanged, CRC included.
    EXPECT_EQ(WifiFrames::SettingsFrameWithCommand(g_baudSwitchFrames[0], WifiFrames::kRomHandshake), startup);
    EXPECT_EQ(WifiFrames::ResetFrame(kMagic), Hex("EF BE AD DE 0C 00 87 78 00 00 61 94"));
    // 0x31C3 is the well-known check value of CRC-16/XMODEM. It ties the reference CRC to
    // something outside this project, so the helper and the code under test can't agree on a wrong
    // one.
    EXPECT_EQ(wifitest::ReferenceCrc("123456789"), 0x31C3);

    const QByteArray reply = Hex("EF BE AD DE 0C 00 E1 1E 5A 03 F6 12");
    uint8_t frame[kReplyFrameSize];
    int remaining = -1;
    // Boot text in front of the reply makes the scanner find the magic at offset 6 instead of at
    // the start.
    const QByteArray stream = "boot\r\n" + reply;
    EXPECT_EQ(FindReplyFrame(reinterpret_cast<const uint8_t*>(stream.constData()), stream.size(), frame, &remaining), 0);
    WifiFrames::Reply parsed;
    // The checks of status and code mean nothing if parsing failed, so the test stops here in that
    // case.
    ASSERT_TRUE(WifiFrames::ParseReply(frame, kReplyFrameSize, parsed));
    EXPECT_EQ(parsed.status, 0x5A);
    EXPECT_EQ(parsed.code, 3);
}

TEST(WifiFrameVectors, TheOtherMagicChangesTheHandshakeCrc)
{
    testsupport::TempAppDir app;
    wifitest::UseChip(app, 4);
    EXPECT_EQ(g_frameMagic, 0xF5E6D7C8u);
    // The last two of the 18 bytes are the CRC, expected to be 2F D0 here and E0 64 with the magic
    // of chip 3.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(g_baudSwitchFrames[0]), 18).right(2), Hex("2F D0"));
}

TEST(WifiFrames, EveryFixedCommandHasItsLayout)
{
    struct Case {
        const char* what;
        QByteArray frame;
        QByteArray expected;
    };
    // The expected side comes from the test helper, not from WifiFrames. The two bytes of each
    // command are complements of each other, as in 0x7887, which is sent as 87 78.
    const Case cases[] = {
        {"reset", WifiFrames::ResetFrame(kMagic), ReferenceFrame(kMagic, 0x7887, Le(0, 2))},
        {"dfu", WifiFrames::SwitchDfuFrame(kMagic), ReferenceFrame(kMagic, 0xE11E, Le(0, 2))},
        {"efuse", WifiFrames::ReadEfuseFrame(kMagic, 0x120, 64), ReferenceFrame(kMagic, 0x5AA5, Le(0x120, 2) + Le(64, 2))},
        {"read flash", WifiFrames::ReadFlashFrame(kMagic, 0x1000, 0x8000),
         ReferenceFrame(kMagic, 0x4BB4, Le(0x1000, 4) + Le(0x8000, 4))},
        {"hash", WifiFrames::HashCheckFrame(kMagic, 5000, 0x10000),
         ReferenceFrame(kMagic, 0x4AB5, Le(0, 4) + Le(5000, 4) + Le(0x10000, 4))},
        {"erase all", WifiFrames::EraseAllFrame(kMagic),
         ReferenceFrame(kMagic, 0x2DD2, Le(0, 4) + Le(0, 4) + Le(0xFFFFFFFF, 4) + Hex("00 FF"))},
    };
    // Ten bytes of magic, length, command and CRC plus the payload: reset carries 2 and gives 12,
    // erase all carries 4 + 4 + 4 + 2 and gives 24. The entries follow the order of cases, and a
    // new row needs an entry here and a higher loop bound.
    const int lengths[] = {12, 12, 14, 18, 22, 24};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cases[i].frame, cases[i].expected) << cases[i].what;
        EXPECT_EQ(cases[i].frame.size(), lengths[i]) << cases[i].what;
    }
    // The heartbeat is a bare 18-byte pattern with no magic, length or CRC around it.
    EXPECT_EQ(WifiFrames::HeartbeatBytes(), Hex("FF FF FF FF 00 00 00 00 FF FF FF FF FF 00 00 00 00 00"));
}

TEST(WifiFrames, ImageCommandsFollowTheFileTypeAndEraseMode)
{
    BinFileInfo image;
    image.burnAddr = QStringLiteral("0x10000");
    image.fileSize = QStringLiteral("5000");
    // Deliberately not a multiple of 4096: the frames must carry it rounded up to 0x2000. The
    // fields are text, and both 0x-prefixed hex and plain decimal are read.
    image.burnSize = QStringLiteral("0x1001");
    const QByteArray region = Le(0x10000, 4) + Le(5000, 4);
    struct Case {
        int fileType;
        int eraseMode;
        QByteArray expected;
        int jobType;
    };
    // Mode 2 turns the erase size into 0 and moves type 2 from 0xB44B to the plain 0x2DD2 command.
    // Mode 3 shows for type 2 as a 2 in the last word. Types 14 and 15 differ from type 1 in the
    // closing byte and its complement, and types 3, 4 and 7 send just the file size.
    const Case cases[] = {
        {1, 0, ReferenceFrame(kMagic, 0x2DD2, region + Le(0x2000, 4) + Hex("00 FF")), 0},
        {14, 0, ReferenceFrame(kMagic, 0x2DD2, region + Le(0x2000, 4) + Hex("02 FD")), 0},
        {15, 3, ReferenceFrame(kMagic, 0x2DD2, region + Le(0x2000, 4) + Hex("03 FC")), 0},
        {33, 2, ReferenceFrame(kMagic, 0x2DD2, region + Le(0, 4) + Hex("00 FF")), 9},
        {2, 0, ReferenceFrame(kMagic, 0xB44B, region + Le(0x2000, 4) + Le(0, 2) + Le(0, 2)), 0},
        {2, 3, ReferenceFrame(kMagic, 0xB44B, region + Le(0x2000, 4) + Le(0, 2) + Le(2, 2)), 0},
        {2, 2, ReferenceFrame(kMagic, 0x2DD2, region + Le(0, 4) + Hex("00 FF")), 0},
        {3, 0, ReferenceFrame(kMagic, 0x3CC3, Le(5000, 4)), 0},
        {4, 0, ReferenceFrame(kMagic, 0x3CC3, Le(5000, 4)), 0},
        {7, 0, ReferenceFrame(kMagic, 0x9669, Le(5000, 4)), 0},
        {6, 0, ReferenceFrame(kMagic, 0x8778, region + Le(0x2000, 4) + Hex("00 FF")), 0},
    };
    for (const Case& c : cases) {
        image.fileType = c.fileType;
        // A fresh object for each row keeps the rows independent, since it carries state from one
        // command to the next.
        WifiFrames::WholeErases wholeErases;
        const WifiFrames::ImageCommand command = WifiFrames::BuildImageCommand(kMagic, image, c.eraseMode, wholeErases);
        EXPECT_EQ(command.frame, c.expected) << "type " << c.fileType << " mode " << c.eraseMode;
        EXPECT_EQ(command.jobType, c.jobType) << "type " << c.fileType;
    }
}

TEST(WifiFrames, EraseAllModeErasesEverythingWithTheFirstImageOnly)
{
    BinFileInfo image;
    image.fileSize = QStringLiteral("100");
    image.burnSize = QStringLiteral("100");
    // Shared by the three calls on purpose: it remembers that the whole erase has been spent, so
    // the second and third frames ask for 0.
    WifiFrames::WholeErases wholeErases;
    QList<QByteArray> eraseSizes;
    for (int i = 0; i < 3; ++i) {
        // Offset 16 is the erase size: magic 4, length 2, command 2, address 4 and file size 4
        // come before it.
        eraseSizes << WifiFrames::BuildImageCommand(kMagic, image, 1, wholeErases).frame.mid(16, 4);
    }
    EXPECT_EQ(eraseSizes, (QList<QByteArray>{Le(0xFFFFFFFF, 4), Le(0, 4), Le(0, 4)}));
}

// The board keeps area 2 (file type 14) apart from its main flash: an image for it sent first erases
// that area only, and the first main flash image still erases the main flash whole.
TEST(WifiFrames, EraseAllModeErasesEachAreaWithItsFirstImage)
{
    BinFileInfo image;
    image.fileSize = QStringLiteral("100");
    image.burnSize = QStringLiteral("100");
    WifiFrames::WholeErases wholeErases;
    QList<QByteArray> eraseSizes;
    // Type 13 gets 0 because type 1 has already used the whole erase of the area they share, while
    // type 15 still gets its own. The repeated 14 shows that an image of another area in between
    // doesn't reset the first one.
    for (int type : {14, 1, 14, 13, 15}) {
        image.fileType = type;
        eraseSizes << WifiFrames::BuildImageCommand(kMagic, image, 1, wholeErases).frame.mid(16, 4);
    }
    EXPECT_EQ(eraseSizes,
              (QList<QByteArray>{Le(0xFFFFFFFF, 4), Le(0xFFFFFFFF, 4), Le(0, 4), Le(0, 4), Le(0xFFFFFFFF, 4)}));
}

// What the burn-list check is told the board does with an image comes from the frame the board is sent:
// its erase field, and the file size it writes after it. An image of 0x3000 bytes with a shorter erase
// would be written over bytes the board never erased and is refused; erase mode 1 (the whole chip once,
// before the first image) and mode 2 (nothing) erase nothing for each image and are not judged by it.
TEST(WifiFrames, AnImageLongerThanWhatItsFrameErasesIsRefusedWhereTheBoardErasesEachImage)
{
    struct Case {
        int eraseMode;
        const char* burnSize;
        bool refused;
    };
    // The file is 0x3000 bytes. A burn size of 0x2001 passes because it rounds up to 0x3000, while
    // 0x1000 and 0 fall short. The two huge sizes must stay large and not wrap round to a small
    // erase.
    const Case cases[] = {
        {0, "0x1000", true},      {3, "0x1000", true},      {0, "0", true},       {0, "0x2001", false},
        {0, "0x3000", false},     {0, "0xF1000000", false}, {0, "0xFFFFFFFF", false}, {1, "0x1000", false},
        {2, "0x1000", false},     {2, "0", false},
    };
    for (const Case& c : cases) {
        for (const int fileType : {1, 2, 6, 13}) {
            BinFileInfo image;
            image.fileName = QStringLiteral("fw.bin");
            image.burnAddr = QStringLiteral("0x10000");
            image.fileSize = QStringLiteral("12288");
            image.burnSize = QLatin1String(c.burnSize);
            image.fileType = fileType;
            // In mode 1 the whole chip goes with the first image: the second one is the case.
            WifiFrames::WholeErases wholeErases;
            // The first image erases exactly its own 0x3000 bytes and lies clear of the second, so
            // a refusal can come from the second image alone.
            BinFileInfo first = image;
            first.burnAddr = QStringLiteral("0x40000");
            first.burnSize = QStringLiteral("0x3000");
            const QVector<BinFileInfo> list{first, image};
            QVector<ImageFlashWork> work;
            // Planning has to run in list order with one wholeErases, and work must line up with
            // list index by index.
            for (const BinFileInfo& each : list) {
                work.append(WifiFrames::FlashWorkOf(WifiFrames::PlanImageCommand(each, c.eraseMode, wholeErases)));
            }
            const QString reason = WrittenPastEraseProblem(list, work);
            EXPECT_EQ(!reason.isEmpty(), c.refused)
                << "mode " << c.eraseMode << " burn size " << c.burnSize << " type " << fileType << ": "
                << reason.toStdString();
            if (c.refused) {
                // The last byte written is 0x10000 + 0x3000 - 1 = 0x12fff. Just the start of the
                // message is compared, because the rest depends on the burn size of the case.
                EXPECT_TRUE(reason.startsWith(QStringLiteral("fw.bin (type %1) is 12288 bytes (0x3000), more than the "
                                                             "board erases for it: it writes 0x10000-0x12fff but ")
                                                  .arg(fileType)))
                    << reason.toStdString();
            }
        }
    }
}

TEST(WifiFrames, EraseSizesRoundUpTo4096BelowTheLimit)
{
    // 0xF0FFF001 still rounds up, but 0xF0FFFFFF and 0xFFFFFFFF come back unchanged. Rounding
    // 0xFFFFFFFF in 32 bits would wrap to 0 and turn a whole erase into none.
    const QList<QPair<uint32_t, uint32_t>> cases = {{0x1001, 0x2000}, {0x2000, 0x2000}, {0, 0}, {1, 0x1000},
                                                    {0xF0FFF001u, 0xF1000000u}, {0xF0FFFFFFu, 0xF0FFFFFFu},
                                                    {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(WifiFrames::RoundEraseSize(c.first), c.second) << std::hex << c.first;
    }
}

TEST(WifiFrames, JobTextsAreHexPairsAndTheEndJobIsOneZeroByte)
{
    const QByteArray reset = WifiFrames::ResetFrame(kMagic);
    const QString text = WifiFrames::FrameToJobText(reset);
    EXPECT_EQ(text, QStringLiteral("EF BE AD DE 0C 00 87 78 00 00 61 94"));
    EXPECT_EQ(WifiFrames::JobTextToBytes(text), reset);
    EXPECT_EQ(WifiFrames::JobTextToBytes(QStringLiteral("\n")), QByteArray(1, '\0'));
    // One bad pair empties the whole result; the valid EF before it isn't returned as a partial
    // frame.
    EXPECT_TRUE(WifiFrames::JobTextToBytes(QStringLiteral("EF GG")).isEmpty());
}

TEST(WifiFrames, OnlyTwelveByteE1FramesAreRepliesAndZeroRefusesWhereAsked)
{
    WifiFrames::Reply reply;
    const QByteArray echo = WifiFrames::ResetFrame(kMagic);  // length 12, but 87 78
    EXPECT_FALSE(WifiFrames::ParseReply(reinterpret_cast<const uint8_t*>(echo.constData()), echo.size(), reply));
    // A reply command with no payload is 10 bytes long. Padding it to 12 gets it past a check of
    // the buffer size, so the length written in the frame has to be what rejects it.
    const QByteArray shortFrame = ReferenceFrame(kMagic, 0x1EE1, QByteArray());
    EXPECT_FALSE(WifiFrames::ParseReply(reinterpret_cast<const uint8_t*>(shortFrame.leftJustified(12, '\0').constData()),
                                        12, reply));
    // 0x5A is accepted and 0xA5 refused whatever the flag says; 0x00 counts as refused just when
    // the second argument is true.
    for (const uint8_t status : {0x00, 0x5A, 0xA5}) {
        const QByteArray frame = wifitest::ReferenceReply(kMagic, status, 7);
        ASSERT_TRUE(WifiFrames::ParseReply(reinterpret_cast<const uint8_t*>(frame.constData()), 12, reply));
        EXPECT_EQ(WifiFrames::IsRefused(reply, false), status == 0xA5) << int(status);
        EXPECT_EQ(WifiFrames::IsRefused(reply, true), status != 0x5A) << int(status);
    }
}

TEST(WifiFrames, SettingsFramesCarryTheLineSettingsWithTheirOwnParityCodes)
{
    // The four bytes after the baud rate are data bits, stop bits, parity and flow control. Parity
    // 1 on the wire must read back as 3 and 2 as 2, the values of QSerialPort's OddParity and
    // EvenParity, so the byte can't be copied straight through.
    const QByteArray base = ReferenceFrame(kMagic, 0x0FF0, Le(921600, 4) + Hex("07 02 01 01"));
    WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(reinterpret_cast<const uint8_t*>(base.constData()));
    EXPECT_EQ(line.baudRate, 921600);
    EXPECT_EQ(line.dataBits, 7);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_EQ(line.parity, 3);  // odd
    EXPECT_EQ(line.flowControl, 1);
    const QByteArray even = ReferenceFrame(kMagic, 0x0FF0, Le(9600, 4) + Hex("08 01 02 00"));
    EXPECT_EQ(WifiFrames::SettingsOfFrame(reinterpret_cast<const uint8_t*>(even.constData())).parity, 2);
    // Changing the command also changes the CRC, so the result is compared with a frame built from
    // scratch; the line settings must come through untouched.
    const QByteArray flash = WifiFrames::SettingsFrameWithCommand(reinterpret_cast<const uint8_t*>(base.constData()),
                                                                  WifiFrames::kFlashHandshake);
    EXPECT_EQ(flash, ReferenceFrame(kMagic, 0xF00F, Le(921600, 4) + Hex("07 02 01 01")));
}

}  // namespace
