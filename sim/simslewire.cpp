/*
 * Builds and reads the byte layouts on the simulated dongle's link. The little-endian helpers and
 * the CRC are the base, and the item, command item and MUX functions are stacked on them. The
 * readers return false for bytes that break the layout. Nothing here keeps state, so the calls
 * need no order among themselves.
 */
#include "sim/simslewire.h"

namespace platform::sim::slewire {

// Works bit by bit with polynomial 0x1021, highest bit first, starting from 0 and with no final
// inversion, so empty input gives 0. The single byte 0x01 enters as 0x0100, reaches 0x8000 after
// seven shifts, and the eighth gives 0x1021.
uint16_t Crc16Xmodem(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

void AppendLe16(QByteArray& out, uint16_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void AppendLe32(QByteArray& out, uint32_t value)
{
    AppendLe16(out, static_cast<uint16_t>(value & 0xFFFF));
    AppendLe16(out, static_cast<uint16_t>(value >> 16));
}

// The caller must make sure that at + 1 lies inside the bytes. The uint8_t casts keep a byte such
// as 0xFF from being sign-extended.
uint16_t Le16At(const QByteArray& bytes, int at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | (static_cast<uint8_t>(bytes.at(at + 1)) << 8));
}

uint32_t Le32At(const QByteArray& bytes, int at)
{
    return static_cast<uint32_t>(Le16At(bytes, at)) | (static_cast<uint32_t>(Le16At(bytes, at + 2)) << 16);
}

// 05 02 00 AA BB gives one item of type 5 with two bytes and moves `at` from 0 to 5. Empty input
// is a valid empty list; on false, `items` still holds the items before the broken one.
bool SplitItems(const QByteArray& bytes, QList<Item>& items)
{
    items.clear();
    int at = 0;
    while (at < bytes.size()) {
        if (at + 3 > bytes.size()) {
            return false;
        }
        Item item;
        item.type = static_cast<uint8_t>(bytes.at(at));
        const int length = Le16At(bytes, at + 1);
        if (at + 3 + length > bytes.size()) {
            return false;
        }
        item.value = bytes.mid(at + 3, length);
        items.append(item);
        at += 3 + length;
    }
    return true;
}

QByteArray JoinItems(const QList<Item>& items)
{
    QByteArray out;
    for (const Item& item : items) {
        out.append(static_cast<char>(item.type));
        AppendLe16(out, static_cast<uint16_t>(item.value.size()));
        out.append(item.value);
    }
    return out;
}

QByteArray DongleFrame(uint8_t group, uint8_t code, const QByteArray& items)
{
    QByteArray message;
    message.append(static_cast<char>(group));
    message.append(static_cast<char>(code));
    AppendLe16(message, static_cast<uint16_t>(items.size()));
    message.append(items);
    QByteArray frame = QByteArray::fromHex("1f00010000");
    frame.append(message);
    AppendLe16(frame, Crc16Xmodem(message));
    return frame;
}

// The head takes 2, 3 or 4 bytes and the padding 2, 1 or 0, so each form totals n + 4. Three data
// bytes give 81 83, the data and 00 00, which is 7 bytes.
QByteArray EncodeCommandItem(const QByteArray& data)
{
    const int n = data.size();
    QByteArray item;
    item.append(static_cast<char>(0x81));
    if (n <= 127) {
        item.append(static_cast<char>(0x80 | n));
    } else if (n <= 254) {
        item.append('\x01');
        item.append(static_cast<char>(n));
    } else {
        item.append('\x02');
        AppendLe16(item, static_cast<uint16_t>(n));
    }
    item.append(data);
    item.append(QByteArray(n + 4 - item.size(), '\0'));
    return item;
}

bool DecodeCommandItem(const QByteArray& item, QByteArray& data, QString& problem)
{
    if (item.size() < 4) {
        problem = QStringLiteral("command item of %1 bytes").arg(item.size());
        return false;
    }
    if (static_cast<uint8_t>(item.at(0)) != 0x81) {
        problem = QStringLiteral("command item id byte 0x%1").arg(static_cast<uint8_t>(item.at(0)), 2, 16, QLatin1Char('0'));
        return false;
    }
    // Each form is n + 4 bytes long, so the size alone gives n. Encoding the supposed data again
    // and comparing whole items checks form, length and padding at once.
    const int n = item.size() - 4;
    const QByteArray expected = EncodeCommandItem(item.mid(n <= 127 ? 2 : (n <= 254 ? 3 : 4), n));
    if (expected != item) {
        problem = QStringLiteral("command item of %1 data bytes is not in its shortest form with zero padding").arg(n);
        return false;
    }
    data = item.mid(n <= 127 ? 2 : (n <= 254 ? 3 : 4), n);
    return true;
}

QByteArray MuxFrame(uint16_t commandId, const QByteArray& diagPayload, bool damageCrc)
{
    QByteArray covered;
    covered.append('\x25');
    AppendLe16(covered, commandId);
    covered.append(diagPayload);
    QByteArray frame;
    frame.append(static_cast<char>(0xAF));
    frame.append('\x03');
    // The length counts the covered bytes and the CRC but not the four head bytes: a payload of 10
    // gives 13 covered, length 15 and a frame of 19.
    AppendLe16(frame, static_cast<uint16_t>(covered.size() + 2));
    frame.append(covered);
    AppendLe16(frame, static_cast<uint16_t>(Crc16Xmodem(covered) ^ (damageCrc ? 0xFFFF : 0)));
    return frame;
}

bool ParseMuxFrame(const QByteArray& frame, uint16_t& commandId, QByteArray& diagPayload, QString& problem)
{
    // Nine bytes is a frame with an empty payload; the fixed offsets read below rely on this
    // check.
    if (frame.size() < 9) {
        problem = QStringLiteral("MUX frame of %1 bytes").arg(frame.size());
        return false;
    }
    if (static_cast<uint8_t>(frame.at(0)) != 0xAF || frame.at(1) != 0x03 || frame.at(4) != 0x25) {
        problem = QStringLiteral("MUX frame head %1").arg(QString::fromLatin1(frame.left(5).toHex(' ')));
        return false;
    }
    const int length = Le16At(frame, 2);
    if (length + 4 != frame.size()) {
        problem = QStringLiteral("MUX length %1 for a frame of %2 bytes").arg(length).arg(frame.size());
        return false;
    }
    const QByteArray covered = frame.mid(4, length - 2);
    if (Le16At(frame, frame.size() - 2) != Crc16Xmodem(covered)) {
        problem = QStringLiteral("MUX CRC wrong");
        return false;
    }
    commandId = Le16At(frame, 5);
    diagPayload = frame.mid(7, length - 5);
    return true;
}

}  // namespace platform::sim::slewire
