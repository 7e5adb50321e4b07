/*
 * Feeds the reply, hash reply and Ymodem block scanners with byte strings built here and checks
 * what they report. The builders lay out a frame and store its checksum last, Noise surrounds it
 * with harmless bytes, and AllScanners pairs each scanner with a valid frame, so shared tests can
 * loop over the table through Run. The expected codes are 0 for a frame that ends the data, 2 for
 * a frame with bytes left, 1 for no match, 3 for a length of zero or less and -1 for a null
 * pointer. The magic is global state, which the fixture sets and restores.
 */
#include "foundation/chiptype.h"
#include "foundation/crc.h"
#include "foundation/framescanner.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Stored low byte first, so a frame built here begins with 0xEF, a byte outside the range Noise
// draws from.
constexpr uint32_t kMagic = 0xDEADBEEF;

using ScanFn = std::function<int(const uint8_t*, int, uint8_t*, int*)>;

void PutLe16(QByteArray& b, int at, uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The lowest byte goes first: 0xDEADBEEF becomes EF BE AD DE.
void PutLe32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// The count is cast to unsigned, so a negative one would turn into a huge length. Builders that
// pass n - 2 therefore check that n is at least 2 first.
uint16_t Crc(const QByteArray& b, int from, int count)
{
    return Crc16Xmodem(reinterpret_cast<const uint8_t*>(b.constData()) + from, static_cast<unsigned>(count));
}

// The length field n covers the two checksum bytes too, so the CRC runs over n - 2 bytes. It is
// stored at offset 10 whatever n is: with n = 8 it covers bytes 0 to 5 but still sits at 10 and
// 11.
QByteArray ReplyFrame(uint16_t n = 12)
{
    QByteArray f(kReplyFrameSize, '\0');
    PutLe32(f, 0, kMagic);
    PutLe16(f, 4, n);
    f[6] = static_cast<char>(0xE1);
    f[7] = 0x1E;
    f[8] = 0x5A;
    f[9] = static_cast<char>(0xA5);
    // Lengths the scanner must refuse keep a checksum of zero.
    if (n >= 2 && n <= kReplyFrameSize) {
        PutLe16(f, 10, Crc(f, 0, n - 2));
    }
    return f;
}

// Like ReplyFrame, but the checksum sits at offset 44 and bytes 12 to 43 hold a 32-byte pattern.
// The two command bytes are parameters and are written before the CRC is taken, so a changed
// command still has a matching checksum.
QByteArray HashReplyFrame(uint16_t n = 46, uint8_t b6 = 0xB5, uint8_t b7 = 0x4A)
{
    QByteArray f(kHashReplyFrameSize, '\0');
    PutLe32(f, 0, kMagic);
    PutLe16(f, 4, n);
    f[6] = static_cast<char>(b6);
    f[7] = static_cast<char>(b7);
    for (int i = 12; i < 44; ++i) {
        f[i] = static_cast<char>(i * 7);
    }
    if (n >= 2 && n <= 46) {
        PutLe16(f, 44, Crc(f, 0, n - 2));
    }
    return f;
}

// Layout is start byte, sequence, complement, data, then two checksum bytes. The CRC covers the
// data alone, frameSize - 5 bytes, and is stored high byte first, unlike in the reply frames.
// Sequence and complement are not checked here, so tests can pass a pair that does not match.
QByteArray YmodemBlock(uint8_t start, int frameSize, const QByteArray& data = QByteArray(),
                       uint8_t seq = 1, uint8_t complement = 0xFE)
{
    QByteArray f(frameSize, '\0');
    f[0] = static_cast<char>(start);
    f[1] = static_cast<char>(seq);
    f[2] = static_cast<char>(complement);
    for (int i = 3; i < frameSize - 2; ++i) {
        // Data shorter than the block is filled up with a pattern, not with zeros. In a 128-byte
        // block the pattern has no zero byte, because i * 13 is a multiple of 256 only when i is,
        // so a header payload must bring its own terminators.
        f[i] = static_cast<char>(i - 3 < data.size() ? data.at(i - 3) : (i * 13) & 0xFF);
    }
    const uint16_t crc = Crc(f, 3, frameSize - 5);
    f[frameSize - 2] = static_cast<char>(crc >> 8);
    f[frameSize - 1] = static_cast<char>(crc & 0xFF);
    return f;
}

QByteArray HeaderBlock(const QByteArray& payload)
{
    return YmodemBlock(0x01, kYmodemBlock128Size, payload, 0, 0xFF);
}

// Bytes that start no frame of any scanner: never the magic's first byte nor a block start byte.
QByteArray Noise(int n, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) {
        // bounded(0x5F) gives 0 to 0x5E, so the bytes run from 0x20 to 0x7E. The fixed seed makes
        // a failure repeatable.
        b[i] = static_cast<char>(0x20 + rng.bounded(0x5F));
    }
    return b;
}

