#pragma once
// Encoders written independently of the production code, so that a layout mistake cannot cancel out
// between writer and reader: firmware packages and Intel HEX records. Used by the tests and by the fuzz
// seed generator.
#include <QByteArray>
#include <QVector>

#include <cstdint>

namespace fwfixtures {

inline uint16_t RefCrc16(const QByteArray& data, int from, int to)
{
    uint16_t crc = 0;
    for (int i = from; i < to; ++i) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(data[i]) << 8);
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

inline void PutLe(QByteArray& a, int at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        a[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

struct RefEntry {
    QByteArray name;
    QByteArray data;
    uint32_t burnAddr = 0;
    uint32_t burnSize = 0;
    uint32_t type = 1;
};

// A package laid out as the format prescribes: table, then each image followed by 16 zero bytes.
inline QByteArray EncodePackage(bool v2, const QVector<RefEntry>& entries, uint32_t magic = 0,
                                const QByteArray& packageName = "pkg")
{
    const int h = v2 ? 272 : 12;
    const int e = v2 ? 280 : 52;
    const int nameSize = v2 ? 260 : 32;
    const int count = entries.size();
    QByteArray out(h + e * count, '\0');
    uint32_t pos = static_cast<uint32_t>(out.size());
    for (int i = 0; i < count; ++i) {
        const int at = h + e * i;
        const QByteArray name = entries[i].name.left(nameSize);
        out.replace(at, name.size(), name);
        PutLe(out, at + nameSize, pos, 4);
        PutLe(out, at + nameSize + 4, static_cast<uint32_t>(entries[i].data.size()), 4);
        PutLe(out, at + nameSize + 8, entries[i].burnAddr, 4);
        PutLe(out, at + nameSize + 12, entries[i].burnSize, 4);
        PutLe(out, at + nameSize + 16, entries[i].type, 4);
        pos += static_cast<uint32_t>(entries[i].data.size()) + 16;
    }
    for (const RefEntry& en : entries) {
        out += en.data;
        out += QByteArray(16, '\0');
    }
    PutLe(out, 0, magic != 0 ? magic : (v2 ? 0xEFBEADDCu : 0xEFBEADDFu), 4);
    PutLe(out, 6, static_cast<uint32_t>(count), 2);
    PutLe(out, 8, static_cast<uint32_t>(out.size()), 4);
    if (v2) {
        out.replace(12, packageName.size(), packageName);
    }
    PutLe(out, 4, RefCrc16(out, 6, h + e * count), 2);
    return out;
}

// Recomputes the CRC after a test changed header or table bytes on purpose.
inline void FixCrc(QByteArray& pkg, bool v2)
{
    const int count = static_cast<uint8_t>(pkg[6]) | (static_cast<uint8_t>(pkg[7]) << 8);
    PutLe(pkg, 4, RefCrc16(pkg, 6, (v2 ? 272 : 12) + (v2 ? 280 : 52) * count), 2);
}

// One Intel HEX record line with its checksum, upper-case digits, CR LF.
inline QByteArray HexRecord(int type, int address, const QByteArray& data)
{
    QByteArray raw;
    raw.append(static_cast<char>(data.size()));
    raw.append(static_cast<char>((address >> 8) & 0xFF));
    raw.append(static_cast<char>(address & 0xFF));
    raw.append(static_cast<char>(type));
    raw.append(data);
    uint8_t sum = 0;
    for (char c : raw) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    raw.append(static_cast<char>(static_cast<uint8_t>(-sum)));
    return ":" + raw.toHex().toUpper() + "\r\n";
}

}  // namespace fwfixtures
