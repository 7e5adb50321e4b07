// The plain parts of read-back and device texts: block 0 and data blocks as the device sends them,
// sequence numbers, the die id in an eFuse listing, the version area of chip 7, and the read-back
// target that only replaces a file once the transfer is complete.
#include "controllers/wifi/wifidevicetext.h"
#include "engine/readbacktarget.h"
#include "engine/ymodem/ymodemreceive.h"
#include "wifi_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pointer borrows the array's buffer, so it holds only while that array lives; a temporary
// passed in the same call lasts until the full expression ends.
const uint8_t* Bytes(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}


TEST(YmodemReceive, BlockZeroGivesNameAndSize)
{
    struct Case {
        QByteArray sizeText;
        qint64 size;
    };
    // Only the first field of the size text counts, in decimal or 0x hex: "0x400" gives 4 x 256 =
    // 1024, and the "5000 ..." case drops what follows the blank. Empty or partly numeric text
    // gives -1, which keeps it apart from a real size of 0. 8589934592 is 2^33, so a size cut to
    // 32 bits would fail here.
    for (const Case& c : {Case{"1000", 1000}, Case{"0x400", 1024}, Case{"5000 13706214416 100644", 5000},
                          Case{"", -1}, Case{"12ab", -1}, Case{"8589934592", 8589934592LL}}) {
        const QByteArray block = wifitest::ReferenceWifiHeader("flash-0x0.bin", c.sizeText);
        const YmodemReceive::Header header = YmodemReceive::ParseHeader(Bytes(block));
        EXPECT_EQ(header.name, QByteArray("flash-0x0.bin"));
        EXPECT_EQ(header.size, c.size) << c.sizeText.constData();
        EXPECT_FALSE(YmodemReceive::IsEndOfBatch(Bytes(block)));
    }
    EXPECT_TRUE(YmodemReceive::IsEndOfBatch(Bytes(wifitest::ReferenceEndOfBatch())));
}

TEST(YmodemReceive, DataBlocksOfEverySizeAreFoundBehindNoise)
{
    for (const int size : {128, 1024, 8192}) {
        // The start byte alone tells the receiver the block size, so each size needs its own.
        const char start = size == 128 ? '\x01' : size == 1024 ? '\x02' : '\x0C';
        const QByteArray block = wifitest::ReferenceBlock(start, 7, wifitest::PatternBytes(size, size), size);
        const QByteArray buffer = "noise" + block + "next";
        YmodemReceive::DataBlock found;
        ASSERT_TRUE(YmodemReceive::FindDataBlock(Bytes(buffer), buffer.size(), found)) << size;
        EXPECT_EQ(found.offset, 5);
        // Five bytes surround the data: start byte, number and its complement in front, a two-byte
        // CRC behind. A 128-byte block is thus 133 long, and its offset of 5 is the length of
        // "noise".
        EXPECT_EQ(found.length, size + 5);
        EXPECT_EQ(found.dataSize, size);
        EXPECT_EQ(found.number, 7);
        // Ten bytes less removes "next" and the last six of the block; an incomplete block must
        // not be reported, since the rest may still be on its way.
        EXPECT_FALSE(YmodemReceive::FindDataBlock(Bytes(buffer), buffer.size() - 10, found)) << "cut short";
    }
}

TEST(YmodemReceive, BlockZeroIsNotADataBlockOfAnotherNumber)
{
    const QByteArray dataBlock = wifitest::ReferenceBlock('\x01', 3, QByteArray(128, 'x'), 128);
    const QByteArray end = wifitest::ReferenceEndOfBatch();
    const QByteArray buffer = dataBlock + end;
    int offset = -1;
    ASSERT_TRUE(YmodemReceive::FindBlockZero(Bytes(buffer), buffer.size(), offset));
    // The search has to pass over the whole data block numbered 3 and its 'x' bytes before it
    // reports the block behind it.
    EXPECT_EQ(offset, dataBlock.size());
    EXPECT_FALSE(YmodemReceive::FindBlockZero(Bytes(dataBlock), dataBlock.size(), offset));
}

