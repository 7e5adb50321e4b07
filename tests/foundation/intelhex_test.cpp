/*
 * Feeds Intel HEX text to the reader and checks the flat image, its length and its start address.
 * Some tests hold the result against objcopy as an independent judge; others build small files
 * from records and state the result directly. Read runs the reader on an in-memory device, with
 * the image filled with 0xFF and the outputs preset, so that whatever was left alone can be
 * recognised. Offsets in the image count from the address of the first data record, the rule
 * behind the expected starts, lengths and range errors.
 */
#include "foundation/intelhex.h"

#include "data-tools/fwpkg_fixtures.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fwfixtures;

namespace {

constexpr int kImageSize = 0x200000;

// Makes a type 4 record, whose two data bytes are the upper half of the addresses after it:
// following Ela(0x0800), offset 0x0010 means 0x08000010. The padding matters because 0x0800 prints
// as "800", three digits that do not make two whole bytes.
QByteArray Ela(int upper)
{
    return HexRecord(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
}

const QByteArray kEof = ":00000001FF\r\n";

struct HexRead {
    bool ok = false;
    QByteArray image;
    qint64 length = -7;
    // -1 is a real result, given when there is no data record, so another value has to mark an
    // unwritten start.
    qint64 start = -7;
    QString error;
};

HexRead Read(const QByteArray& text, int check = 1, int imageSize = kImageSize)
{
    HexRead r;
    r.image = QByteArray(imageSize, '\xFF');
    QBuffer buffer;
    // The data must be set before the open: QBuffer ignores setData on an open device.
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    r.ok = ReadIntelHex(buffer, r.image, r.length, check, r.start, &r.error);
    return r;
}

using IntelHexTest = ScratchFolderTest;

}  // namespace

// objcopy writes the HEX (types 0, 4 and 5, 64 KiB boundaries crossed); the image must come back whole.
TEST_F(IntelHexTest, ObjcopyBinaryToHexRoundTrip)
{
    // 70000 bytes cross one 64 KiB boundary and 307200 cross four; at each the upper address has
    // to change.
    for (int size : {1, 16, 255, 4097, 70000, 300 * 1024}) {
        SCOPED_TRACE(size);
        const QByteArray input = RandomBytes(size, static_cast<quint32>(size));
        WriteBytes(Path("in.bin"), input);
        ASSERT_EQ(RunTool("objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000",
                                      Path("in.bin"), Path("in.hex")})
                      .exitCode,
                  0);
        QFile hex(Path("in.hex"));
        ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
        QByteArray image(kImageSize, '\xFF');
        qint64 length = 0;
        qint64 start = 0;
        ASSERT_TRUE(ReadIntelHex(hex, image, length, 1, start));
        EXPECT_EQ(start, 0x08000000);
        EXPECT_EQ(length, size);
        EXPECT_EQ(image.left(size), input);
        EXPECT_EQ(GetHexDataSize(Path("in.hex")), QString::number(size));
    }
}

// Hand-made sorted files with gaps and segments against objcopy's flat image (gaps filled with 0xFF).
TEST_F(IntelHexTest, GapsAndSegmentsMatchObjcopyBinary)
{
    const QByteArray a = RandomBytes(16, 1);
    const QByteArray b = RandomBytes(16, 2);
    // In the contiguous case the first 16 bytes start at 0x0800FFF0 and end right where the next
    // segment begins, so the length is 32. The gap across segments runs from 0x10000010 to
    // 0x1001002f, 65568 bytes for 32 bytes of data. An address record with no data after it adds
    // no length, and a missing end record is accepted.
    const struct {
        const char* name;
        QByteArray text;
        qint64 start;
    } cases[] = {
        {"gap without segments", HexRecord(0, 0x0000, a) + HexRecord(0, 0x0100, b) + kEof, 0},
        {"contiguous across a segment", Ela(0x0800) + HexRecord(0, 0xFFF0, a) + Ela(0x0801) + HexRecord(0, 0, b) + kEof,
         0x0800FFF0},
        {"gap across segments", Ela(0x1000) + HexRecord(0, 0x0010, a) + Ela(0x1001) + HexRecord(0, 0x0020, b) + kEof,
         0x10000010},
        {"segment and start records", HexRecord(2, 0, QByteArray(2, '\0')) + HexRecord(0, 0x40, a) +
                                          HexRecord(5, 0, QByteArray::fromHex("08000121")) + kEof,
         0x40},
        {"trailing extended address", Ela(0x0800) + HexRecord(0, 0, a) + Ela(0x0801) + kEof, 0x08000000},
        {"no end record", HexRecord(0, 0x20, a) + HexRecord(0, 0x30, b), 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("x.hex"), c.text);
        ASSERT_EQ(RunTool("objcopy", {"-I", "ihex", "-O", "binary", "--gap-fill", "0xff", Path("x.hex"),
                                      Path("x.bin")})
                      .exitCode,
                  0);
        // objcopy's image starts at the lowest address, the reader's at the first data record;
        // these agree because the files are sorted.
        const QByteArray expected = ReadBytes(Path("x.bin"));
        const HexRead r = Read(c.text);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.length, expected.size());
        EXPECT_EQ(r.image.left(expected.size()), expected);
    }
}

