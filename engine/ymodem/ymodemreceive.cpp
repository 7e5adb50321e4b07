/*
 * Finds and interprets the blocks a sending device puts into a receive buffer. The finders run the
 * frame scanners and turn their results into offsets within the caller's buffer; the header,
 * end-of-batch and sequence functions then judge a block so found. Nothing is stored between
 * calls, so the caller keeps the buffer, the expected number and the decision to acknowledge.
 */
#include "engine/ymodem/ymodemreceive.h"

#include "foundation/framescanner.h"

#include <cstring>

namespace YmodemReceive {

namespace {

constexpr int kHeadSize = 3;  // start byte, number, complement
constexpr int kHeaderDataSize = 128;

using Scanner = int (*)(const uint8_t*, int, uint8_t*, int*);

// The scanner reports how many bytes remain behind the frame, from which the start follows: 200
// bytes in the buffer, 50 remaining and a frame of 133 give offset 17. On false, offset is left
// alone.
bool FindWith(Scanner scan, int frameSize, const uint8_t* buffer, int length, int& offset)
{
    if (length < frameSize) {
        return false;
    }
    QByteArray frame(frameSize, '\0');
    int remaining = 0;
    const int found = scan(buffer, length, reinterpret_cast<uint8_t*>(frame.data()), &remaining);
    if (found != 0 && found != 2) {
        return false;
    }
    offset = length - remaining - frameSize;
    return true;
}

// An empty text, a negative number or trailing garbage gives -1. The prefix test is
// case-sensitive, so "0X10" is read as decimal and fails.
qint64 ParseSize(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.startsWith("0x") ? text.mid(2).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
    return ok && value >= 0 ? value : -1;
}

}  // namespace

Header ParseHeader(const uint8_t* block)
{
    Header header;
    const char* data = reinterpret_cast<const char*>(block + kHeadSize);
    const char* nameEnd = static_cast<const char*>(std::memchr(data, 0, kHeaderDataSize));
    // Without a NUL the name fills all 128 bytes and there is no room for a size, which stays -1.
    if (nameEnd == nullptr) {
        header.name = QByteArray(data, kHeaderDataSize);
        return header;
    }
    header.name = QByteArray(data, static_cast<int>(nameEnd - data));
    const char* sizeBegin = nameEnd + 1;
    const char* dataEnd = data + kHeaderDataSize;
    const char* sizeEnd = sizeBegin;
    // The bound comes first, so a name whose NUL is the last data byte yields an empty size text
    // and no read beyond the data.
    while (sizeEnd < dataEnd && *sizeEnd != 0 && *sizeEnd != ' ') {
        ++sizeEnd;
    }
    header.size = ParseSize(QByteArray(sizeBegin, static_cast<int>(sizeEnd - sizeBegin)));
    return header;
}

// Meant for a block already known to be a block 0: data block numbers wrap, so a data block
// numbered 0 that begins with a zero byte would match too.
bool IsEndOfBatch(const uint8_t* block)
{
    return block[1] == 0 && block[kHeadSize] == 0;
}

bool FindDataBlock(const uint8_t* buffer, int length, DataBlock& block)
{
    struct Kind {
        Scanner scan;
        int frameSize;
        int dataSize;
    };
    static const Kind kinds[] = {{FindYmodemBlock8K, kYmodemBlock8KSize, 8192},
                                 {FindYmodemBlock1K, kYmodemBlock1KSize, 1024},
                                 {FindYmodemBlock128, kYmodemBlock128Size, 128}};
    // Size decides, not position: a larger block is reported even when a smaller one stands before
    // it in the buffer.
    for (const Kind& kind : kinds) {
        int offset = 0;
        if (FindWith(kind.scan, kind.frameSize, buffer, length, offset)) {
            block.offset = offset;
            block.length = kind.frameSize;
            block.dataSize = kind.dataSize;
            block.number = buffer[offset + 1];
            return true;
        }
    }
    return false;
}

bool FindBlockZero(const uint8_t* buffer, int length, int& offset)
{
    int from = 0;
    int at = 0;
    while (FindWith(FindYmodemBlock128, kYmodemBlock128Size, buffer + from, length - from, at)) {
        if (buffer[from + at + 1] == 0) {
            offset = from + at;
            return true;
        }
        from += at + 1;  // a 128-byte block with another number: look behind its start
    }
    return false;
}

Sequence CheckSequence(uint8_t number, uint8_t expected)
{
    if (number == expected) {
        return Sequence::Next;
    }
    // The cast makes the step back wrap: when 0 is expected, 255 is the repeat. Without it the
    // comparison would be with -1 and never match.
    if (number == static_cast<uint8_t>(expected - 1)) {
        return Sequence::Repeat;
    }
    return Sequence::Wrong;
}

}  // namespace YmodemReceive
