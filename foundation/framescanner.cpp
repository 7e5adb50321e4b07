/*
 * Finds one device frame or YMODEM block in a receive buffer by testing successive byte offsets
 * until one passes its checks. The public finders hand Scan a frame size and a test function. Scan
 * owns the loop, the null and length checks, the copy and the result code, while the tests judge
 * one candidate and report how many bytes a match consumes. No state is kept between calls, so a
 * caller that gets kNeedMore has to keep the unread tail itself and offer it again with the new
 * bytes.
 */
#include "foundation/framescanner.h"

#include "foundation/chiptype.h"
#include "foundation/crc.h"
#include "foundation/globalhelpers.h"

#include <QString>

#include <cstring>

namespace {

enum ScanResult { kScanNull = -1, kFoundAtEnd = 0, kNeedMore = 1, kFoundWithTail = 2, kNothingToScan = 3 };

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kBlock8KStart = 0x0C;
constexpr int kYmodemHeadSize = 3;   // start byte, sequence, complement
constexpr int kYmodemCrcSize = 2;

uint16_t ReadLe16(const uint8_t* p)
{
    // p[0] and p[1] are promoted to int, so the shift by 8 loses no bits before the cast back.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t ReadLe32(const uint8_t* p)
{
    // The casts come before the shifts: p[3] << 24 as a plain int could run into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

// A candidate test looks at frameSize bytes and gives the bytes a match consumes, or 0 for no match.
using FrameTest = int (*)(const uint8_t* candidate);

// The one search loop: slide over the data one byte at a time. The candidate is tested in place and
// copied only on a match, so a long run of noise costs no copying.
int Scan(const uint8_t* data, int length, uint8_t* frame, int* remaining, int frameSize, FrameTest test)
{
    if (data == nullptr || frame == nullptr || remaining == nullptr) {
        return kScanNull;
    }
    *remaining = length;
    // Tested after *remaining is set, so an empty buffer reports its own length back.
    if (length <= 0) {
        return kNothingToScan;
    }
    // pos and *remaining move in step, so pos + *remaining equals length and the test has
    // frameSize readable bytes. With 20 bytes and a 12-byte frame, offsets 0 to 8 are tried;
    // without a match *remaining ends at 11, the tail in which a frame could still begin.
    for (int pos = 0; *remaining >= frameSize; ++pos, --*remaining) {
        const int consumed = test(data + pos);
        if (consumed > 0) {
            // The copy is frameSize bytes long even when the test consumes fewer. For 20 bytes
            // with a match at offset 3 that consumes 12, *remaining goes from 17 to 5 and the
            // result is kFoundWithTail.
            std::memcpy(frame, data + pos, static_cast<size_t>(frameSize));
            *remaining -= consumed;
            return *remaining > 0 ? kFoundWithTail : kFoundAtEnd;
        }
    }
    return kNeedMore;
}

int ReplyFrameTest(const uint8_t* c)
{
    if (ReadLe32(c) != g_frameMagic) {
        return 0;
    }
    const int n = ReadLe16(c + 4);
    // The lower bound keeps n - 2 from going negative before the cast to unsigned, and the upper
    // bound keeps the CRC inside the 12 bytes Scan vouches for.
    if (n < 2 || n > kReplyFrameSize) {
        return 0;
    }
    return Crc16Xmodem(c, static_cast<unsigned int>(n - 2)) == ReadLe16(c + 10) ? n : 0;
}

int HashReplyFrameTest(const uint8_t* c)
{
    if (ReadLe32(c) != g_frameMagic || (c[6] != 0xB5 && c[7] != 0x4A)) {
        return 0;
    }
    const int n = ReadLe16(c + 4);
    if (n < 2 || n > kHashReplyFrameSize) {
        return 0;
    }
    // Here n sets only how many bytes the CRC covers. The CRC stays at offset 44 and a match
    // consumes all 48 bytes, unlike ReplyFrameTest, which consumes n.
    return Crc16Xmodem(c, static_cast<unsigned int>(n - 2)) == ReadLe16(c + 44) ? kHashReplyFrameSize : 0;
}

template <uint8_t StartByte, int FrameSize>
int YmodemBlockTest(const uint8_t* c)
{
    // Sequence and complement add up to 255, as in 0x01 + 0xFE. This cheap test runs first, so the
    // CRC over up to 8192 bytes is computed for few offsets.
    if (c[0] != StartByte || static_cast<int>(c[1]) + static_cast<int>(c[2]) != 255) {
        return 0;
    }
    constexpr int dataSize = FrameSize - kYmodemHeadSize - kYmodemCrcSize;
    // The block CRC is stored high byte first, so ReadLe16 would swap it.
    const uint16_t expected = static_cast<uint16_t>(c[FrameSize - 2] << 8 | c[FrameSize - 1]);
    return Crc16Xmodem(c + kYmodemHeadSize, dataSize) == expected ? FrameSize : 0;
}

// Block 0 data: file name, zero, size text (ended by a zero or by the end of the data).
void ReadHeaderFileSize(const uint8_t* block, unsigned int* fileSize)
{
    const uint8_t* dataBegin = block + kYmodemHeadSize;
    const uint8_t* dataEnd = block + kYmodemBlock128Size - kYmodemCrcSize;
    const uint8_t* nameEnd = static_cast<const uint8_t*>(std::memchr(dataBegin, 0, dataEnd - dataBegin));
    // Without a zero after the name, or with that zero as the last data byte, there is no room for
    // a size and *fileSize keeps the caller's value.
    if (nameEnd == nullptr || nameEnd + 1 >= dataEnd) {
        return;
    }
    // For the data "a.bin", zero, "4096", zero, the name ends at data offset 5 and the size text
    // is the four characters from offset 6.
    const uint8_t* sizeBegin = nameEnd + 1;
    const uint8_t* sizeEnd = static_cast<const uint8_t*>(std::memchr(sizeBegin, 0, dataEnd - sizeBegin));
    if (sizeEnd == nullptr) {
        sizeEnd = dataEnd;
    }
    const QString sizeText =
        QString::fromLocal8Bit(reinterpret_cast<const char*>(sizeBegin), static_cast<int>(sizeEnd - sizeBegin));
    *fileSize = StrToUInt(sizeText);
}

}  // namespace

int FindReplyFrame(const uint8_t* data, int length, uint8_t* frame, int* remaining)
{
    return Scan(data, length, frame, remaining, kReplyFrameSize, ReplyFrameTest);
}

int FindHashReplyFrame(const uint8_t* data, int length, uint8_t* frame, int* remaining)
{
    return Scan(data, length, frame, remaining, kHashReplyFrameSize, HashReplyFrameTest);
}

int FindYmodemBlock128(const uint8_t* data, int length, uint8_t* frame, int* remaining)
{
    return Scan(data, length, frame, remaining, kYmodemBlock128Size, YmodemBlockTest<kSoh, kYmodemBlock128Size>);
}

int FindYmodemHeaderBlock(const uint8_t* data, int length, uint8_t* frame, int* remaining,
                          unsigned int* fileSize)
{
    if (fileSize == nullptr) {
        return kScanNull;
    }
    const int result = FindYmodemBlock128(data, length, frame, remaining);
    // Only these two results mean that frame was filled; on the others its content is not a block
    // and must not be parsed.
    if (result == kFoundAtEnd || result == kFoundWithTail) {
        ReadHeaderFileSize(frame, fileSize);
    }
    return result;
}

int FindYmodemBlock1K(const uint8_t* data, int length, uint8_t* frame, int* remaining)
{
    return Scan(data, length, frame, remaining, kYmodemBlock1KSize, YmodemBlockTest<kStx, kYmodemBlock1KSize>);
}

int FindYmodemBlock8K(const uint8_t* data, int length, uint8_t* frame, int* remaining)
{
    return Scan(data, length, frame, remaining, kYmodemBlock8KSize,
                YmodemBlockTest<kBlock8KStart, kYmodemBlock8KSize>);
}

int BlockSizeCode(int blockSize)
{
    // Codes 12 and 2 equal kBlock8KStart and kStx, the start bytes the 8K and 1K scanners look
    // for.
    switch (blockSize) {
    case 2048: return 10;
    case 4096: return 11;
    case 8192: return 12;
    default: return 2;
    }
}
