/*
 * Wraps a payload in a MUX frame and takes a received one apart. The flags decide which optional
 * parts a frame has, and the same length helpers serve both directions, so Build and Parse agree
 * on where each part lies. Parse overwrites the flags, payload and CRC that Build also uses, so an
 * object reused for sending needs its flags and payload set again. A CRC mismatch does not reject
 * a frame: after Parse, callers need both WasParsed and IsCrcOk.
 */
#include "controllers/sle/mspmuxpacket.h"

#include "foundation/crc.h"

#include <QDebug>

#include <algorithm>

namespace EmbervoxCommon {

namespace {

constexpr uint32_t kFixedHead = 4;
constexpr uint32_t kCrcBit = 1u << 0;
constexpr uint32_t kHeaderByteBit = 1u << 1;
constexpr uint32_t kOptionBits = (1u << 2) | (1u << 3);
constexpr uint32_t kTrailerByteBit = 1u << 4;
constexpr uint32_t kExtHeaderBit = 1u << 6;
constexpr uint32_t kBit7 = 1u << 7;

}  // namespace

const uint8_t* MSP_MUX_PACKET_HEAD_STRU_CLASS::Build() { return nullptr; }
uint32_t MSP_MUX_PACKET_HEAD_STRU_CLASS::GetFrameLength() const { return 0; }
void MSP_MUX_PACKET_HEAD_STRU_CLASS::Parse(const uint8_t*, uint32_t) {}

void MSP_MUX_PACKET_HEAD_STRU_CLASS::ParseFlags(bool& headerByte, bool& crc, bool& bit7) const
{
    headerByte = (baseFlagWord_ & kHeaderByteBit) != 0;
    crc = (baseFlagWord_ & kCrcBit) != 0;
    bit7 = (baseFlagWord_ & kBit7) != 0;
}

bool MSP_MUX_PACKET_HEAD_STRU_CLASS::IsCrcOk() const { return false; }
bool MSP_MUX_PACKET_HEAD_STRU_CLASS::HasExtHeader() const { return baseExtHeader_; }
void MSP_MUX_PACKET_HEAD_STRU_CLASS::SetExtHeader(bool on) { baseExtHeader_ = on; }

void MSP_MUX_PACKET_HEAD_STRU_CLASS::SetPayload(const uint8_t* bytes, uint32_t length)
{
    payload_.clear();
    if (bytes != nullptr && length != 0) {
        payload_.assign(bytes, bytes + length);
    }
}

uint32_t MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::OneByteFieldsLength() const
{
    uint32_t h = 0;
    if ((flags_ & kHeaderByteBit) != 0) {
        ++h;
    }
    // Bits 2 and 3 share one byte: either or both add 1, never 2.
    if ((flags_ & kOptionBits) != 0) {
        ++h;
    }
    return h;
}

uint32_t MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::HeaderLength() const
{
    uint32_t h = OneByteFieldsLength();
    if ((flags_ & kExtHeaderBit) != 0) {
        h += static_cast<uint32_t>(extHeaderA_.size() + extHeaderB_.size());
    }
    return h;
}

uint32_t MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::TrailerLength() const
{
    uint32_t t = 0;
    if ((flags_ & kCrcBit) != 0) {
        t += 2;
    }
    if ((flags_ & kTrailerByteBit) != 0) {
        ++t;
    }
    return t;
}

uint32_t MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::GetFrameLength() const
{
    if (payload_.size() > kMaxPayload) {
        return 0;
    }
    return kFixedHead + HeaderLength() + static_cast<uint32_t>(payload_.size()) + TrailerLength();
}

const uint8_t* MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::Build()
{
    built_.clear();
    if (payload_.size() > kMaxPayload) {
        return nullptr;
    }
    // Must precede the length sums: TrailerLength counts the two CRC bytes only when this bit is
    // set, and the CRC writes below rely on that room. The bit stays set afterwards, so
    // GetFrameLength then matches the built frame.
    flags_ |= kCrcBit;
    const uint32_t h = HeaderLength();
    const uint32_t t = TrailerLength();
    const uint64_t total = uint64_t{kFixedHead} + h + payload_.size() + t;
    if (total > kMaxFrame) {
        qDebug().noquote() << "malloc size is too large: " << total;
        return nullptr;
    }
    // Leaves out the four fixed bytes. With flags 3 and a 10-byte payload it is 1 + 10 + 2 = 13,
    // sent as 0D 00 in a 17-byte frame. The largest payload for those flags is 65532 bytes.
    const uint32_t length = h + static_cast<uint32_t>(payload_.size()) + t;
    if (length > 0xFFFF) {
        return nullptr;  // the length field could not say it
    }
    // The zero fill supplies the option byte and the byte after the CRC, which no later step
    // writes.
    built_.assign(static_cast<size_t>(total), 0);
    built_[0] = kStartByte;
    built_[1] = static_cast<uint8_t>(flags_ & 0xFF);
    built_[2] = static_cast<uint8_t>(length & 0xFF);
    built_[3] = static_cast<uint8_t>(length >> 8);
    uint32_t at = kFixedHead;
    if ((flags_ & kHeaderByteBit) != 0) {
        built_[at] = kHeaderByte;
    }
    at += OneByteFieldsLength();
    if ((flags_ & kExtHeaderBit) != 0) {
        std::copy(extHeaderA_.begin(), extHeaderA_.end(), built_.begin() + at);
        at += static_cast<uint32_t>(extHeaderA_.size());
        std::copy(extHeaderB_.begin(), extHeaderB_.end(), built_.begin() + at);
        at += static_cast<uint32_t>(extHeaderB_.size());
    }
    std::copy(payload_.begin(), payload_.end(), built_.begin() + at);
    at += static_cast<uint32_t>(payload_.size());
    // Starts after the fixed head, so the start byte, flags and length are not covered by the CRC.
    crc_ = Crc16Xmodem(built_.data() + kFixedHead, h + static_cast<uint32_t>(payload_.size()));
    built_[at] = static_cast<uint8_t>(crc_ & 0xFF);
    built_[at + 1] = static_cast<uint8_t>(crc_ >> 8);
    return built_.data();
}

void MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::Parse(const uint8_t* bytes, uint32_t available)
{
    // Reset first, so that each early return below reports no frame and no payload.
    parsed_ = false;
    payload_.clear();
    if (bytes == nullptr || available < kFixedHead) {
        return;
    }
    startByte_ = bytes[0];
    if (startByte_ != kStartByte) {
        return;
    }
    flags_ = bytes[1];
    const uint32_t length = static_cast<uint32_t>(bytes[2] | (bytes[3] << 8));
    // Added in 64 bits so the sum cannot wrap. Bytes beyond the claimed length are ignored.
    if (uint64_t{length} + kFixedHead > available) {
        return;
    }
    const uint32_t h = HeaderLength();
    const uint32_t t = TrailerLength();
    // Keeps the subtractions below from wrapping. With flags 3, h + t is 3: a length of 2 is
    // refused, and 3 gives an empty payload.
    if (length < h + t) {
        return;  // too short for its own header and trailer
    }
    if ((flags_ & kCrcBit) != 0) {
        // Steps back over the whole trailer, because the CRC comes before the optional trailer
        // byte.
        const uint8_t* crcAt = bytes + kFixedHead + length - t;
        crc_ = static_cast<uint32_t>(crcAt[0] | (crcAt[1] << 8));
        computedCrc_ = Crc16Xmodem(bytes + kFixedHead, length - t);
    }
    // The received bytes are kept, and a later Build with bit 6 set sends them out again.
    if ((flags_ & kExtHeaderBit) != 0) {
        const uint8_t* ext = bytes + kFixedHead + OneByteFieldsLength();
        std::copy(ext, ext + extHeaderA_.size(), extHeaderA_.begin());
        std::copy(ext + extHeaderA_.size(), ext + extHeaderA_.size() + extHeaderB_.size(), extHeaderB_.begin());
    }
    const uint8_t* payload = bytes + kFixedHead + h;
    const uint32_t p = length - h - t;
    // Payload bytes 02 05 give 0x0502. The id also stays at the front of the payload.
    commandId_ = p >= 2 ? static_cast<uint32_t>(payload[0] | (payload[1] << 8)) : 0;
    payload_.assign(payload, payload + p);
    parsed_ = true;
}

// Leaves the caller's three variables untouched; GetFlags gives the flags of this format.
void MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::ParseFlags(bool&, bool&, bool&) const {}

bool MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::IsCrcOk() const
{
    if ((flags_ & kCrcBit) == 0) {
        return true;
    }
    return parsed_ && crc_ == computedCrc_;
}

bool MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::HasExtHeader() const
{
    return (flags_ & kExtHeaderBit) != 0;
}

void MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9::SetExtHeader(bool on)
{
    if (on) {
        flags_ |= kExtHeaderBit;
    } else {
        flags_ &= ~kExtHeaderBit;
    }
}

}  // namespace EmbervoxCommon
