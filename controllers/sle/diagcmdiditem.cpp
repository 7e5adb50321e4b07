/*
 * Packs a block of data into a length-prefixed item and unpacks such an item again. SetData or
 * Decode fills one data buffer, which Encode wraps into a second buffer and GetData exposes. The
 * base class stores nothing, so calls through an empty holder yield null or zero.
 */
#include "controllers/sle/diagcmdiditem.h"

namespace EmbervoxCommon {

void DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS::Decode(const uint8_t*, uint32_t) {}
void DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS::SetData(const uint8_t*, uint32_t) {}
const uint8_t* DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS::Encode(uint8_t) { return nullptr; }
uint32_t DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS::GetEncodedLength() const { return 0; }

const uint8_t* DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS::GetData() const
{
    return data_.empty() ? nullptr : data_.data();
}

uint32_t DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS::GetDataLength() const
{
    return static_cast<uint32_t>(data_.size());
}

void DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9::Decode(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0) {
        return;
    }
    data_.clear();
    if (length < 2) {
        return;
    }
    id_ = static_cast<uint8_t>(bytes[0] & 0x7F);
    const uint8_t c = bytes[1];
    uint64_t dataLength = 0;
    uint64_t dataOffset = 0;
    // Bytes 83 at index 1 mean 3 data bytes from offset 2; 02 2C 01 mean 0x2C + 0x100 = 300 data
    // bytes from offset 4.
    if ((c & 0x80) != 0) {
        dataLength = c & 0x7Fu;
        dataOffset = 2;
    } else if (c >= 1 && c <= 4) {
        if (length < 2u + c) {
            return;
        }
        for (int i = 0; i < c; ++i) {
            dataLength |= static_cast<uint64_t>(bytes[2 + i]) << (8 * i);
        }
        // A long form is only used for lengths a short form cannot carry.
        if (dataLength < 127) {
            return;
        }
        dataOffset = 2u + c;
    } else {
        return;
    }
    // Four length bytes can declare up to 0xFFFFFFFF, so the sum is taken in 64 bits, where it
    // cannot wrap. Bytes after the declared data are ignored.
    if (dataLength > kMaxDataLength || static_cast<uint64_t>(length) < dataOffset + dataLength) {
        return;
    }
    data_.assign(bytes + dataOffset, bytes + dataOffset + dataLength);
}

void DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9::SetData(const uint8_t* bytes, uint32_t length)
{
    data_.clear();
    if (bytes == nullptr || length == 0 || length > kMaxDataLength) {
        return;
    }
    data_.assign(bytes, bytes + length);
}

const uint8_t* DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9::Encode(uint8_t id)
{
    const uint32_t n = static_cast<uint32_t>(data_.size());
    // Zero filling supplies the padding: 200 data bytes give a 3-byte header, the data and one
    // trailing zero, 204 in all.
    encoded_.assign(n + kItemOverhead, 0);
    encoded_[0] = static_cast<uint8_t>(id | 0x80);
    uint32_t offset = 2;
    if (n <= 127) {
        encoded_[1] = static_cast<uint8_t>(n | 0x80);
    } else if (n <= 254) {
        encoded_[1] = 1;
        encoded_[2] = static_cast<uint8_t>(n);
        offset = 3;
    } else {
        encoded_[1] = 2;
        encoded_[2] = static_cast<uint8_t>(n & 0xFF);
        encoded_[3] = static_cast<uint8_t>(n >> 8);
        offset = 4;
    }
    std::copy(data_.begin(), data_.end(), encoded_.begin() + offset);
    return encoded_.data();
}

uint32_t DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9::GetEncodedLength() const
{
    // Computed from the current data, not the encoded buffer, so read it before SetData or Decode
    // changes the data behind an earlier Encode.
    return static_cast<uint32_t>(data_.size()) + kItemOverhead;
}

DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS* DiagCmdIdItemHolder::operator->() const
{
    if (item_) {
        return item_.get();
    }
    // One shared object of the base class answers for every empty holder.
    static DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS nothing;
    // Sharing works because the base methods keep no state that one holder could pass to another.
    return &nothing;
}

}  // namespace EmbervoxCommon
