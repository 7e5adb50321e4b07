#pragma once
// Messages to and from the SLE dongle.
//
// A message is group (u8), code (u8), the u16 length of its items, then the items, each a type (u8),
// a u16 value length and the value; numbers little-endian. To the dongle a message travels cut into
// 64-byte HID output reports:
//   0: report id 0x1F   1: 0   2: piece count (low byte)   3: piece index (low byte)   4: 0
//   5: the piece (at most 57 bytes)   then CRC-16/XMODEM of bytes 0 .. 4 + piece, low byte first,
//   then zeros up to 64 bytes.
// From the dongle a frame starts at a 0x1F: four bytes not examined, group, code, u16 n, n item bytes,
// two bytes not examined (n + 11 bytes in all).
#include <cstdint>
#include <vector>

// One parsed item. The value belongs to the codec that parsed it until its next ParseItems.
struct SleTlvItem {
    uint8_t type = 0;
    uint16_t length = 0;
    const uint8_t* value = nullptr;
};

class SleMsgCodec {
public:
    static constexpr uint8_t kReportId = 0x1F;
    static constexpr int kReportSize = 64;
    static constexpr int kReportHeaderSize = 5;
    static constexpr int kMaxPieceSize = 57;
    static constexpr int kMessageHeaderSize = 4;
    static constexpr int kItemHeaderSize = 3;
    // A received frame: its message starts here, its items length sits at kFrameItemsLengthOffset.
    static constexpr int kFrameMessageOffset = 5;
    static constexpr int kFrameItemsLengthOffset = 7;
    static constexpr int kFrameItemsOffset = 9;
    static constexpr int kFrameOverhead = 11;
    // Status item of a reply: type 0x7F, one byte, 0 for success.
    static constexpr uint8_t kStatusItemType = 0x7F;

    SleMsgCodec() = default;
    SleMsgCodec(const SleMsgCodec&) = delete;
    SleMsgCodec& operator=(const SleMsgCodec&) = delete;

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

    // Appends one item to the next command. False (nothing added) when the items of one message would
    // no longer fit its u16 length, or a value length is given without a value.
    bool AddItem(uint8_t type, const uint8_t* value, uint16_t length);
    // The message of the items added since the last build; the next AddItem starts a fresh list.
    // Owned by the codec until the next BuildCommand.
    const uint8_t* BuildCommand(uint8_t group, uint8_t code);
    uint32_t GetCommandLength() const { return static_cast<uint32_t>(command_.size()); }

    // Looks at a received frame starting at `data`. GetResponseLength is n + 11 for a complete frame
    // and 0 when there is none: null or fewer than 9 bytes, a first byte other than 0x1F, or fewer
    // bytes than the frame declares. A complete frame's items are copied into the body.
    void ParseResponse(const uint8_t* data, uint32_t length);
    // Received frames carry no check this system knows of: every frame is accepted.
    bool IsCrcOk() const { return true; }
    // The message part of the last frame looked at (its group and code first), inside the caller's
    // buffer; null when none was looked at.
    const uint8_t* GetResponseBody() const { return responseBody_; }
    uint32_t GetResponseLength() const { return frameLength_; }
    uint8_t GetStartByte() const { return startByte_; }
    // The frame's id: group in the low byte, code in the high byte ((1, 13) is 0x0D01).
    uint16_t GetResponseId() const;

    // Splits item bytes into items, in order. An item whose value runs past the end ends the list;
    // the items before it are kept. The values stay valid until the next ParseItems.
    std::vector<SleTlvItem> ParseItems(const uint8_t* value, uint16_t length);

private:
    uint16_t bodyLength_ = 0;
    std::vector<uint8_t> body_;
    std::vector<uint8_t> report_;
    uint32_t reportLength_ = 0;
    std::vector<uint8_t> items_;
    std::vector<uint8_t> command_;
    uint8_t startByte_ = 0;
    const uint8_t* responseBody_ = nullptr;
    uint32_t frameLength_ = 0;
    std::vector<std::vector<uint8_t>> itemValues_;
};
