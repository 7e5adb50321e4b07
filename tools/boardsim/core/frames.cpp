/*
 * Builds the board's outgoing frames and recognises incoming ones at the head of a receive buffer.
 * The builders append fields in wire order and compute the CRC last, over what is already there.
 * ScanFrameAt tries the board's own magic first, then the other one, and its result tells the
 * caller how many bytes to drop before scanning again.
 */
#include "core/frames.h"

#include "core/crc16.h"

namespace boardsim {

QString CommandText(uint16_t command)
{
    return QStringLiteral("0x") + QString::number(command, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

uint16_t ReadLe16(const QByteArray& bytes, int offset)
{
    // Unsigned bytes keep values from 0x80 up from being sign-extended. The caller must make sure
    // that offset and the bytes after it exist.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadLe32(const QByteArray& bytes, int offset)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void AppendLe16(QByteArray& bytes, uint16_t value)
{
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>(value >> 8));
}

void AppendLe32(QByteArray& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

QByteArray MagicBytes(uint32_t magic)
{
    QByteArray b;
    AppendLe32(b, magic);
    return b;
}

uint16_t Crc16(const QByteArray& bytes, int length)
{
    if (length <= 0) {
        return 0;
    }
    return Crc16Xmodem(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(length));
}

QByteArray BuildFrame(uint32_t magic, uint16_t command, const QByteArray& payload)
{
    QByteArray f;
    AppendLe32(f, magic);
    // The 10 covers magic, length, command and CRC; a two-byte payload gives 12.
    AppendLe16(f, static_cast<uint16_t>(payload.size() + 10));
    AppendLe16(f, command);
    f.append(payload);
    AppendLe16(f, Crc16(f, f.size()));
    return f;
}

QByteArray BuildReply(uint32_t magic, uint8_t status, uint8_t code)
{
    QByteArray payload;
    payload.append(static_cast<char>(status));
    payload.append(static_cast<char>(code));
    return BuildFrame(magic, cmd::kReply, payload);
}

QByteArray BuildHashReply(uint32_t magic, const QByteArray& sha256)
{
    QByteArray f;
    AppendLe32(f, magic);
    // Gives 46 (0x2E): the two zero bytes after the CRC are not counted in the length field.
    AppendLe16(f, kHashReplyLength - 2);
    AppendLe16(f, cmd::kHashReply);
    AppendLe32(f, 0);
    // The digest field is exactly 32 bytes: a shorter one is padded with zeros, a longer one cut.
    f.append(sha256.left(32).leftJustified(32, '\0'));
    AppendLe16(f, Crc16(f, f.size()));
    AppendLe16(f, 0);
    return f;
}

namespace {

// A frame under `magic` at the head: NeedMore, BadLength, BadCrc, Found, or NotAFrame.
FrameScan ScanWithMagic(const QByteArray& buffer, uint32_t magic)
{
    FrameScan scan;
    const QByteArray m = MagicBytes(magic);
    // Compares only the bytes received so far, so a partial magic, or an empty buffer, leads to
    // NeedMore.
    const int prefix = qMin(4, buffer.size());
    if (buffer.left(prefix) != m.left(prefix)) {
        return scan;
    }
    if (buffer.size() < 6) {
        scan.kind = FrameScan::NeedMore;
        scan.consumed = 0;
        return scan;
    }
    // Checked before waiting for the rest, so a corrupt length such as 0xFFFF cannot hold up the
    // scan. BadLength and BadCrc keep the default consumed of 1.
    const int length = ReadLe16(buffer, 4);
    if (length < kMinFrameLength || length > kMaxFrameLength) {
        scan.kind = FrameScan::BadLength;
        return scan;
    }
    if (buffer.size() < length) {
        scan.kind = FrameScan::NeedMore;
        scan.consumed = 0;
        return scan;
    }
    if (Crc16(buffer, length - 2) != ReadLe16(buffer, length - 2)) {
        scan.kind = FrameScan::BadCrc;
        return scan;
    }
    scan.kind = FrameScan::Found;
    scan.consumed = length;
    scan.frame.bytes = buffer.left(length);
    scan.frame.command = ReadLe16(buffer, 6);
    return scan;
}

}  // namespace

FrameScan ScanFrameAt(const QByteArray& buffer, uint32_t magic)
{
    FrameScan own = ScanWithMagic(buffer, magic);
    if (own.kind != FrameScan::NotAFrame) {
        return own;
    }
    const uint32_t other = magic == kDeadbeefMagic ? kAlternateMagic : kDeadbeefMagic;
    FrameScan foreign = ScanWithMagic(buffer, other);
    if (foreign.kind == FrameScan::Found) {
        foreign.kind = FrameScan::ForeignMagic;
        return foreign;
    }
    // A partial foreign frame must wait as well, or its first byte would be dropped before it
    // could be recognised. A foreign magic with a bad length or CRC ends as NotAFrame.
    if (foreign.kind == FrameScan::NeedMore) {
        return foreign;
    }
    return FrameScan{};
}

}  // namespace boardsim