TEST_F(IntelHexTest, ExtendedAddressThenSixteenBytes)
{
    const QByteArray data = RandomBytes(16, 3);
    // The address record is spelled out here instead of coming from Ela. Its checksum follows from
    // 02 + 04 + 08 = 0x0E and 0x100 - 0x0E = 0xF2.
    const HexRead r = Read(":020000040800F2\r\n" + HexRecord(0, 0, data) + kEof);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, 0x08000000);
    EXPECT_EQ(r.length, 16);
    EXPECT_EQ(r.image.left(16), data);
    EXPECT_EQ(static_cast<uint8_t>(r.image[16]), 0xFF);
}

// A flipped digit breaks the checksum: objcopy rejects the file and so does the reader when checking.
TEST_F(IntelHexTest, ChecksumMismatchFailsOnlyWhenChecking)
{
    QByteArray text = HexRecord(0, 0, RandomBytes(16, 4)) + kEof;
    // Index 12 is the low digit of the second data byte, as the colon and the count, address and
    // type digits fill 0 to 8. Choosing between 0 and 1 by what is there makes sure the digit
    // changes.
    text[12] = text[12] == '0' ? '1' : '0';
    WriteBytes(Path("bad.hex"), text);
    EXPECT_NE(RunTool("objcopy", {"-I", "ihex", "-O", "binary", Path("bad.hex"), Path("bad.bin")}).exitCode, 0);
    EXPECT_FALSE(Read(text, 1).ok);
    EXPECT_TRUE(Read(text, 0).ok);
}

// Files the reader must refuse; the outputs stay unwritten.
TEST_F(IntelHexTest, MalformedFilesFail)
{
    const QByteArray d = RandomBytes(16, 5);
    // "No colon" loses just the colon, because mid(9) skips ":10000000" and the digits are put
    // back. Cut lines hold fewer digits than their count promises. A type 2 record passes with
    // address 0 but not with 0x1000. The gap case jumps to 0x00400000, beyond an image of 0x200000
    // bytes.
    const struct {
        const char* name;
        QByteArray text;
        int imageSize;
    } cases[] = {
        {"no colon", "10000000" + HexRecord(0, 0, d).mid(9), kImageSize},
        {"empty line before end", HexRecord(0, 0, d) + "\r\n" + kEof, kImageSize},
        {"record type 6", HexRecord(6, 0, d) + kEof, kImageSize},
        {"truncated line", HexRecord(0, 0, d).left(20) + "\n" + kEof, kImageSize},
        {"truncated last line", HexRecord(0, 0, d).left(30), kImageSize},
        {"segment address not zero", HexRecord(2, 0, QByteArray::fromHex("1000")) + HexRecord(0, 0, d) + kEof,
         kImageSize},
        {"data below the first record", HexRecord(0, 0x100, d) + HexRecord(0, 0x0000, d) + kEof, kImageSize},
        {"gap beyond the image", HexRecord(0, 0, d) + Ela(0x0040) + HexRecord(0, 0, d) + kEof, kImageSize},
        {"record past the end of a small image", HexRecord(0, 0, d) + kEof, 8},
        {"short extended address", HexRecord(4, 0, QByteArray(1, '\0')) + kEof, kImageSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HexRead r = Read(c.text, 1, c.imageSize);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(r.length, -7);
        EXPECT_EQ(r.start, -7);
    }
}

// A record with data outside the image is refused at its own line, naming its own bytes and where they
// lie: the records after it add nothing, and a record partly outside says how many of its bytes are.
TEST_F(IntelHexTest, DataOutsideTheImageIsNamedByTheRecordThatHoldsIt)
{
    const QByteArray d = RandomBytes(16, 9);
    const struct {
        const char* name;
        QByteArray text;
        int imageSize;
        QString error;
    } cases[] = {
        {"below the first record, more of it after", HexRecord(0, 0x400, d) + HexRecord(0, 0, d) + HexRecord(0, 0x10, d) + kEof,
         kImageSize,
         "line 2: its 16 data bytes at 0x0-0xf lie outside the image 0x400-0x2003ff (from the first data record's "
         "address, 2097152 bytes at most)"},
        {"partly past the end", Ela(0x0800) + HexRecord(0, 0, d) + HexRecord(0, 0x10, d) + kEof, 0x1D,
         "line 3: 3 of its 16 data bytes at 0x8000010-0x800001f lie outside the image 0x8000000-0x800001c (from "
         "the first data record's address, 29 bytes at most)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HexRead r = Read(c.text, 1, c.imageSize);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.toStdString(), c.error.toStdString());
        EXPECT_EQ(r.length, -7);
    }
}

// The count decides, not the type: a data record without data stops the read before the garbage,
// which has no colon and would be refused.
TEST_F(IntelHexTest, CountZeroEndsTheReadForAnyType)
{
    const QByteArray d = RandomBytes(16, 6);
    const HexRead r = Read(HexRecord(0, 0, d) + ":00000000" "00\r\n" + "garbage that is never read\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.length, 16);
    // An end-of-file record with data does not end the read.
    const HexRead r2 = Read(HexRecord(1, 0, QByteArray(1, '\0')) + HexRecord(0, 0, d) + kEof);
    ASSERT_TRUE(r2.ok);
    EXPECT_EQ(r2.length, 16);
}

// A file without data is still valid, and a start of -1 tells it from one whose data begins at
// address 0.
TEST_F(IntelHexTest, NoDataRecordGivesNoStart)
{
    const HexRead r = Read(Ela(0x0800) + kEof);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, -1);
    EXPECT_EQ(r.length, 0);
}

// The 16 bytes run from 0xFFF8 to 0x10007. Wrapping at 16 bits would put the last 8 at address 0,
// below the start of the image.
TEST_F(IntelHexTest, AddressCountsOnPastSixteenBitsWithinARecord)
{
    const QByteArray d = RandomBytes(16, 7);
    const HexRead r = Read(HexRecord(0, 0xFFF8, d) + kEof);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, 0xFFF8);
    EXPECT_EQ(r.length, 16);
    EXPECT_EQ(r.image.left(16), d);
}

// The second record writes inside the first, at offset 2. The length is the farthest end reached,
// 4, not the 5 data bytes added up.
TEST_F(IntelHexTest, LaterRecordsOverwriteEarlierOnes)
{
    const HexRead r = Read(HexRecord(0, 0, QByteArray(4, 'a')) + HexRecord(0, 2, QByteArray(1, 'b')) + kEof);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.left(4), QByteArray("aaba"));
    EXPECT_EQ(r.length, 4);
}

