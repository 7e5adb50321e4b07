/*
 * Fills a caller's fixed-size buffer with one complete start, data or end datagram. Each builder
 * clears the whole buffer, writes the header through WriteDatagramHeader and places any payload,
 * so one buffer can be reused packet after packet. The data builder knows its payload CRC before
 * the header is written; the start and end builders write zero there and patch it once the payload
 * stands.
 */
#include "app/upgrade/multicastdatagram.h"

#include "foundation/crc.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace UpgradeDlgClass {
namespace {

constexpr int kKindOffset = 0;
constexpr int kPacketNumberOffset = 4;
constexpr int kPayloadCrcOffset = 8;
constexpr int kImageSizeOffset = 12;
constexpr int kFileCrcOffset = 16;
constexpr int kPackageIdOffset = 20;
constexpr int kProductIdOffset = 42;

void PutWord(MulticastDatagram& datagram, int offset, uint32_t value)
{
    qToLittleEndian<quint32>(value, datagram.data() + offset);
}

// Copies at most `capacity` bytes and adds no terminator: a 30-byte package id keeps its first 22.
// Shorter text relies on the header having been zeroed beforehand.
void PutText(MulticastDatagram& datagram, int offset, const QByteArray& text, int capacity)
{
    std::memcpy(datagram.data() + offset, text.constData(), static_cast<size_t>(std::min(text.size(), capacity)));
}

uint8_t* Payload(MulticastDatagram& datagram)
{
    return datagram.data() + kDatagramHeaderSize;
}

size_t PayloadLength(size_t length)
{
    return std::min<size_t>(length, kDatagramPayloadSize);
}

}  // namespace

// The inversion on entry undoes the one on exit, so a finished CRC can be passed back in and
// continued. Starting from 0 sets the register to 0xFFFFFFFF; a zero length returns `crc`
// unchanged.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length)
{
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc = Crc32Step(crc, data[i]);
    }
    return ~crc;
}

uint32_t Crc32(const uint8_t* data, size_t length)
{
    return Crc32Update(0, data, length);
}

void WriteDatagramHeader(MulticastDatagram& datagram, uint32_t kind, uint32_t payloadCrc,
                         const DatagramHeaderFields& fields)
{
    std::fill(datagram.begin(), datagram.begin() + kDatagramHeaderSize, uint8_t{0});
    PutWord(datagram, kKindOffset, kind);
    PutWord(datagram, kPacketNumberOffset, fields.packetNumber);
    PutWord(datagram, kPayloadCrcOffset, payloadCrc);
    PutWord(datagram, kImageSizeOffset, fields.imageSize);
    PutWord(datagram, kFileCrcOffset, fields.fileCrc);
    PutText(datagram, kPackageIdOffset, fields.packageId, kPackageIdCapacity);
    PutText(datagram, kProductIdOffset, fields.productId, kProductIdCapacity);
}

void BuildDataDatagram(MulticastDatagram& datagram, const DatagramHeaderFields& fields, const uint8_t* bytes,
                       size_t length)
{
    datagram.fill(0);
    // A null source counts as no bytes: the CRC is 0 and the payload stays zero.
    const size_t n = bytes != nullptr ? PayloadLength(length) : 0;
    WriteDatagramHeader(datagram, kDataDatagramKind, Crc32(bytes, n), fields);
    if (n > 0) {
        std::memcpy(Payload(datagram), bytes, n);
    }
}

void BuildStartDatagram(MulticastDatagram& datagram, const DatagramHeaderFields& fields,
                        const PartitionTable& partitions, size_t length)
{
    datagram.fill(0);
    WriteDatagramHeader(datagram, kStartDatagramKind, 0, fields);
    for (int slot = 0; slot < kPartitionSlots; ++slot) {
        const PartitionRecord& record = partitions[static_cast<size_t>(slot)];
        if (!record.IsNamed()) {
            continue;
        }
        // Slots keep their place even when earlier ones are unnamed: slot 3 lands at payload
        // offset 96, byte 158 of the datagram.
        uint8_t* place = Payload(datagram) + slot * static_cast<int>(sizeof(PartitionRecord));
        std::memcpy(place, record.name, sizeof(record.name));
        qToLittleEndian<quint32>(record.start, place + 20);
        qToLittleEndian<quint32>(record.end, place + 24);
        qToLittleEndian<quint32>(record.kind, place + 28);
    }
    PutWord(datagram, kPayloadCrcOffset, Crc32(Payload(datagram), PayloadLength(length)));
}

void BuildEndDatagram(MulticastDatagram& datagram, const DatagramHeaderFields& fields, size_t length)
{
    datagram.fill(0);
    WriteDatagramHeader(datagram, kEndDatagramKind, 0, fields);
    // 1024 zero bytes do not have a zero CRC, so it is computed for this blank payload too.
    PutWord(datagram, kPayloadCrcOffset, Crc32(Payload(datagram), PayloadLength(length)));
}

}  // namespace UpgradeDlgClass