struct Scanner {
    const char* name;
    int frameSize;
    QByteArray frame;  // a valid frame
    int crcAt;         // a byte of the checksum, flipped for the bad-CRC case
    ScanFn scan;
};

// Tests pick entries by index (0 reply, 1 hash reply, 4 block 1K, 5 block 8K), so a new scanner
// belongs at the end. The header scanner has one more output than ScanFn allows; the lambda
// supplies it from a static, which still exists when the lambda runs after this function has
// returned.
std::vector<Scanner> AllScanners()
{
    static unsigned int headerSize = 0;
    return {
        {"reply", kReplyFrameSize, ReplyFrame(), 10, FindReplyFrame},
        {"hash reply", kHashReplyFrameSize, HashReplyFrame(), 44, FindHashReplyFrame},
        {"block 128", kYmodemBlock128Size, YmodemBlock(0x01, kYmodemBlock128Size), 132, FindYmodemBlock128},
        {"header block", kYmodemBlock128Size, HeaderBlock(QByteArray("a.bin\0" "100\0", 10)), 132,
         [](const uint8_t* d, int l, uint8_t* f, int* r) { return FindYmodemHeaderBlock(d, l, f, r, &headerSize); }},
        {"block 1K", kYmodemBlock1KSize, YmodemBlock(0x02, kYmodemBlock1KSize), 1028, FindYmodemBlock1K},
        {"block 8K", kYmodemBlock8KSize, YmodemBlock(0x0C, kYmodemBlock8KSize), 8196, FindYmodemBlock8K},
    };
}

class FrameScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The magic is a global shared with other tests in the same program, so the old value is
        // kept for TearDown. A test may therefore load another magic without restoring it.
        savedMagic_ = g_frameMagic;
        g_frameMagic = kMagic;
    }
    void TearDown() override { g_frameMagic = savedMagic_; }

    struct Outcome {
        int result;
        int remaining;
        QByteArray frame;
    };

    static Outcome Run(const Scanner& s, const QByteArray& data)
    {
        // An exactly sized output, so ASan sees any write past the frame.
        std::vector<uint8_t> frame(static_cast<size_t>(s.frameSize), 0);
        // The input is copied to a buffer of its exact size too, so a read past the end is as
        // visible as a write.
        std::vector<uint8_t> copy(data.begin(), data.end());
        // A value that no case expects, so a scanner that leaves the output unset is noticed.
        int remaining = -12345;
        const int result = s.scan(copy.data(), static_cast<int>(copy.size()), frame.data(), &remaining);
        return {result, remaining, QByteArray(reinterpret_cast<const char*>(frame.data()), s.frameSize)};
    }

private:
    uint32_t savedMagic_ = 0;
};

