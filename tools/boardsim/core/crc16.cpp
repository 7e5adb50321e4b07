/*
 * Computes the frame and block checksum byte by byte from a 256-entry table built at compile time.
 */
#include "core/crc16.h"

#include <array>

namespace boardsim {

namespace {

constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t Crc16Xmodem(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The running value's top byte XOR the input byte picks the entry; a single 0x01 picks
        // kTable[1], so its CRC is 0x1021.
        crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace boardsim
