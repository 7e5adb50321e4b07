#pragma once
// YMODEM blocks as this family uses them: start byte = block-size code, sequence number, its
// complement, data, CRC-16/XMODEM of the data stored high byte first.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace boardsim {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kWantCrc = 0x43;  // 'C'

// Data bytes of a block with this start byte: 0x01 128, 0x02 1024, 0x0A 2048, 0x0B 4096,
// 0x0C 8192; 0 for any other byte.
int BlockDataSize(uint8_t startByte);
// The start byte for 128, 1024, 2048, 4096 or 8192 data bytes; 0 for other sizes.
uint8_t BlockStartByte(int dataSize);

// A block of `data` padded with `pad` to the size the start byte stands for.
QByteArray BuildBlock(uint8_t sequence, const QByteArray& data, int dataSize, char pad);
// Block 0: name, NUL, size text, zero padding to 128 bytes (the name is shortened to fit).
QByteArray BuildHeaderBlock(const QByteArray& name, const QByteArray& sizeText);
// The closing empty block 0: 01 00 FF, 128 zero bytes, CRC 00 00.
QByteArray EmptyHeaderBlock();

enum class BlockCheck { Good, BadComplement, BadCrc };
// `block` holds start byte .. CRC of one block.
BlockCheck CheckBlock(const QByteArray& block);

struct HeaderInfo {
    bool empty = false;  // no name and no size: the end of a batch (bytes behind may be junk)
    QByteArray name;
    QByteArray sizeText;
    std::optional<uint64_t> size;  // unset when the size text is no number
};
// Reads block 0's data bytes: name, NUL, size text up to a NUL or a blank (standard senders put
// further fields after a blank). The size is decimal, or hexadecimal after "0x".
HeaderInfo ParseHeaderData(const QByteArray& data);
// Decimal, or hexadecimal after a lower-case "0x"; unset for anything else (or an empty text).
std::optional<uint64_t> ParseNumberText(const QByteArray& text);

}  // namespace boardsim
