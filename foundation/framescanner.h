#pragma once
// Scanners that find one device frame in a receive buffer holding noise, echoes and partial frames.
//
// Every scanner takes (data, length, frame, remaining) and returns:
//   -1  data, frame or remaining (or fileSize) is null; remaining unchanged
//    0  a frame was found and ends exactly at the end of the data; remaining = 0
//    1  more data needed: fewer than one frame's bytes are left at the search position;
//       remaining = those bytes (the length - remaining bytes before them start no frame)
//    2  a frame was found and more bytes follow it; remaining = bytes after the frame
//    3  nothing to search (length <= 0); remaining = length
// On 0 and 2 `frame` (which must hold the scanner's frame size) holds a copy of the frame; it began
// at offset length - remaining - (bytes consumed) of data.
#include <cstdint>

constexpr int kReplyFrameSize = 12;
constexpr int kHashReplyFrameSize = 48;
constexpr int kYmodemBlock128Size = 133;
constexpr int kYmodemBlock1KSize = 1029;
constexpr int kYmodemBlock8KSize = 8197;

// 12-byte reply: magic g_frameMagic, u16 length n (2..12), CRC-16 of the first n - 2 bytes at offset
// 10. Consumes n bytes.
int FindReplyFrame(const uint8_t* data, int length, uint8_t* frame, int* remaining);
// 48-byte hash-check reply: magic, command 0x4AB5, CRC-16 of the first n - 2 bytes at offset 44.
int FindHashReplyFrame(const uint8_t* data, int length, uint8_t* frame, int* remaining);
// YMODEM blocks: start byte, sequence and its complement, data, big-endian CRC-16 of the data.
int FindYmodemBlock128(const uint8_t* data, int length, uint8_t* frame, int* remaining);
// Block 0: as FindYmodemBlock128, and the size text after the file name goes to `fileSize`
// (unchanged when the block holds no size text; 0 when the text is no number).
int FindYmodemHeaderBlock(const uint8_t* data, int length, uint8_t* frame, int* remaining,
                          unsigned int* fileSize);
int FindYmodemBlock1K(const uint8_t* data, int length, uint8_t* frame, int* remaining);
int FindYmodemBlock8K(const uint8_t* data, int length, uint8_t* frame, int* remaining);

// The start byte of a data block of `blockSize` bytes: 2048 -> 10, 4096 -> 11, 8192 -> 12, else 2.
int BlockSizeCode(int blockSize);