TEST_F(FrameScannerTest, ResultContractOverAllScanners)
{
    for (const Scanner& s : AllScanners()) {
        SCOPED_TRACE(s.name);
        const QByteArray f = s.frame;
        QByteArray badCrc = f;
        // Flipping one bit of the stored checksum leaves the data intact, so the CRC comparison
        // alone can refuse the frame.
        badCrc[s.crcAt] = static_cast<char>(badCrc.at(s.crcAt) ^ 0x01);
        const int F = s.frameSize;

        struct Case {
            const char* what;
            QByteArray data;
            int result;
            int remaining;
            bool frameCopied;
        };
        // Without a match the remaining count is F - 1: a frame could still begin in that tail and
        // be completed by later data, while earlier bytes can be dropped. With two frames the
        // first is reported and the second stays as F remaining bytes.
        const Case cases[] = {
            {"frame alone", f, 0, 0, true},
            {"5 noise bytes before", Noise(5) + f, 0, 0, true},
            {"3 bytes after", f + Noise(3, 9), 2, 3, true},
            {"noise before and after", Noise(5) + f + Noise(3, 9), 2, 3, true},
            {"two frames", f + f, 2, F, true},
            {"truncated frame", f.left(F - 1), 1, F - 1, false},
            {"noise before a truncated frame", Noise(5) + f.left(F - 1), 1, F - 1, false},
            {"noise shorter than a frame", Noise(F - 1), 1, F - 1, false},
            {"long noise", Noise(3 * F + 17), 1, F - 1, false},
            {"bad CRC alone", badCrc, 1, F - 1, false},
            {"bad CRC then a good frame", badCrc + f + Noise(2, 3), 2, 2, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Outcome o = Run(s, c.data);
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.remaining, c.remaining);
            if (c.frameCopied) {
                EXPECT_EQ(o.frame, f);
            } else {
                EXPECT_EQ(o.frame, QByteArray(F, '\0')) << "nothing may be copied without a match";
            }
        }
    }
}

TEST_F(FrameScannerTest, FrameOffsetFollowsFromRemaining)
{
    for (const Scanner& s : AllScanners()) {
        SCOPED_TRACE(s.name);
        const QByteArray data = Noise(11) + s.frame + Noise(4, 5);
        const Outcome o = Run(s, data);
        ASSERT_EQ(o.result, 2);
        // The scanners do not return an offset; a caller works it out as here. With 11 bytes
        // before and 4 after, the data has 15 + F bytes, and taking off the 4 remaining and the F
        // of the frame gives 11.
        EXPECT_EQ(data.size() - o.remaining - s.frameSize, 11);
    }
}

TEST_F(FrameScannerTest, EmptyNegativeAndNullInput)
{
    for (const Scanner& s : AllScanners()) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> frame(static_cast<size_t>(s.frameSize));
        // A real address, so the length alone decides the result. An empty vector's data() may be
        // null, which would lead to -1 instead of 3.
        const uint8_t byte = 0;
        int remaining = 99;
        EXPECT_EQ(s.scan(&byte, 0, frame.data(), &remaining), 3);
        EXPECT_EQ(remaining, 0);
        EXPECT_EQ(s.scan(&byte, -5, frame.data(), &remaining), 3);
        EXPECT_EQ(remaining, -5);

        // With a null pointer the remaining count must stay as it was, unlike the case of a length
        // of zero or less, where the length itself is written to it.
        remaining = 99;
        const QByteArray f = s.frame;
        const auto* d = reinterpret_cast<const uint8_t*>(f.constData());
        EXPECT_EQ(s.scan(nullptr, f.size(), frame.data(), &remaining), -1);
        EXPECT_EQ(remaining, 99);
        EXPECT_EQ(s.scan(d, f.size(), nullptr, &remaining), -1);
        EXPECT_EQ(remaining, 99);
        EXPECT_EQ(s.scan(d, f.size(), frame.data(), nullptr), -1);
    }
    // The size output exists only in the header scanner, so its null case cannot go through the
    // table.
    std::vector<uint8_t> frame(kYmodemBlock128Size);
    const QByteArray h = HeaderBlock(QByteArray("a\0" "1\0", 4));
    int remaining = 99;
    EXPECT_EQ(FindYmodemHeaderBlock(reinterpret_cast<const uint8_t*>(h.constData()), h.size(), frame.data(),
                                    &remaining, nullptr),
              -1);
    EXPECT_EQ(remaining, 99);
}

