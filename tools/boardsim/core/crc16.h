#pragma once
// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR), the check of every
// command frame and YMODEM block. The board keeps its own copy so it checks the host independently.
#include <cstddef>
#include <cstdint>

namespace boardsim {

uint16_t Crc16Xmodem(const uint8_t* data, std::size_t length);

}  // namespace boardsim
