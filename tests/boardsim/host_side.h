#pragma once
// What the host puts on the line, built here on its own (bitwise CRC, hand-laid fields) so the
// tests check the simulator against an independent encoding rather than against itself.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace hostside {

constexpr uint32_t kDeadbeef = 0xDEADBEEF;

uint16_t Crc(const QByteArray& bytes);
QByteArray Le16(uint16_t v);
QByteArray Le32(uint32_t v);
QByteArray Hex(const char* text);  // "EF BE AD DE" -> bytes

QByteArray Frame(uint16_t command, const QByteArray& payload, uint32_t magic = kDeadbeef);
QByteArray Reply(uint8_t status, uint8_t code, uint32_t magic = kDeadbeef);
QByteArray Settings(uint32_t baud, uint8_t data = 8, uint8_t stop = 1, uint8_t parity = 0, uint8_t flow = 0);
QByteArray Handshake(uint16_t command, uint32_t baud = 115200, uint32_t magic = kDeadbeef);
QByteArray BurnCommand(uint32_t address, uint32_t size, uint32_t eraseSize, uint8_t kind = 0);
QByteArray ReadBackCommand(uint32_t size, uint32_t address);
QByteArray HashCommand(uint32_t size, uint32_t address);
QByteArray EfuseCommand(uint16_t startBit, uint16_t width);
QByteArray ResetCommand();

// YMODEM as the family's sender writes it: start byte by size, sequence, complement, data padded
// with zeros, CRC high byte first.
QByteArray Block(uint8_t seq, const QByteArray& data, int size, char pad = '\0');
QByteArray HeaderBlock(const QByteArray& name, const QByteArray& sizeText);
QByteArray EmptyBlock0();
// Splits `image` into data blocks of `size` bytes, numbered from 1.
QList<QByteArray> DataBlocks(const QByteArray& image, int size);

QByteArray Pattern(int size, int seed = 1);

}  // namespace hostside