TEST_F(FrameScannerTest, ReplyLengthField)
{
    const Scanner reply = AllScanners().at(0);
    // A shorter length passes when its CRC sits at offset 10, and only that many bytes are consumed.
    EXPECT_EQ(Run(reply, ReplyFrame(8)).result, 2);
    // Of the 12 bytes in the buffer 8 are consumed, which leaves 4 and makes the result 2 instead
    // of 0.
    EXPECT_EQ(Run(reply, ReplyFrame(8)).remaining, 4);
    // 0 and 1 are too short to hold the checksum, 13 is one more than the frame size, and 0xFFFF
    // is the largest value the field can hold.
    for (uint16_t n : {0, 1, 13, 0xFFFF}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Run(reply, ReplyFrame(n)).result, 1);
    }
    // Replies match only the loaded magic.
    g_frameMagic = 0xF5E6D7C8;
    EXPECT_EQ(Run(reply, ReplyFrame()).result, 1);
}

TEST_F(FrameScannerTest, HashReplyCommandAndLength)
{
    const Scanner hash = AllScanners().at(1);
    // One correct command byte is enough, in either position; the frame is refused when both are
    // wrong.
    EXPECT_EQ(Run(hash, HashReplyFrame(46, 0xB5, 0x00)).result, 0);
    EXPECT_EQ(Run(hash, HashReplyFrame(46, 0x00, 0x4A)).result, 0);
    EXPECT_EQ(Run(hash, HashReplyFrame(46, 0x00, 0x00)).result, 1);
    for (uint16_t n : {0, 1, 49, 0xFFFF}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Run(hash, HashReplyFrame(n)).result, 1);
    }
}

TEST_F(FrameScannerTest, YmodemSequenceTest)
{
    const Scanner block1k = AllScanners().at(4);
    // Sequence and complement must add up to 255: 5 + 250 does, 5 + 251 does not. The CRC does not
    // cover these two bytes, so it matches in both blocks.
    EXPECT_EQ(Run(block1k, YmodemBlock(0x02, kYmodemBlock1KSize, {}, 5, 250)).result, 0);
    EXPECT_EQ(Run(block1k, YmodemBlock(0x02, kYmodemBlock1KSize, {}, 5, 251)).result, 1);
    // Each scanner takes only its own start byte.
    EXPECT_EQ(Run(block1k, YmodemBlock(0x0C, kYmodemBlock1KSize)).result, 1);
    const Scanner block8k = AllScanners().at(5);
    EXPECT_EQ(Run(block8k, YmodemBlock(0x02, kYmodemBlock8KSize)).result, 1);
}

