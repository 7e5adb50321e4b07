/*
 * Turns a raw block into a SimFrame and a verdict, testing for fill, size, length field and CRC in
 * that order. The payload is copied out only once the CRC matches, so after another verdict it is
 * empty. The accessors then read little-endian payload fields.
 */
#include "sim/simdfuframe.h"

namespace platform::sim {
namespace {

constexpr int kSmallestFrame = 10;  // magic, length, command, CRC

// Works from the highest byte down, so C8 D7 E6 F5 gives 0xF5E6D7C8. The caller must have checked
// that at + width stays inside the array.
uint32_t ReadLe(const QByteArray& b, int at, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    }
    return v;
}

}  // namespace

uint16_t SimCrc16(const QByteArray& bytes, uint16_t crc)
{
    for (const char c : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

uint32_t SimFrame::U32(int at) const { return at + 4 <= payload.size() ? ReadLe(payload, at, 4) : 0; }
uint16_t SimFrame::U16(int at) const { return at + 2 <= payload.size() ? static_cast<uint16_t>(ReadLe(payload, at, 2)) : 0; }
uint8_t SimFrame::U8(int at) const { return at < payload.size() ? static_cast<uint8_t>(payload[at]) : 0; }

SimFrameCheck DecodeSimFrame(const QByteArray& block, SimFrame& frame)
{
    frame = SimFrame();
    const QByteArray tail = block.mid(1);
    // The first byte may differ from the fill behind it, as in 00 FF FF. An empty tail counts as
    // fill, so a lone 00 is no frame either.
    const bool tailIsFill = tail.count('\0') == tail.size() || tail.count('\xFF') == tail.size();
    if (block.isEmpty() || ((block[0] == '\0' || block[0] == '\xFF') && tailIsFill)) {
        return SimFrameCheck::NoFrame;
    }
    if (block.size() < kSmallestFrame) {
        return SimFrameCheck::TooShort;
    }
    frame.magic = ReadLe(block, 0, 4);
    frame.length = static_cast<uint16_t>(ReadLe(block, 4, 2));
    frame.command = static_cast<uint16_t>(ReadLe(block, 6, 2));
    if (frame.length < kSmallestFrame) {
        return SimFrameCheck::BadLength;
    }
    if (frame.length > block.size()) {
        return SimFrameCheck::TooShort;
    }
    // With length 14 the CRC covers bytes 0 to 11 and sits at 12, leaving a 4-byte payload at 8.
    const uint16_t crc = static_cast<uint16_t>(ReadLe(block, frame.length - 2, 2));
    if (crc != SimCrc16(block.left(frame.length - 2))) {
        return SimFrameCheck::BadCrc;
    }
    frame.payload = block.mid(8, frame.length - kSmallestFrame);
    return SimFrameCheck::Ok;
}

QString SimFrameCheckText(SimFrameCheck check)
{
    switch (check) {
    case SimFrameCheck::Ok: return QStringLiteral("ok");
    case SimFrameCheck::NoFrame: return QStringLiteral("no frame");
    case SimFrameCheck::TooShort: return QStringLiteral("too short");
    case SimFrameCheck::BadLength: return QStringLiteral("bad length");
    case SimFrameCheck::BadCrc: return QStringLiteral("bad CRC");
    }
    return QString();
}

}  // namespace platform::sim
