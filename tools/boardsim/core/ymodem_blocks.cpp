/*
 * Builds, checks and reads single YMODEM blocks; it keeps no state between calls. The two size
 * tables mirror each other, and the five bytes around the data (three in front, two CRC bytes
 * behind) set the offsets used in building and checking alike.
 */
#include "core/ymodem_blocks.h"

#include "core/frames.h"

namespace boardsim {

int BlockDataSize(uint8_t startByte)
{
    switch (startByte) {
    case 0x01: return 128;
    case 0x02: return 1024;
    case 0x0A: return 2048;
    case 0x0B: return 4096;
    case 0x0C: return 8192;
    default: return 0;
    }
}

uint8_t BlockStartByte(int dataSize)
{
    switch (dataSize) {
    case 128: return 0x01;
    case 1024: return 0x02;
    case 2048: return 0x0A;
    case 4096: return 0x0B;
    case 8192: return 0x0C;
    default: return 0;
    }
}

QByteArray BuildBlock(uint8_t sequence, const QByteArray& data, int dataSize, char pad)
{
    QByteArray block;
    block.reserve(dataSize + 5);
    block.append(static_cast<char>(BlockStartByte(dataSize)));
    block.append(static_cast<char>(sequence));
    // Sequence 1 goes out with FE, so the two bytes add up to FF.
    block.append(static_cast<char>(~sequence));
    block.append(data.left(dataSize));
    // Data longer than the block was cut above; the qMin then makes the padding zero and not
    // negative.
    block.append(QByteArray(dataSize - qMin(dataSize, static_cast<int>(data.size())), pad));
    const uint16_t crc = Crc16(block.mid(3), dataSize);
    block.append(static_cast<char>(crc >> 8));
    block.append(static_cast<char>(crc & 0xFF));
    return block;
}

QByteArray BuildHeaderBlock(const QByteArray& name, const QByteArray& sizeText)
{
    // The 2 stands for the NUL after the name and at least one behind the size text: with "1024"
    // as size text, 128 - 2 - 4 leaves 122 bytes for the name.
    const int room = 128 - 2 - sizeText.size();
    QByteArray data = name.left(qMax(0, room));
    data.append('\0');
    data.append(sizeText);
    return BuildBlock(0, data, 128, '\0');
}

QByteArray EmptyHeaderBlock()
{
    return BuildBlock(0, QByteArray(), 128, '\0');
}

BlockCheck CheckBlock(const QByteArray& block)
{
    // The caller must pass a complete block, since the bytes are indexed without a length check.
    const auto seq = static_cast<uint8_t>(block[1]);
    const auto complement = static_cast<uint8_t>(block[2]);
    if (static_cast<uint8_t>(seq + complement) != 0xFF) {
        return BlockCheck::BadComplement;
    }
    const int dataSize = block.size() - 5;
    const uint16_t crc = Crc16(block.mid(3, dataSize), dataSize);
    const uint16_t stored = static_cast<uint16_t>((static_cast<uint8_t>(block[block.size() - 2]) << 8) |
                                                  static_cast<uint8_t>(block[block.size() - 1]));
    return crc == stored ? BlockCheck::Good : BlockCheck::BadCrc;
}

std::optional<uint64_t> ParseNumberText(const QByteArray& text)
{
    bool ok = false;
    uint64_t value = 0;
    if (text.startsWith("0x")) {
        const QByteArray digits = text.mid(2);
        // Sixteen hex digits are the most that fit into 64 bits.
        if (!digits.isEmpty() && digits.size() <= 16) {
            value = digits.toULongLong(&ok, 16);
        }
    } else if (!text.isEmpty() && !text.startsWith('+') && !text.startsWith('-')) {
        value = text.toULongLong(&ok, 10);
    }
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

HeaderInfo ParseHeaderData(const QByteArray& data)
{
    HeaderInfo info;
    const int nameEnd = data.indexOf('\0');
    // Without a NUL everything is name; the size stays unset and the block does not count as
    // empty.
    if (nameEnd < 0) {
        info.name = data;
        return info;
    }
    info.name = data.left(nameEnd);
    int end = nameEnd + 1;
    // For "a.bin", NUL, "1024 7" the size text starts at index 6 and the scan stops at the blank
    // at index 10, giving "1024".
    while (end < data.size() && data[end] != '\0' && data[end] != ' ') {
        ++end;
    }
    info.sizeText = data.mid(nameEnd + 1, end - nameEnd - 1);
    info.size = ParseNumberText(info.sizeText);
    info.empty = info.name.isEmpty() && info.sizeText.isEmpty();
    return info;
}

}  // namespace boardsim