// The size text follows the zero that ends the file name. The block is found in each case, even
// where the size cannot be read: text that is not a plain number gives 0, and a block with no room
// for size text leaves the output untouched. The literals are split after \0 because digits right
// behind it would be read as part of an octal escape.
TEST_F(FrameScannerTest, HeaderBlockFileSize)
{
    struct Case {
        const char* what;
        QByteArray payload;
        unsigned int expected;
    };
    QByteArray unterminated(128, '\0');
    // The name takes bytes 0 to 121, its zero byte 122 and the digits 123 to 127. The checksum
    // follows directly, so reading must stop at the end of the data and not wait for a zero.
    unterminated.replace(0, 123, QByteArray(122, 'n') + '\0');
    unterminated.replace(123, 5, "12345");  // runs to the last data byte, no zero after it
    QByteArray zeroOnlyAtEnd(128, 'n');
    zeroOnlyAtEnd[127] = '\0';
    const Case cases[] = {
        {"decimal", QByteArray("file.bin\0" "4096\0", 14), 4096},
        {"hexadecimal", QByteArray("file.bin\0" "0x1000\0", 16), 4096},
        {"size with more fields", QByteArray("file.bin\0" "4096 123\0", 18), 0},
        {"no size text", QByteArray("file.bin\0", 9), 0},
        {"size text without terminator", unterminated, 12345},
        {"no zero at all", QByteArray(128, 'n'), 777},
        {"zero only in the last data byte", zeroOnlyAtEnd, 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray block = HeaderBlock(c.payload);
        std::vector<uint8_t> data(block.begin(), block.end());
        std::vector<uint8_t> frame(kYmodemBlock128Size);
        int remaining = 0;
        // Differs from 0, so a size that was not written can be told from one that was read as 0.
        unsigned int size = 777;
        ASSERT_EQ(FindYmodemHeaderBlock(data.data(), static_cast<int>(data.size()), frame.data(), &remaining, &size),
                  0);
        EXPECT_EQ(size, c.expected);
    }
}

TEST_F(FrameScannerTest, FindsBlocksOfRealYmodemSender)
{
    const QString sb = QStandardPaths::findExecutable(QStringLiteral("sb"));
    if (sb.isEmpty()) {
        GTEST_SKIP() << "lrzsz sb is not installed";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    const QByteArray content = Noise(3000, 21);
    {
        // The inner scope closes the file, so its content is written out before sb opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Receiver side: ask for CRC mode, acknowledge block 0, ask again; sb then sends 1K data blocks.
    QProcess proc;
    proc.setWorkingDirectory(dir.path());
    proc.start(sb, {QStringLiteral("-k"), QStringLiteral("--ymodem"), QStringLiteral("image.bin")});
    ASSERT_TRUE(proc.waitForStarted(5000));
    // The literal is split because a C right after \x06 would count as another hex digit. Closing
    // the channel afterwards gives sb an end of input instead of an open pipe to wait on.
    proc.write("C\x06" "C");
    proc.closeWriteChannel();
    ASSERT_TRUE(proc.waitForFinished(5000));
    const QByteArray out = proc.readAllStandardOutput();
    ASSERT_GT(out.size(), kYmodemBlock128Size + kYmodemBlock1KSize);

    const auto* d = reinterpret_cast<const uint8_t*>(out.constData());
    std::vector<uint8_t> header(kYmodemBlock128Size);
    int remaining = 0;
    unsigned int size = 777;
    ASSERT_EQ(FindYmodemHeaderBlock(d, out.size(), header.data(), &remaining, &size), 2);
    // The header block must be the very first thing in the output: the bytes consumed equal one
    // block, so nothing came before it.
    EXPECT_EQ(out.size() - remaining, kYmodemBlock128Size);
    EXPECT_EQ(size, 0u) << "sb adds modification time and mode after the size";

    std::vector<uint8_t> block(kYmodemBlock1KSize);
    // Worked out before the next call, which takes remaining as its input length and then
    // overwrites it.
    const int offset = out.size() - remaining;
    ASSERT_EQ(FindYmodemBlock1K(d + offset, remaining, block.data(), &remaining), 2);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.data()) + 3, 1024), content.left(1024));
}

// Doubling the block size from 2048 raises the code by one, up to 12 (0x0C), the start byte of the
// 8K blocks above. Other sizes, negative ones included, fall back to 2, the start byte of 1K
// blocks.
TEST(BlockSizeCode, MapsBlockSizesToStartBytes)
{
    EXPECT_EQ(BlockSizeCode(2048), 10);
    EXPECT_EQ(BlockSizeCode(4096), 11);
    EXPECT_EQ(BlockSizeCode(8192), 12);
    for (int other : {1024, 512, 0, -1, 20480}) {
        EXPECT_EQ(BlockSizeCode(other), 2) << other;
    }
}

}  // namespace
