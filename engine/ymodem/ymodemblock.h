#pragma once
// YMODEM blocks as the host sends them: block 0 with the file name and size, data blocks of 1024 bytes
// (or 2048/4096/8192 with their own start codes), the end of transmission and the closing empty
// block 0. CRC-16/XMODEM over the data bytes, high byte first.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Ymodem {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kReady = 0x43;  // 'C': the receiver asks for a block (or for a resend)

constexpr int kHeaderDataSize = 128;
constexpr int kHeaderBlockSize = kHeaderDataSize + 5;
constexpr int kBlockOverhead = 5;  // start code, number, complement, two CRC bytes
constexpr int kDefaultBlockSize = 1024;

// Block sizes a receiver can tell apart by the start code: 1024 (STX), 2048, 4096 and 8192.
bool IsSendableBlockSize(int size);
// `size` when it is sendable, else 1024.
int SendableBlockSize(int size);

// Block 0: SOH, number, complement, name, NUL, size text, zeros up to 128 data bytes, CRC.
// The size text is never cut; the name is shortened so that name + NUL + size + NUL fit. A size
// text that alone leaves no room for its NULs gives an empty array (no block can carry it).
QByteArray BuildHeaderBlock(uint8_t number, const QByteArray& name, const QByteArray& sizeText);
// A data block of blockSize data bytes (a size that is not sendable is taken as 1024): the block's
// start code, number, complement, `count` bytes of data zero-padded, CRC.
QByteArray BuildDataBlock(uint8_t number, const char* data, int count, int blockSize);
// The empty block 0 that ends a batch: SOH 00 FF, 128 zeros, CRC 00 00.
QByteArray BuildEndBlock();

// A copy of `block` in a new[] buffer the caller frees with delete[]; null for an empty block.
uint8_t* NewBlockCopy(const QByteArray& block);

// A file name as one byte per character; characters above 0xFF become 0x00.
QByteArray NameBytes(const QString& name);

}  // namespace Ymodem
