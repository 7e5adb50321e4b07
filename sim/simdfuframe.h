#pragma once
// The simulated DFU boards' own reading of the loader's command frames, with a CRC of their own, so a
// fault in the product's frame builder cannot hide in its simulator.
//
// A frame: u32 magic, u16 total length (CRC included), u16 command, payload, u16 CRC-16/XMODEM of all
// bytes before it; little-endian.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace platform::sim {

// CRC-16/XMODEM, bit by bit (polynomial 0x1021, start 0); `crc` continues an earlier run.
uint16_t SimCrc16(const QByteArray& bytes, uint16_t crc = 0);

struct SimFrame {
    uint32_t magic = 0;
    uint16_t length = 0;
    uint16_t command = 0;
    QByteArray payload;  // the bytes between the command and the CRC

    uint32_t U32(int at) const;  // payload field, 0 past the end
    uint16_t U16(int at) const;
    uint8_t U8(int at) const;
};

enum class SimFrameCheck {
    Ok,
    NoFrame,    // a block that carries no command: zeros, fill bytes (0xFF), or one zero then fill
    TooShort,   // fewer bytes than a frame needs, or a length field past the block
    BadLength,  // a length below the smallest frame
    BadCrc,
};

// Reads the frame at the start of `block` (the rest of the block is ignored).
SimFrameCheck DecodeSimFrame(const QByteArray& block, SimFrame& frame);
QString SimFrameCheckText(SimFrameCheck check);

}  // namespace platform::sim
