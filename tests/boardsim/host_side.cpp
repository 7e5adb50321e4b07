/*
 * Builds the bytes a host sends, and the replies it expects, field by field, so that tests can
 * hold them against the board's own encoders. Integers go through Le16 and Le32, low byte first;
 * the command builders lay out a payload and hand it to Frame, which adds magic, length and CRC.
 * Block makes the YMODEM blocks, whose CRC goes high byte first instead, and HeaderBlock and
 * DataBlocks build on it. The functions keep no state, so equal arguments give equal bytes.
 */
#include "host_side.h"

#include "foundation/crc.h"

#include <QList>

namespace hostside {

uint16_t Crc(const QByteArray& bytes)
{
    return Crc16XmodemBitwise(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

QByteArray Le16(uint16_t v)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v);
    b[1] = static_cast<char>(v >> 8);
    return b;
}

QByteArray Le32(uint32_t v)
{
    return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray Frame(uint16_t command, const QByteArray& payload, uint32_t magic)
{
    // The 10 counts magic, length, command and the CRC still to come: a 2-byte payload gives 12.
    QByteArray f = Le32(magic) + Le16(static_cast<uint16_t>(payload.size() + 10)) + Le16(command) + payload;
    return f + Le16(Crc(f));
}

QByteArray Reply(uint8_t status, uint8_t code, uint32_t magic)
{
    QByteArray f = Le32(magic) + Hex("0C 00 E1 1E");
    f.append(static_cast<char>(status));
    f.append(static_cast<char>(code));
    return f + Le16(Crc(f));
}

QByteArray Settings(uint32_t baud, uint8_t data, uint8_t stop, uint8_t parity, uint8_t flow)
{
    QByteArray p = Le32(baud);
    p.append(static_cast<char>(data));
    p.append(static_cast<char>(stop));
    p.append(static_cast<char>(parity));
    p.append(static_cast<char>(flow));
    return p;
}

QByteArray Handshake(uint16_t command, uint32_t baud, uint32_t magic)
{
    return Frame(command, Settings(baud), magic);
}

QByteArray BurnCommand(uint32_t address, uint32_t size, uint32_t eraseSize, uint8_t kind)
{
    QByteArray p = Le32(address) + Le32(size) + Le32(eraseSize);
    p.append(static_cast<char>(kind));
    p.append(static_cast<char>(~kind));
    return Frame(0x2DD2, p);
}

QByteArray ReadBackCommand(uint32_t size, uint32_t address)
{
    return Frame(0x4BB4, Le32(size) + Le32(address));
}

QByteArray HashCommand(uint32_t size, uint32_t address)
{
    return Frame(0x4AB5, Le32(0) + Le32(size) + Le32(address));
}

QByteArray EfuseCommand(uint16_t startBit, uint16_t width)
{
    return Frame(0x5AA5, Le16(startBit) + Le16(width));
}

QByteArray ResetCommand()
{
    return Frame(0x7887, Le16(0));
}

QByteArray Block(uint8_t seq, const QByteArray& data, int size, char pad)
{
    const char start = size == 128 ? 0x01 : size == 1024 ? 0x02 : size == 2048 ? 0x0A : size == 4096 ? 0x0B : 0x0C;
    QByteArray padded = data.left(size);
    // Padding goes in before the CRC is taken, so the CRC covers it, but not the three leading
    // bytes.
    padded.append(QByteArray(size - padded.size(), pad));
    QByteArray b;
    b.append(start);
    b.append(static_cast<char>(seq));
    b.append(static_cast<char>(255 - seq));
    b.append(padded);
    const uint16_t crc = Crc(padded);
    b.append(static_cast<char>(crc >> 8));
    b.append(static_cast<char>(crc));
    return b;
}

QByteArray HeaderBlock(const QByteArray& name, const QByteArray& sizeText)
{
    return Block(0, name + '\0' + sizeText, 128);
}

QByteArray EmptyBlock0()
{
    // With a zero start value the CRC of 128 zero bytes is zero, so 130 zeros serve as data and
    // CRC together.
    return QByteArray(1, 0x01) + QByteArray(1, 0x00) + QByteArray(1, '\xFF') + QByteArray(130, '\0');
}

QList<QByteArray> DataBlocks(const QByteArray& image, int size)
{
    QList<QByteArray> blocks;
    // The cast wraps the number from 255 to 0. An empty image gives no blocks; 5000 bytes at 1024
    // give five, the last with 904 bytes and 120 of padding.
    for (int offset = 0, seq = 1; offset < image.size(); offset += size, ++seq) {
        blocks << Block(static_cast<uint8_t>(seq), image.mid(offset, size), size);
    }
    return blocks;
}

QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(seed);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after few steps.
        b[i] = static_cast<char>(x >> 24);
    }
    return b;
}

}  // namespace hostside
