/*
 * Computes CRC-16/XMODEM over a buffer, by table or bit by bit with the same result, and advances
 * a reflected CRC-32 one byte at a time. Both tables are built at compile time, so they are ready
 * even for code that runs during static initialisation.
 */
#include "foundation/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) {
            // Most significant bit first: for i = 1 the set bit reaches the top after seven
            // shifts, and the eighth gives 0x1021.
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
        t[i] = crc;
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b) {
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Table = MakeCrc32Table();

}  // namespace

uint16_t Crc16Xmodem(const uint8_t* data, unsigned int length)
{
    if (data == nullptr) {
        return 0;
    }
    uint16_t crc = 0;
    for (unsigned int i = 0; i < length; ++i) {
        // The top CRC byte and the data byte together pick the entry, replacing eight single-bit
        // steps. From 0, the byte 0x01 gives index 1 and so 0x1021.
        const uint8_t index = static_cast<uint8_t>((crc >> 8) ^ data[i]);
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[index]);
    }
    return crc;
}

uint16_t Crc16XmodemBitwise(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0) {
        return 0;
    }
    uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Does no inversion itself: for the usual CRC-32 the caller starts from 0xFFFFFFFF and inverts the
// final value.
uint32_t Crc32Step(uint32_t crc, uint8_t byte)
{
    return (crc >> 8) ^ kCrc32Table[(crc ^ byte) & 0xFFu];
}
