#pragma once
// The MUX frame that carries a DIAG frame to and from the remote board:
//   0: 0xAF   1: flags   2: u16 length of everything after these four bytes
//   4: extra header: 1 byte if flags bit 1 (0x25 here); 1 byte if bit 2 or 3; 28 bytes if bit 6
//      (a 12-byte part, then a 16-byte part)
//   then the payload (a DIAG frame)
//   then the trailer: CRC-16/XMODEM of extra header and payload (2 bytes) if bit 0; 1 byte if bit 4.
// Frames built here carry flags 3: 0xAF 0x03 u16(p + 3) 0x25 payload CRC.
#include <array>
#include <cstdint>
#include <vector>

namespace EmbervoxCommon {

// The operations of a MUX frame; this base knows no format and returns nothing.
class MSP_MUX_PACKET_HEAD_STRU_CLASS {
public:
    MSP_MUX_PACKET_HEAD_STRU_CLASS() = default;
    virtual ~MSP_MUX_PACKET_HEAD_STRU_CLASS() = default;
    MSP_MUX_PACKET_HEAD_STRU_CLASS(const MSP_MUX_PACKET_HEAD_STRU_CLASS&) = delete;
    MSP_MUX_PACKET_HEAD_STRU_CLASS& operator=(const MSP_MUX_PACKET_HEAD_STRU_CLASS&) = delete;

    virtual const uint8_t* Build();
    virtual uint32_t GetFrameLength() const;
    virtual void Parse(const uint8_t* bytes, uint32_t available);
    // Bit 1, bit 0 and bit 7 of the base's own flag word.
    virtual void ParseFlags(bool& headerByte, bool& crc, bool& bit7) const;
    virtual bool IsCrcOk() const;
    virtual bool HasExtHeader() const;
    virtual void SetExtHeader(bool on);

    void SetPayload(const uint8_t* bytes, uint32_t length);
    const uint8_t* GetPayload() const { return payload_.empty() ? nullptr : payload_.data(); }
    uint32_t GetPayloadLength() const { return static_cast<uint32_t>(payload_.size()); }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    uint32_t GetFlags() const { return flags_; }

protected:
    std::vector<uint8_t> payload_;
    uint32_t flags_ = 0;
    uint32_t baseFlagWord_ = 0;
    bool baseExtHeader_ = false;
};

class MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 : public MSP_MUX_PACKET_HEAD_STRU_CLASS {
public:
    static constexpr uint8_t kStartByte = 0xAF;
    static constexpr uint8_t kHeaderByte = 0x25;
    static constexpr uint32_t kMaxPayload = 0xFFFF;
    static constexpr uint64_t kMaxFrame = 104857600;

    // The frame with the current flags, bit 0 (CRC) always set; null when the payload or the frame is
    // too large. Owned by the object until the next Build.
    const uint8_t* Build() override;
    uint32_t GetFrameLength() const override;
    // Reads a frame from at most `available` bytes; a frame that claims more leaves no payload.
    void Parse(const uint8_t* bytes, uint32_t available) override;
    void ParseFlags(bool& headerByte, bool& crc, bool& bit7) const override;
    // True without a CRC; otherwise whether the received CRC equals the one computed on Parse.
    bool IsCrcOk() const override;
    bool HasExtHeader() const override;
    void SetExtHeader(bool on) override;

    uint8_t GetStartByte() const { return static_cast<uint8_t>(startByte_); }
    // The first two payload bytes of the last parsed frame (the DIAG command id).
    uint16_t GetCommandId() const { return static_cast<uint16_t>(commandId_); }
    uint16_t GetCrc() const { return static_cast<uint16_t>(crc_); }
    bool WasParsed() const { return parsed_; }

private:
    uint32_t HeaderLength() const;
    uint32_t TrailerLength() const;
    uint32_t OneByteFieldsLength() const;

    uint32_t startByte_ = 0;
    uint32_t commandId_ = 0;
    uint32_t crc_ = 0;
    std::vector<uint8_t> built_;
    std::array<uint8_t, 12> extHeaderA_{};
    std::array<uint8_t, 16> extHeaderB_{};
    uint32_t computedCrc_ = 0;
    bool parsed_ = false;
};

}  // namespace EmbervoxCommon
