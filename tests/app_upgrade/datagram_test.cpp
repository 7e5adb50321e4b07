/*
 * Builds data, start and end datagrams for a firmware image and compares them with bytes and CRC
 * values written out by hand. The builders fill a fixed 1086-byte buffer, a 62-byte header and a
 * 1024-byte payload, from one set of header fields that the tests share. Some tests compare the
 * raw buffer, others pass it through Decode and look at single fields. The CRC-32 is checked first
 * against known values, because the payload CRCs in the datagram tests rest on it.
 */
#include "upgrade_test_support.h"

#include "app/upgrade/multicastdatagram.h"

#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>

using namespace UpgradeDlgClass;
using upgradetest::Decode;

namespace {

QByteArray Bytes(const MulticastDatagram& datagram)
{
    return QByteArray(reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()));
}

// Header numbers are little-endian on the wire whatever the host's order: 7 becomes 07 00 00 00.
QByteArray Le32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

DatagramHeaderFields Fields()
{
    DatagramHeaderFields fields;
    fields.packetNumber = 7;
    fields.imageSize = 3000;
    fields.fileCrc = 0xA1B2C3D4u;
    fields.packageId = "PKG-0001";
    fields.productId = "ABCDEFGHIJKLMNOPQRST";  // exactly 20: no terminator
    return fields;
}

// The copy stops at the size of the name field and adds no terminator, so a 20-character name
// fills the field completely.
PartitionRecord Slot(const char* name, uint32_t start, uint32_t end, uint32_t kind)
{
    PartitionRecord record;
    std::memcpy(record.name, name, std::min(std::strlen(name), sizeof(record.name)));
    record.start = start;
    record.end = end;
    record.kind = kind;
    return record;
}

}  // namespace

TEST(UpgradeCrc32, MatchesKnownValuesAndTheReference)
{
    const QByteArray check("123456789");
    const auto* data = reinterpret_cast<const uint8_t*>(check.constData());
    EXPECT_EQ(Crc32(data, 9), 0xCBF43926u);
    EXPECT_EQ(upgradetest::ReferenceCrc32(check), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    const QByteArray zeros(1024, '\0');
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(zeros.constData()), 1024), 0xEFB5AF2Eu);
    // The result of one call is the start value of the next, beginning with 0, so "1234" followed
    // by "56789" gives the CRC of the whole text.
    EXPECT_EQ(Crc32Update(Crc32Update(0, data, 4), data + 4, 5), 0xCBF43926u);
}

TEST(UpgradeDatagram, DataDatagramIsByteExact)
{
    MulticastDatagram datagram;
    datagram.fill(0xEE);  // leftovers of an earlier datagram must not survive
    const uint8_t chunk[] = {1, 2, 3};
    BuildDataDatagram(datagram, Fields(), chunk, sizeof(chunk));

    QByteArray expected;
    // Five 32-bit words, the 22-byte package id and the 20-byte product id make 62 header bytes.
    // The third word is the CRC of the three chunk bytes, without the zeros that pad the payload
    // to 1024.
    expected += Le32(0x20000400u) + Le32(7) + Le32(0x55BC801Du) + Le32(3000) + Le32(0xA1B2C3D4u);
    expected += QByteArray("PKG-0001") + QByteArray(14, '\0');
    expected += QByteArray("ABCDEFGHIJKLMNOPQRST");
    expected += QByteArray("\x01\x02\x03", 3) + QByteArray(1021, '\0');
    ASSERT_EQ(expected.size(), 1086);
    EXPECT_EQ(Bytes(datagram), expected);
}

TEST(UpgradeDatagram, FullChunkAndOverlongInputsAreBounded)
{
    QByteArray chunk;
    for (int i = 0; i < 1024 + 10; ++i) {
        chunk += static_cast<char>(i & 0xFF);
    }
    DatagramHeaderFields fields = Fields();
    fields.packageId = "0123456789012345678901234";  // 25: cut to 22
    MulticastDatagram datagram;
    BuildDataDatagram(datagram, fields, reinterpret_cast<const uint8_t*>(chunk.constData()),
                      static_cast<size_t>(chunk.size()));
    const auto d = Decode(Bytes(datagram));
    EXPECT_EQ(d.payloadCrc, 0xB70B4C26u);  // CRC of the first 1024 bytes only
    EXPECT_EQ(d.payload, chunk.left(1024));
    EXPECT_EQ(d.packageId, QByteArray("0123456789012345678901"));
}

TEST(UpgradeDatagram, StartDatagramCarriesNamedSlotsAtTheirPlaces)
{
    PartitionTable table{};
    table[0] = Slot("boot", 0, 0x10000, kPartitionKindCover);
    table[1] = Slot("", 0x1234, 0x5678, kPartitionKindOther);  // unnamed: not carried
    table[2] = Slot("AAAAAAAAAAAAAAAAAAAA", 0x10000, 0x80000, kPartitionKindOther);
    MulticastDatagram datagram;
    BuildStartDatagram(datagram, Fields(), table);
    const auto d = Decode(Bytes(datagram));

    EXPECT_EQ(d.kind, 0x80000400u);
    EXPECT_EQ(d.packetNumber, 7u);
    EXPECT_EQ(d.payloadCrc, 0x5172839Du);
    QByteArray payload(1024, '\0');
    // A slot takes 32 bytes, a 20-byte name and three 32-bit words, and sits at its index times
    // 32. Slot 2 therefore starts at 64, and bytes 32 to 63 stay zero although the unnamed slot 1
    // has addresses.
    payload.replace(0, 32, QByteArray("boot") + QByteArray(16, '\0') + Le32(0) + Le32(0x10000) + Le32(1));
    payload.replace(64, 32, QByteArray(20, 'A') + Le32(0x10000) + Le32(0x80000) + Le32(2));
    EXPECT_EQ(d.payload, payload);
}

TEST(UpgradeDatagram, EndDatagramIsZeroWithTheConstantCrc)
{
    MulticastDatagram datagram;
    datagram.fill(0x55);
    BuildEndDatagram(datagram, Fields());
    const auto d = Decode(Bytes(datagram));
    EXPECT_EQ(d.kind, 0x40000400u);
    // This is the CRC of 1024 zero bytes, the same value that the CRC test above gets.
    EXPECT_EQ(d.payloadCrc, 0xEFB5AF2Eu);
    EXPECT_EQ(d.imageSize, 3000u);
    EXPECT_EQ(d.fileCrc, 0xA1B2C3D4u);
    EXPECT_EQ(d.payload, QByteArray(1024, '\0'));
}
