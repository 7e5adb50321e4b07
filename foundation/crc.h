#pragma once
#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
uint16_t Crc16Xmodem(const uint8_t* data, unsigned int length);          // table form; 0 for null or empty
uint16_t Crc16XmodemBitwise(const uint8_t* data, int length);           // bit form; 0 for null, 0 or negative
// One step of the reflected CRC-32 (0xEDB88320); the caller picks the start value and final complement.
uint32_t Crc32Step(uint32_t crc, uint8_t byte);
