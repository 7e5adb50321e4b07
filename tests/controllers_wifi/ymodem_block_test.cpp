// YMODEM blocks and the image readers, checked against blocks built here from scratch.
#include "engine/ymodem/ymodemblock.h"
#include "engine/ymodem/ymodemimage.h"
#include "wifi_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using wifitest::ReferenceCrc;

namespace {

// Takes finished blocks apart and compares each piece with values worked out separately. A block
// is three leading bytes, the data area and two CRC bytes, and the expected CRC is recomputed over
// the data area alone, padding included. The reader tests then check that image bytes come back
// unchanged from memory or a file, with attention to the end of the image or region.
QByteArray Data(const QByteArray& block, int dataSize)
{
    return block.mid(3, dataSize);
}

uint16_t CrcOf(const QByteArray& block)
{
    const int n = block.size();
    // The casts to uint8_t matter where char is signed: a low byte of 0x80 or more would be
    // sign-extended and overwrite the high byte in the OR.
    return static_cast<uint16_t>(static_cast<uint8_t>(block[n - 2]) << 8 | static_cast<uint8_t>(block[n - 1]));
}

TEST(YmodemHeaderBlock, CarriesNameNulSizeAndZerosWithTheCrcHighByteFirst)
{
    const QByteArray block = Ymodem::BuildHeaderBlock(0, "fw.bin", "5000");
    // 3 leading bytes + 128 data bytes + 2 CRC bytes = 133.
    ASSERT_EQ(block.size(), 133);
    EXPECT_EQ(block.left(3), QByteArray::fromHex("0100ff"));
    // The literal is split because "\05000" would be read as the octal escape \050 followed by
    // "00". The length 11 is 6 + 1 + 4, and is needed because the text contains a NUL.
    EXPECT_EQ(block.mid(3, 11), QByteArray("fw.bin\0" "5000", 11));
    EXPECT_EQ(block.mid(14, 117), QByteArray(117, '\0'));
    EXPECT_EQ(CrcOf(block), ReferenceCrc(Data(block, 128)));
    // The third byte is the complement of the block number: 0x07 gives 0xF8.
    EXPECT_EQ(Ymodem::BuildHeaderBlock(7, "a", "1").left(3), QByteArray::fromHex("0107f8"));
}

TEST(YmodemHeaderBlock, ALongNameIsShortenedAndTheSizeNeverCut)
{
    const QByteArray name(200, 'n');
    const QByteArray size("0x12345678");
    const QByteArray block = Ymodem::BuildHeaderBlock(0, name, size);
    ASSERT_EQ(block.size(), 133);
    const QByteArray data = Data(block, 128);
    const int nul = data.indexOf('\0');
    // The size has 10 characters and two NULs are needed, so the 200-byte name is cut to 128 - 2 -
    // 10 = 116 bytes.
    EXPECT_EQ(nul, 128 - 2 - size.size());
    EXPECT_EQ(data.mid(nul + 1, size.size()), size);
    EXPECT_EQ(data.at(127), '\0');
    EXPECT_EQ(CrcOf(block), ReferenceCrc(data));

    const QByteArray exact = Ymodem::BuildHeaderBlock(0, QByteArray(126 - 3, 'x'), "123");
    EXPECT_EQ(Data(exact, 128).indexOf('\0'), 123);  // name + NUL + size + NUL = 128: nothing cut
    // 127 digits and two NULs need 129 bytes, so even an empty name would not fit and no block is
    // built. 126 digits just fit, with no room for the name.
    EXPECT_TRUE(Ymodem::BuildHeaderBlock(0, "a", QByteArray(127, '9')).isEmpty());
    EXPECT_FALSE(Ymodem::BuildHeaderBlock(0, "a", QByteArray(126, '9')).isEmpty());
}

TEST(YmodemHeaderBlock, NamesAreOneBytePerCharacter)
{
    // U+00E9 fits in one byte and becomes E9. The next character, U+4E2D, does not fit and becomes
    // a zero byte, so the expected length of 7 is given explicitly.
    EXPECT_EQ(Ymodem::NameBytes(QString::fromUtf8("f\xC3\xA9\xE4\xB8\xAD.bin")), QByteArray("f\xE9\0.bin", 7));
}

TEST(YmodemDataBlock, EachSendableSizeHasItsStartCodeAndPadsWithZeros)
{
    struct Case {
        int size;
        char code;
    };
    for (const Case c : {Case{1024, 0x02}, Case{2048, 0x0A}, Case{4096, 0x0B}, Case{8192, 0x0C}}) {
        // The payload is 7 bytes short of the block size, so each size also exercises the padding.
        const QByteArray payload = wifitest::PatternBytes(c.size - 7, c.size);
        const QByteArray block = Ymodem::BuildDataBlock(3, payload.constData(), payload.size(), c.size);
        ASSERT_EQ(block.size(), c.size + 5) << c.size;
        EXPECT_EQ(block.at(0), c.code);
        EXPECT_EQ(block.mid(1, 2), QByteArray::fromHex("03fc"));
        EXPECT_EQ(Data(block, c.size), payload + QByteArray(7, '\0'));
        EXPECT_EQ(CrcOf(block), ReferenceCrc(Data(block, c.size)));
    }
}

TEST(YmodemDataBlock, OtherSizesAreSentAs1024AndAnEmptyBlockHasCrcZero)
{
    EXPECT_FALSE(Ymodem::IsSendableBlockSize(1000));
    EXPECT_FALSE(Ymodem::IsSendableBlockSize(0));
    EXPECT_EQ(Ymodem::SendableBlockSize(20000), 1024);
    // The unsupported size 1000 falls back to 1024, hence 1024 + 5 = 1029 bytes and start code 02.
    // Block number FF has the complement 00.
    const QByteArray block = Ymodem::BuildDataBlock(0xFF, "abc", 3, 1000);
    ASSERT_EQ(block.size(), 1029);
    EXPECT_EQ(block.left(3), QByteArray::fromHex("02ff00"));
    // With no payload the data area is all zeros, and its CRC is zero too.
    const QByteArray empty = Ymodem::BuildDataBlock(2, nullptr, 0, 1024);
    EXPECT_EQ(empty.right(2), QByteArray(2, '\0'));
    EXPECT_EQ(Ymodem::BuildEndBlock(), QByteArray::fromHex("0100ff") + QByteArray(130, '\0'));
}

TEST(MemoryImageReader, AShortReadCopiesTheRestAndLeavesThePosition)
{
    const QByteArray image = wifitest::PatternBytes(1500);
    MemoryImageReader reader;
    reader.Open(reinterpret_cast<const uint8_t*>(image.constData()), 1500);
    uint8_t buffer[1024];
    EXPECT_EQ(reader.Read(buffer, 1024), 1024);
    EXPECT_EQ(reader.Position(), 1024);
    // 1500 - 1024 = 476 bytes remain. Only the full read moved the position, so a caller that
    // loops on Read alone would get this tail again.
    EXPECT_EQ(reader.Read(buffer, 1024), 476);
    EXPECT_EQ(reader.Position(), 1024);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 476), image.mid(1024));
    // Seeking to the very end is allowed and the next read returns 0; one byte further is refused.
    EXPECT_FALSE(reader.Seek(1501));
    EXPECT_TRUE(reader.Seek(1500));
    EXPECT_EQ(reader.Read(buffer, 10), 0);
}