TEST(YmodemReceive, SequenceNumbersWrapAt256)
{
    using YmodemReceive::Sequence;
    EXPECT_EQ(YmodemReceive::CheckSequence(1, 1), Sequence::Next);
    EXPECT_EQ(YmodemReceive::CheckSequence(0, 0), Sequence::Next);
    // The first argument is the number received, the second the one expected. Numbers are one
    // byte, so the predecessor of 0 is 255 and counts as a repeat.
    EXPECT_EQ(YmodemReceive::CheckSequence(255, 0), Sequence::Repeat);
    EXPECT_EQ(YmodemReceive::CheckSequence(4, 5), Sequence::Repeat);
    EXPECT_EQ(YmodemReceive::CheckSequence(6, 5), Sequence::Wrong);
    // Only the direct predecessor is a repeat; a block four behind is as wrong as one that skips
    // ahead.
    EXPECT_EQ(YmodemReceive::CheckSequence(1, 5), Sequence::Wrong);
}

TEST(DeviceText, TheDieIdTakesTheLastDigitsOfTheWordsAfterTheStartBit)
{
    const QString words = QStringLiteral("Start bit 0x00000001 0x00000012 0x00000034");
    // The word right after "Start bit" is the start bit itself and is left out. Each later word
    // gives its last two digits, 8 bits, so 16 bits take 0x12 and 0x34.
    EXPECT_EQ(WifiDeviceText::ParseDieId(words, 16), QStringLiteral("1234"));
    EXPECT_EQ(WifiDeviceText::ParseDieId(words, 8), QStringLiteral("12"));
    EXPECT_EQ(WifiDeviceText::ParseDieId(words, 64), QStringLiteral("1234"));  // the words run out
    // The board's own listing: the start bit in hex, then one word per byte.
    EXPECT_EQ(WifiDeviceText::ParseDieId(QStringLiteral("Start bit 0x0\r\n0x000000AB\r\n0x000000CD\r\n"), 16),
              QStringLiteral("ABCD"));
    EXPECT_EQ(WifiDeviceText::ParseDieId(QStringLiteral("Start bit 0x0\r\n0x12\r\n0x000000CD\r\n"), 8),
              QStringLiteral("CD"));  // a word of six characters or fewer counts for nothing
}

TEST(DeviceText, TheVersionAreaFollowsItsPointers)
{
    // The array stands for device addresses 0x1000 to 0x107F, so a pointer becomes an index by
    // subtracting 0x1000: 0x1040 leads to area[0x40].
    QByteArray area(0x80, '\0');
    area[4] = 0x40;  // version at 0x1040, low byte first
    area[5] = 0x10;
    area[16] = 0x50;  // date pointer at 4 x 4
    area[17] = 0x10;
    // 0x10F0 - 0x1000 = 0xF0 lies past the 0x80 bytes.
    area[20] = static_cast<char>(0xF0);  // time pointer outside the area
    area[21] = 0x10;
    area.replace(0x40, 4, "V9.1");
    area.replace(0x50, 5, "today");
    WifiDeviceText::VersionLayout layout{QStringLiteral("0x1000"), QStringLiteral("0x80"), QStringLiteral("0x2"),
                                         QStringLiteral("0x4"), true};
    const WifiDeviceText::Version v = WifiDeviceText::DecodeVersion(area, layout);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.version, QStringLiteral("V9.1"));
    EXPECT_EQ(v.date, QStringLiteral("today"));
    // A bad time pointer costs only the time; the version and date still decode and the result
    // stays ok.
    EXPECT_EQ(v.time, QString());

    layout.byteReverse = false;  // every pointer is 0, below the area's start
    EXPECT_FALSE(WifiDeviceText::DecodeVersion(area, layout).ok);
    layout.byteReverse = true;
    // The size in the layout is the limit, not the array's length: 0x40 bytes cover indexes 0 to
    // 0x3F, and the version starts at 0x40.
    layout.readSize = QStringLiteral("0x40");  // the version lies beyond the bytes read
    EXPECT_FALSE(WifiDeviceText::DecodeVersion(area, layout).ok);
}

