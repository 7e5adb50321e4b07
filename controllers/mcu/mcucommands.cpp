/*
 * Packs device commands into byte strings, command byte first, and rebuilds the 32-bit chip id
 * from either byte order.
 */
#include "controllers/mcu/mcucommands.h"

namespace mcu {

namespace {

// 0x08001000 is appended as 08 00 10 00, whatever the host's byte order.
void AppendBigEndian32(QByteArray& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

QByteArray ReadChipIdCommand()
{
    return QByteArray(1, '\xB7');
}

QByteArray RunCommand(uint32_t address)
{
    QByteArray bytes(1, '\xBA');
    AppendBigEndian32(bytes, address);
    return bytes;
}

QByteArray ResetCommand()
{
    return QByteArray(1, '\x87');
}

// Erasing 0x10000 bytes at 0x08000000 gives the nine bytes E4 08 00 00 00 00 01 00 00.
QByteArray EraseCommand(uint32_t address, uint32_t length)
{
    QByteArray bytes(1, '\xE4');
    AppendBigEndian32(bytes, address);
    AppendBigEndian32(bytes, length);
    return bytes;
}

QByteArray UnprotectCommand()
{
    return QByteArray(1, '\xF6');
}

QByteArray UnprotectInfoCommand(int area)
{
    QByteArray bytes(1, '\xF9');
    bytes.append(static_cast<char>(area & 0xFF));
    bytes.append('\xFF');
    return bytes;
}

// `reply` must point to at least four readable bytes; the length is the caller's to check.
uint32_t ChipIdFromReply(const uint8_t* reply)
{
    return (static_cast<uint32_t>(reply[0]) << 24) | (static_cast<uint32_t>(reply[1]) << 16) |
           (static_cast<uint32_t>(reply[2]) << 8) | static_cast<uint32_t>(reply[3]);
}

uint32_t ChipIdFromMemory(const QByteArray& bytes)
{
    uint32_t id = 0;
    const int n = bytes.size() < 4 ? bytes.size() : 4;
    for (int i = 0; i < n; ++i) {
        // The uint8_t cast keeps a byte above 0x7F from sign-extending over the higher bytes. 78
        // 56 34 12 gives 0x12345678; shorter input leaves the upper bytes 0.
        id |= static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(i))) << (8 * i);
    }
    return id;
}

}  // namespace mcu