// If the upper address of the first call lasted, the second would start at 0x08000010.
TEST_F(IntelHexTest, StateDoesNotCarryOverBetweenCalls)
{
    const QByteArray d = RandomBytes(16, 8);
    ASSERT_TRUE(Read(Ela(0x0800) + HexRecord(0, 0x10, d) + kEof).ok);
    const HexRead second = Read(HexRecord(0, 0x10, d) + kEof);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.start, 0x10);
}

// Checking is off because the changed digit would also fail the checksum. G counts as 0 and B
// stays, so AB becomes 0x0B. The report goes to standard output, hence the capture.
TEST_F(IntelHexTest, InvalidDigitCountsAsZeroAndIsReported)
{
    QByteArray text = HexRecord(0, 0, QByteArray::fromHex("AB")) + kEof;
    text[9] = 'G';  // the high digit of the data byte
    testing::internal::CaptureStdout();
    const HexRead r = Read(text, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(static_cast<uint8_t>(r.image[0]), 0x0B);
    EXPECT_NE(out.find("Invalid hex character: G\n"), std::string::npos);
}

// 16 + 16 + 8 = 40: the two data bytes of the address record are not counted.
TEST_F(IntelHexTest, DataSizeCountsDataRecords)
{
    WriteBytes(Path("three.hex"), Ela(0x0800) + HexRecord(0, 0, RandomBytes(16, 9)) +
                                      HexRecord(0, 0x10, RandomBytes(16, 10)) +
                                      HexRecord(0, 0x20, RandomBytes(8, 11)) + kEof);
    EXPECT_EQ(GetHexDataSize(Path("three.hex")), QStringLiteral("40"));
    // A count that is no pair of digits adds nothing (a sign must not make the total shrink).
    WriteBytes(Path("signed.hex"), HexRecord(0, 0, RandomBytes(16, 12)) + ":-8000000AABB\n" + ":1G00000011\n");
    EXPECT_EQ(GetHexDataSize(Path("signed.hex")), QStringLiteral("16"));
    // A file that is not there gives a size of 0, the same answer as a file without data.
    EXPECT_EQ(GetHexDataSize(Path("missing.hex")), QStringLiteral("0"));
}

// A file is taken for Intel HEX by its own name, in any case; a folder named like one holds binaries.
TEST(IntelHexName, TheFileNameDecidesNotItsFolder)
{
    // The extension may stand anywhere in the file name, as in image.HEX.bin, but its dot is
    // required, so fwhex is not taken.
    const struct {
        const char* path;
        bool hex;
    } cases[] = {
        {"fw.hex", true},           {"/a/FW.HEX", true},        {"image.HEX.bin", true},
        {"x.hexes/fw.bin", false},  {"/tmp/d.hex/fw.bin", false}, {"fw.bin", false},
        {"fwhex", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamedAsHexFile(QString::fromLatin1(c.path)), c.hex) << c.path;
    }
}