TEST(ReadBackTarget, TheFileAppearsOnlyOnCommitAndAnOldOneSurvivesADiscard)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    ReadBackTarget target;
    ASSERT_TRUE(target.OpenFile(path));
    ASSERT_TRUE(target.Write("new data", 8));
    // Written bytes stay out of the target's path until Commit(), so a broken transfer can't
    // damage the old file.
    EXPECT_EQ(testsupport::ReadAll(path), QByteArray("old"));
    target.Discard();
    EXPECT_EQ(testsupport::ReadAll(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.bin")});

    // The same object can be opened again after a discard.
    ASSERT_TRUE(target.OpenFile(path));
    ASSERT_TRUE(target.Write("new data", 8));
    ASSERT_TRUE(target.Commit());
    EXPECT_EQ(testsupport::ReadAll(path), QByteArray("new data"));
    EXPECT_EQ(target.Content(), QByteArray("new data"));

    EXPECT_FALSE(target.OpenFile(dir.filePath(QStringLiteral("missing/out.bin"))));
    target.OpenMemory();
    ASSERT_TRUE(target.Write("area", 4));
    ASSERT_TRUE(target.Commit());
    // Opening starts the content afresh: nothing of "new data" from the earlier transfer is left.
    EXPECT_EQ(target.Content(), QByteArray("area"));
}

// A pipe is written where it is, through Write() and through the library's file; a file kept
// read-only is refused and left as it was; the library's file takes a regular target's mode.
TEST(ReadBackTarget, APipeIsWrittenInPlaceAndARegularFileKeepsItsMode)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ReadBackTarget target;
    // With no reader on the pipe the open must fail at once, as a blocking open for writing would
    // hang the test.
    EXPECT_FALSE(target.OpenFile(pipe));
    EXPECT_EQ(target.ErrorString(), QStringLiteral("Cannot write %1: nothing reads from it.").arg(pipe));
    // O_NONBLOCK lets the read end open before there is a writer. It stays open over both
    // transfers, so the pipe keeps their bytes until the single read below.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(target.OpenFile(pipe)) << target.ErrorString().toStdString();
    ASSERT_TRUE(target.Write("streamed", 8));
    ASSERT_TRUE(target.Commit());
    ASSERT_TRUE(target.OpenForLibrary(pipe));
    EXPECT_FALSE(target.LibraryFile().startsWith(dir.path()));  // never beside a device or pipe
    QFile library(target.LibraryFile());
    ASSERT_TRUE(library.open(QIODevice::WriteOnly) && library.write(" copied") == 7);
    library.close();
    ASSERT_TRUE(target.Commit());
    EXPECT_FALSE(QFileInfo::exists(library.fileName()));
    char buffer[32] = {};
    // 8 bytes of "streamed" and 7 of " copied" make 15; the zeroed buffer ends the text for the
    // comparison after it.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 15);
    EXPECT_EQ(QByteArray(buffer), QByteArray("streamed copied"));
    ::close(reader);
    // Still a pipe: a commit that renamed a file over it would have left a regular file here.
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());

    const QString kept = dir.filePath(QStringLiteral("kept.bin"));
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    ASSERT_TRUE(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup));
    // Renaming over a file needs write access to the folder only, so the file's own mode has to be
    // checked to protect it.
    EXPECT_FALSE(target.OpenFile(kept));
    EXPECT_FALSE(target.OpenForLibrary(kept));
    EXPECT_TRUE(target.ErrorString().startsWith(kept + QStringLiteral(" is read-only: ")));
    EXPECT_EQ(testsupport::ReadAll(kept), QByteArray("old"));

    ASSERT_TRUE(QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(target.OpenForLibrary(kept));
    EXPECT_EQ(QFileInfo(target.LibraryFile()).absolutePath(), QFileInfo(kept).absolutePath());
    QFile data(target.LibraryFile());
    ASSERT_TRUE(data.open(QIODevice::WriteOnly) && data.write("new") == 3);
    data.close();
    ASSERT_TRUE(target.Commit());
    EXPECT_EQ(testsupport::ReadAll(kept), QByteArray("new"));
    // Qt reports the owner's rights a second time as the User flags when the current user owns the
    // file, hence both sets.
    EXPECT_EQ(QFileInfo(kept).permissions(), QFile::ReadOwner | QFile::ReadUser | QFile::WriteOwner | QFile::WriteUser |
                                                 QFile::ReadGroup);
    // Hidden is included so that a leftover temporary file with a dot name would show. The pipe is
    // absent because Qt lists pipes only with QDir::System.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("kept.bin")}));
}

}  // namespace
