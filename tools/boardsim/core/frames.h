#pragma once
// Command frames of the Wi-Fi family as the board sees them: little-endian magic, length (CRC
// included), command, payload, CRC-16/XMODEM of everything before it, stored low byte first.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace boardsim {

constexpr uint32_t kDeadbeefMagic = 0xDEADBEEF;
constexpr uint32_t kAlternateMagic = 0xF5E6D7C8;
constexpr int kMinFrameLength = 12;
constexpr int kMaxFrameLength = 64;
constexpr int kReplyLength = 12;
constexpr int kHashReplyLength = 48;

namespace cmd {
constexpr uint16_t kRomHandshake = 0x0FF0;
constexpr uint16_t kFlashHandshake = 0xF00F;
constexpr uint16_t kBaudSwitch = 0xA55A;
constexpr uint16_t kReset = 0x7887;
constexpr uint16_t kSwitchToDfu = 0xE11E;
constexpr uint16_t kReadEfuse = 0x5AA5;
constexpr uint16_t kReadBack = 0x4BB4;
constexpr uint16_t kHashCheck = 0x4AB5;
constexpr uint16_t kBurn = 0x2DD2;
constexpr uint16_t kBurnWithEraseFlag = 0xB44B;
constexpr uint16_t kBurnType6 = 0x8778;
constexpr uint16_t kRamImage = 0x3CC3;
constexpr uint16_t kRamImageType7 = 0x9669;
constexpr uint16_t kReply = 0x1EE1;  // bytes E1 1E on the wire
constexpr uint16_t kHashReply = 0x4AB5;
}  // namespace cmd

inline bool IsHandshakeCommand(uint16_t command)
{
    return command == cmd::kRomHandshake || command == cmd::kFlashHandshake;
}

constexpr uint8_t kStatusAccepted = 0x5A;
constexpr uint8_t kStatusRefused = 0xA5;

// Refusal codes this board puts in byte 9 of a refused reply.
namespace refusal {
constexpr uint8_t kGeneric = 1;
constexpr uint8_t kLengthMismatch = 2;
constexpr uint8_t kOutOfRange = 3;
constexpr uint8_t kBadLayout = 4;
constexpr uint8_t kUnknownCommand = 0xFF;
}  // namespace refusal

// "0x2DD2"
QString CommandText(uint16_t command);

uint16_t ReadLe16(const QByteArray& bytes, int offset);
uint32_t ReadLe32(const QByteArray& bytes, int offset);
void AppendLe16(QByteArray& bytes, uint16_t value);
void AppendLe32(QByteArray& bytes, uint32_t value);
QByteArray MagicBytes(uint32_t magic);
uint16_t Crc16(const QByteArray& bytes, int length);

QByteArray BuildFrame(uint32_t magic, uint16_t command, const QByteArray& payload);
// magic, 0C 00, E1 1E, status, code, CRC
QByteArray BuildReply(uint32_t magic, uint8_t status, uint8_t code);
// magic, 2E 00, B5 4A, 4 zero bytes, SHA-256, CRC of bytes 0..43, 2 zero bytes
QByteArray BuildHashReply(uint32_t magic, const QByteArray& sha256);

struct Frame {
    uint16_t command = 0;
    QByteArray bytes;  // the whole frame
    int length() const { return bytes.size(); }
    QByteArray payload() const { return bytes.mid(8, bytes.size() - 10); }
};

// What stands at the head of a receive buffer.
struct FrameScan {
    enum Kind {
        NeedMore,      // a possible frame has begun; wait for more bytes
        NotAFrame,     // the first byte starts no frame
        BadLength,     // magic with a length outside 12..64: skip one byte and resync
        BadCrc,        // magic and length fine, CRC wrong: skip one byte and resync
        ForeignMagic,  // a well-formed frame with the other family magic
        Found,
    };
    Kind kind = NotAFrame;
    int consumed = 1;  // bytes to drop from the head
    Frame frame;
};

FrameScan ScanFrameAt(const QByteArray& buffer, uint32_t magic);

}  // namespace boardsim
