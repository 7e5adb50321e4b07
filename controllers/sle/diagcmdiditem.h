#pragma once
// The command-id item that every upgrade command and reply carries as its DIAG payload: an id with bit 7
// set, the data length, the data, and zero bytes so that the item is always data length + 4 bytes:
//   length 0..127     id|0x80, len|0x80, data, 00 00
//   length 128..254   id|0x80, 0x01, len, data, 00
//   length 255..65534 id|0x80, 0x02, len (u16), data
// A decoder reads byte 1 with bit 7 set as the length itself; otherwise as the count (at most 4) of
// little-endian length bytes that follow, the length then being at least 127.
#include <cstdint>
#include <memory>
#include <vector>

namespace EmbervoxCommon {

// The operations of an item codec; this base knows no format and returns nothing.
class DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS {
public:
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS() = default;
    virtual ~DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS() = default;
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS(const DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS&) = delete;
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS& operator=(
        const DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS&) = delete;

    virtual void Decode(const uint8_t* bytes, uint32_t length);
    virtual void SetData(const uint8_t* bytes, uint32_t length);
    virtual const uint8_t* Encode(uint8_t id);
    virtual uint32_t GetEncodedLength() const;
    virtual const uint8_t* GetData() const;
    virtual uint32_t GetDataLength() const;
    uint8_t GetId() const { return id_; }

protected:
    std::vector<uint8_t> data_;
    std::vector<uint8_t> encoded_;
    uint8_t id_ = 0;
};

class DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 : public DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS {
public:
    static constexpr uint32_t kMaxDataLength = 0xFFFF;
    static constexpr uint32_t kItemOverhead = 4;

    // Leaves no data when the bytes are refused or do not hold the declared length.
    void Decode(const uint8_t* bytes, uint32_t length) override;
    // No data for a null pointer or length 0; lengths above 0xFFFF are refused (no data).
    void SetData(const uint8_t* bytes, uint32_t length) override;
    // The item for the data, owned by the object until the next Encode.
    const uint8_t* Encode(uint8_t id) override;
    uint32_t GetEncodedLength() const override;
};

// Holds one item codec; an empty holder answers like the base class (null, 0, nothing).
class DiagCmdIdItemHolder {
public:
    DiagCmdIdItemHolder() = default;
    explicit DiagCmdIdItemHolder(std::unique_ptr<DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS> item)
        : item_(std::move(item)) {}
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS* operator->() const;

private:
    std::unique_ptr<DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS> item_;
};

}  // namespace EmbervoxCommon
