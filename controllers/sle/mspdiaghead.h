#pragma once
// The DIAG frame inside a MUX frame: the u16 command id (little-endian), then the payload.
#include <cstdint>
#include <vector>

namespace EmbervoxCommon {

// The operations of a DIAG frame; this base knows no format and returns nothing.
class MSP_DIAG_HEAD_REQ_STRU_CLASS {
public:
    MSP_DIAG_HEAD_REQ_STRU_CLASS() = default;
    virtual ~MSP_DIAG_HEAD_REQ_STRU_CLASS() = default;
    MSP_DIAG_HEAD_REQ_STRU_CLASS(const MSP_DIAG_HEAD_REQ_STRU_CLASS&) = delete;
    MSP_DIAG_HEAD_REQ_STRU_CLASS& operator=(const MSP_DIAG_HEAD_REQ_STRU_CLASS&) = delete;

    virtual const uint8_t* Build();
    virtual uint32_t GetLength() const;
    virtual void Parse(const uint8_t* bytes, uint32_t length);
    virtual bool IsValid() const;

    void SetCommandId(uint16_t id) { commandId_ = id; }
    uint16_t GetCommandId() const { return static_cast<uint16_t>(commandId_); }
    void SetPayload(const uint8_t* bytes, uint32_t length);
    const uint8_t* GetPayload() const { return payload_.empty() ? nullptr : payload_.data(); }
    uint32_t GetPayloadLength() const { return static_cast<uint32_t>(payload_.size()); }

protected:
    std::vector<uint8_t> payload_;
    int commandId_ = 0;
    std::vector<uint8_t> built_;
};

class MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 : public MSP_DIAG_HEAD_REQ_STRU_CLASS {
public:
    static constexpr uint32_t kMaxPayload = 0xFFFF;

    // The id and a copy of the payload; null when the payload exceeds 0xFFFF bytes.
    const uint8_t* Build() override;
    // Payload length + 2; 0 when the payload exceeds 0xFFFF bytes.
    uint32_t GetLength() const override;
    // Nothing for fewer than 2 bytes; else the id and a copy of the rest as the payload.
    void Parse(const uint8_t* bytes, uint32_t length) override;
    bool IsValid() const override { return true; }
};

}  // namespace EmbervoxCommon
