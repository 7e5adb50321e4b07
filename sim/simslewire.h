#pragma once
// The simulated SLE dongle's own reading and writing of the bytes on its link: reports, dongle
// messages, items, and the MUX / DIAG / command-id layers of the upgrade. Written apart from the
// program's builders on purpose, so a fault in those cannot hide in the simulator.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace platform::sim::slewire {

uint16_t Crc16Xmodem(const QByteArray& bytes);
void AppendLe16(QByteArray& out, uint16_t value);
void AppendLe32(QByteArray& out, uint32_t value);
uint16_t Le16At(const QByteArray& bytes, int at);
uint32_t Le32At(const QByteArray& bytes, int at);

struct Item {
    uint8_t type = 0;
    QByteArray value;
};

// Splits item bytes; false when an item is cut short or bytes are left over.
bool SplitItems(const QByteArray& bytes, QList<Item>& items);
QByteArray JoinItems(const QList<Item>& items);

// A dongle frame as the dongle sends it: 1F 00 01 00 00, group, code, u16 n, items, CRC-16 of the
// message (group .. items), low byte first.
QByteArray DongleFrame(uint8_t group, uint8_t code, const QByteArray& items);

// Command-id item with id 1 in its shortest form, zero-padded to data + 4 bytes.
QByteArray EncodeCommandItem(const QByteArray& data);
// Reads an item strictly: id 1 with bit 7, the form the length calls for, zero padding, no extra
// bytes. False with the reason otherwise.
bool DecodeCommandItem(const QByteArray& item, QByteArray& data, QString& problem);

// MUX frame with flags 3 around DIAG (id + payload); `damageCrc` flips the CRC.
QByteArray MuxFrame(uint16_t commandId, const QByteArray& diagPayload, bool damageCrc = false);
// Reads a MUX frame as the program must build it (flags 3, 0x25, right length and CRC).
bool ParseMuxFrame(const QByteArray& frame, uint16_t& commandId, QByteArray& diagPayload, QString& problem);

}  // namespace platform::sim::slewire
