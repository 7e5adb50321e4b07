#pragma once
// Messages to and from the SLE dongle. This part cuts a message piece into the 64-byte HID output
// report the dongle takes:
//   0: report id 0x1F   1: 0   2: piece count (low byte)   3: piece index (low byte)   4: 0
//   5: the piece (at most 57 bytes)   then CRC-16/XMODEM of bytes 0 .. 4 + piece, low byte first,
//   then zeros up to 64 bytes.
#include <cstdint>
#include <vector>

class SleMsgCodec {
public:
    static constexpr uint8_t kReportId = 0x1F;
    static constexpr int kReportSize = 64;
    static constexpr int kReportHeaderSize = 5;
    static constexpr int kMaxPieceSize = 57;

    SleMsgCodec() = default;

    // Replaces the body with a copy of `length` bytes; null data or length 0 leave it empty.
    // Returns 0 (the copy cannot fail short of running out of memory).
    int SetBody(const uint8_t* data, uint16_t length);
    const uint8_t* GetBody() const { return body_.empty() ? nullptr : body_.data(); }
    uint16_t GetBodyLength() const { return bodyLength_; }

    // Builds the report for the body as piece `pieceIndex` of `pieceCount`. Returns the 64 bytes,
    // owned by the codec until the next build, or null (and report length 0) for a body over 57 bytes.
    const uint8_t* BuildReport(int pieceCount, int pieceIndex);
    // The one-piece form: piece 0 of 1.
    const uint8_t* BuildReport() { return BuildReport(1, 0); }
    // 64 after a successful build, 0 otherwise.
    int GetReportLength() const { return static_cast<int>(reportLength_); }

private:
    uint16_t bodyLength_ = 0;
    std::vector<uint8_t> body_;
    std::vector<uint8_t> report_;
    uint32_t reportLength_ = 0;
};
