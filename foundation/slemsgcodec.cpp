/*
 * Packs items into commands and pieces into fixed-size reports with a checksum, and unpacks
 * received frames into items. Going out, AddItem gathers items and BuildCommand puts the message
 * header before them; the caller cuts the message and passes each piece through SetBody and
 * BuildReport. Coming in, ParseResponse copies a frame's item bytes into the body, ready for
 * ParseItems. Both directions share that body, so a received frame replaces a piece that was set
 * but not yet built.
 */
#include "foundation/slemsgcodec.h"

#include "foundation/crc.h"

#include <algorithm>

namespace {

uint16_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

int SleMsgCodec::SetBody(const uint8_t* data, uint16_t length)
{
    body_.clear();
    // Kept even when data is null, so GetBodyLength can be non-zero while GetBody is null.
    // BuildReport checks this length against the limit.
    bodyLength_ = length;
    if (data != nullptr && length != 0) {
        body_.assign(data, data + length);
    }
    return 0;
}

const uint8_t* SleMsgCodec::BuildReport(int pieceCount, int pieceIndex)
{
    report_.clear();
    reportLength_ = 0;
    // Header 5, piece 57 and CRC 2 add up to exactly 64; a longer piece would push the CRC past
    // the end of the report.
    if (bodyLength_ > kMaxPieceSize) {
        return nullptr;
    }
    // A length given without data leaves no body; it counts as an empty piece.
    const int pieceLength = static_cast<int>(body_.size());
    // The zero fill also supplies bytes 1 and 4 and the tail after the CRC.
    report_.assign(kReportSize, 0);
    report_[0] = kReportId;
    report_[2] = static_cast<uint8_t>(pieceCount & 0xFF);
    report_[3] = static_cast<uint8_t>(pieceIndex & 0xFF);
    std::copy(body_.begin(), body_.end(), report_.begin() + kReportHeaderSize);
    const int covered = kReportHeaderSize + pieceLength;
    // With a 10-byte piece, covered is 15, so the CRC goes into bytes 15 and 16.
    const uint16_t crc = Crc16Xmodem(report_.data(), static_cast<unsigned int>(covered));
    report_[covered] = static_cast<uint8_t>(crc & 0xFF);
    report_[covered + 1] = static_cast<uint8_t>(crc >> 8);
    reportLength_ = kReportSize;
    return report_.data();
}

bool SleMsgCodec::AddItem(uint8_t type, const uint8_t* value, uint16_t length)
{
    if (value == nullptr && length != 0) {
        return false;
    }
    // The message announces its items in a u16: the buffer grows, but never past that.
    if (items_.size() + kItemHeaderSize + length > 0xFFFFu) {
        return false;
    }
    items_.push_back(type);
    items_.push_back(static_cast<uint8_t>(length & 0xFF));
    items_.push_back(static_cast<uint8_t>(length >> 8));
    if (length != 0) {
        items_.insert(items_.end(), value, value + length);
    }
    return true;
}

const uint8_t* SleMsgCodec::BuildCommand(uint8_t group, uint8_t code)
{
    // The cast loses nothing, because AddItem keeps the list within 0xFFFF bytes.
    const uint16_t fill = static_cast<uint16_t>(items_.size());
    command_.clear();
    command_.reserve(kMessageHeaderSize + fill);
    command_.push_back(group);
    command_.push_back(code);
    command_.push_back(static_cast<uint8_t>(fill & 0xFF));
    command_.push_back(static_cast<uint8_t>(fill >> 8));
    command_.insert(command_.end(), items_.begin(), items_.end());
    items_.clear();
    return command_.data();
}

void SleMsgCodec::ParseResponse(const uint8_t* data, uint32_t length)
{
    // Only the frame length is reset here. After an early return the body still holds earlier
    // bytes, so check GetResponseLength before using them.
    frameLength_ = 0;
    if (data == nullptr || length < kFrameItemsOffset) {
        return;
    }
    startByte_ = data[0];
    if (startByte_ != kReportId) {
        return;
    }
    // Set before the completeness check, so the id of a frame that is still arriving can already
    // be read.
    responseBody_ = data + kFrameMessageOffset;
    const uint32_t n = ReadLe16(data + kFrameItemsLengthOffset);
    // The length is at least 9 here, so the subtraction cannot wrap. With n = 4 a frame needs 15
    // bytes: 15 - 9 = 4 + 2.
    if (length - kFrameItemsOffset < n + 2) {
        return;  // not all of it is here
    }
    frameLength_ = n + kFrameOverhead;
    SetBody(data + kFrameItemsOffset, static_cast<uint16_t>(n));
}

uint16_t SleMsgCodec::GetResponseId() const
{
    return responseBody_ == nullptr ? 0 : ReadLe16(responseBody_);
}

std::vector<SleTlvItem> SleMsgCodec::ParseItems(const uint8_t* value, uint16_t length)
{
    itemValues_.clear();
    std::vector<SleTlvItem> items;
    if (value == nullptr || length == 0) {
        return items;
    }
    // The values are copied first, then pointed at, so growing the store moves nothing pointed at.
    struct Found {
        uint8_t type;
        uint16_t length;
    };
    std::vector<Found> found;
    uint32_t offset = 0;
    while (offset + kItemHeaderSize <= length) {
        const uint8_t type = value[offset];
        const uint16_t m = ReadLe16(value + offset + 1);
        // Computed in 32 bits, so a large declared length cannot wrap past the check. In 01 02 00
        // AA BB 7F 01 00 the first item ends at 5; the second would need 9 bytes of 8, so only the
        // first is kept.
        if (offset + kItemHeaderSize + m > length) {
            break;  // a declared value that is not all there ends the list
        }
        const uint8_t* start = value + offset + kItemHeaderSize;
        itemValues_.emplace_back(start, start + m);
        found.push_back({type, m});
        offset += kItemHeaderSize + m;
    }
    items.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SleTlvItem item;
        item.type = found[i].type;
        item.length = found[i].length;
        item.value = itemValues_[i].empty() ? nullptr : itemValues_[i].data();
        items.push_back(item);
    }
    return items;
}
