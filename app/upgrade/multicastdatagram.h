#pragma once
// The 1086-byte datagram the boards receive (little-endian): kind, packet number, payload CRC, image size,
// image CRC, package id (22 bytes), product id (20 bytes), then 1024 payload bytes.
#include "app/upgrade/upgradestate.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace UpgradeDlgClass {

constexpr int kDatagramSize = 1086;
constexpr int kDatagramHeaderSize = 62;
constexpr int kDatagramPayloadSize = 1024;

constexpr uint32_t kStartDatagramKind = 0x80000400u;
constexpr uint32_t kDataDatagramKind = 0x20000400u;
constexpr uint32_t kEndDatagramKind = 0x40000400u;

using MulticastDatagram = std::array<uint8_t, kDatagramSize>;

// The header words that change from datagram to datagram, plus the package identity.
struct DatagramHeaderFields {
    uint32_t packetNumber = 0;
    uint32_t imageSize = 0;
    uint32_t fileCrc = 0;
    QByteArray packageId;  // first 22 bytes used
    QByteArray productId;  // first 20 bytes used
};

// CRC-32 as zlib computes it (reflected 0xEDB88320, start and final XOR 0xFFFFFFFF); 0 for no bytes.
uint32_t Crc32(const uint8_t* data, size_t length);
// Continues a CRC-32 over more bytes: Crc32Update(Crc32Update(0, a), b) equals Crc32 of a then b.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);

void WriteDatagramHeader(MulticastDatagram& datagram, uint32_t kind, uint32_t payloadCrc,
                         const DatagramHeaderFields& fields);
// A data datagram of the first min(length, 1024) bytes; its CRC covers only those bytes.
void BuildDataDatagram(MulticastDatagram& datagram, const DatagramHeaderFields& fields, const uint8_t* bytes,
                       size_t length);
// The start datagram: every named slot at payload offset 32 x slot, CRC over the first `length` payload bytes.
void BuildStartDatagram(MulticastDatagram& datagram, const DatagramHeaderFields& fields,
                        const PartitionTable& partitions, size_t length = kDatagramPayloadSize);
// The end datagram: an all-zero payload, CRC over its first `length` bytes.
void BuildEndDatagram(MulticastDatagram& datagram, const DatagramHeaderFields& fields,
                      size_t length = kDatagramPayloadSize);

}  // namespace UpgradeDlgClass