TEST(YmodemImageReader, ReadsOneRegionOfAFileOrOfMemoryInBlocks)
{
    QTemporaryDir dir;
    const QByteArray content = wifitest::PatternBytes(5000);
    const QString path = dir.filePath(QStringLiteral("pkg.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the content to disk before the readers open the file by path.
    file.close();

    YmodemImageReader fromFile;
    YmodemImageReader fromMemory;
    ASSERT_TRUE(fromFile.OpenFile(path, 1000, 2500));
    ASSERT_TRUE(fromMemory.OpenMemory(reinterpret_cast<const uint8_t*>(content.constData()), 5000, 1000, 2500));
    for (YmodemImageReader* reader : {&fromFile, &fromMemory}) {
        QByteArray got;
        char block[1024];
        int n = 0;
        // The 2500-byte region comes as 1024, 1024 and 452 bytes, then 0 ends the loop. A short
        // last block must therefore advance this reader, unlike MemoryImageReader.
        while ((n = reader->ReadBlock(block, 1024)) > 0) {
            got.append(block, n);
        }
        EXPECT_EQ(got, content.mid(1000, 2500));
        EXPECT_TRUE(reader->AtEnd());
    }

    YmodemImageReader clipped;
    // Only 1000 bytes follow offset 4000, so the requested 5000 is clipped. An offset beyond the
    // file, as 5001 is, fails instead.
    ASSERT_TRUE(clipped.OpenFile(path, 4000, 5000));
    EXPECT_EQ(clipped.RegionLength(), 1000);
    EXPECT_FALSE(clipped.OpenFile(path, 5001, 1));
    EXPECT_FALSE(clipped.OpenFile(dir.filePath(QStringLiteral("missing.bin")), 0, -1));
    EXPECT_FALSE(clipped.OpenFile(QString(), 0, -1));
}

}  // namespace
