#pragma once
// The host's side of a YMODEM transfer from the device (read-back): block 0 with the file's name and
// size, data blocks of 128, 1024 or 8192 bytes in sequence from 1, and the empty block 0 at the end.
#include <QByteArray>
#include <cstdint>

namespace YmodemReceive {

struct Header {
    QByteArray name;
    qint64 size = -1;  // -1: no size text, or one that is no number
};

// Reads block 0 (133 bytes: SOH, 0, 0xFF, 128 data bytes, CRC): the name up to its NUL and the size
// text after it, decimal or "0x" hexadecimal, ended by a NUL, a blank or the end of the data.
Header ParseHeader(const uint8_t* block);
// The closing block 0: number 0 and no file name.
bool IsEndOfBatch(const uint8_t* block);

// A data block found in a buffer: where it starts and how long it is, its number and data size.
struct DataBlock {
    int offset = 0;
    int length = 0;
    int dataSize = 0;
    uint8_t number = 0;
};
// Looks for a complete data block (8192, then 1024, then 128 data bytes, each checked by its CRC).
// False when none stands in the buffer yet.
bool FindDataBlock(const uint8_t* buffer, int length, DataBlock& block);
// Looks for a complete 133-byte block 0 (a header or the end of the batch). False when none.
bool FindBlockZero(const uint8_t* buffer, int length, int& offset);

// How a data block's number relates to the one expected next (numbers wrap at 256).
enum class Sequence { Next, Repeat, Wrong };
Sequence CheckSequence(uint8_t number, uint8_t expected);

}  // namespace YmodemReceive
