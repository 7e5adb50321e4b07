#include "foundation/slemsgcodec.h"

#include "foundation/crc.h"

#include <algorithm>

int SleMsgCodec::SetBody(const uint8_t* data, uint16_t length)
{
    body_.clear();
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
    if (bodyLength_ > kMaxPieceSize) {
        return nullptr;
    }
    // A length given without data leaves no body; it counts as an empty piece.
    const int pieceLength = static_cast<int>(body_.size());
    report_.assign(kReportSize, 0);
    report_[0] = kReportId;
    report_[2] = static_cast<uint8_t>(pieceCount & 0xFF);
    report_[3] = static_cast<uint8_t>(pieceIndex & 0xFF);
    std::copy(body_.begin(), body_.end(), report_.begin() + kReportHeaderSize);
    const int covered = kReportHeaderSize + pieceLength;
    const uint16_t crc = Crc16Xmodem(report_.data(), static_cast<unsigned int>(covered));
    report_[covered] = static_cast<uint8_t>(crc & 0xFF);
    report_[covered + 1] = static_cast<uint8_t>(crc >> 8);
    reportLength_ = kReportSize;
    return report_.data();
}
