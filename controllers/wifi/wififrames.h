#pragma once
// Command frames of the Wi-Fi family's boot ROM and loader, and the replies the host accepts.
// A frame is little-endian: magic (4), total length with the CRC (2), command (2), payload, and the
// CRC-16/XMODEM of everything before it, low byte first.
#include "foundation/burnlistcheck.h"
#include "foundation/records.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace WifiFrames {

enum Command : uint16_t {
    kRomHandshake = 0x0FF0,
    kFlashHandshake = 0xF00F,
    kBaudSwitch = 0xA55A,
    kReset = 0x7887,
    kSwitchDfu = 0xE11E,
    kReadEfuse = 0x5AA5,
    kReadFlash = 0x4BB4,
    kHashCheck = 0x4AB5,
    kBurn = 0x2DD2,
    kBurnWithEraseFlag = 0xB44B,
    kBurnType6 = 0x8778,
    kSendToRam = 0x3CC3,
    kSendToRamType7 = 0x9669,
};

constexpr int kFrameHeaderSize = 8;
constexpr int kSettingsFrameSize = 18;
constexpr int kReplyFrameSize = 12;
constexpr int kHeartbeatSize = 18;
constexpr uint8_t kReplyCommandByte = 0xE1;
constexpr uint8_t kStatusRefused = 0xA5;
constexpr uint32_t kDeadbeefMagic = 0xDEADBEEF;
constexpr uint32_t kEraseEverything = 0xFFFFFFFF;
constexpr uint32_t kNoRoundingFrom = 0xF0FFFFFF;
// The end job carries no command; its text stands for one byte 0x00.
const QString kNoCommandText = QStringLiteral("\n");

// magic, length, command, payload, CRC.
QByteArray BuildFrame(uint32_t magic, uint16_t command, const QByteArray& payload);
// Writes `command` into an 18-byte settings frame and recomputes its CRC over the first 16 bytes.
void SetSettingsCommand(uint8_t* frame, uint16_t command);
// A copy of an 18-byte settings frame with another command and a fresh CRC.
QByteArray SettingsFrameWithCommand(const uint8_t* frame, uint16_t command);

QByteArray ResetFrame(uint32_t magic);
QByteArray SwitchDfuFrame(uint32_t magic);
QByteArray ReadEfuseFrame(uint32_t magic, uint16_t startBit, uint16_t bitWidth);
QByteArray ReadFlashFrame(uint32_t magic, uint32_t size, uint32_t address);
QByteArray HashCheckFrame(uint32_t magic, uint32_t imageSize, uint32_t burnAddress);
// 0x2DD2 with address 0, size 0, erase size 0xFFFFFFFF, kind 0.
QByteArray EraseAllFrame(uint32_t magic);
// The 18 bytes sent while the host waits in flash boot; no frame, no reply.
QByteArray HeartbeatBytes();

// The erase size of an image: its burn-size rounded up to 4096 below 0xF0FFFFFF.
uint32_t RoundEraseSize(uint32_t burnSize);

// What an image command tells the board, chosen by file type: 2 -> 0xB44B in erase modes 0 and 3,
// else 0x2DD2; 3 and 4 -> 0x3CC3; 6 -> 0x8778; 7 -> 0x9669; any other -> 0x2DD2 with the image's area
// code. The erase mode is 0 normal, 1 erase all, 2 no erase, 3 maintenance; in mode 1 only the first
// image command of each area erases it whole. The frame and the burn-list check are both made from it,
// so what the check counts is what the board is told.
struct ImagePlan {
    uint16_t command = 0;
    uint32_t address = 0;
    uint32_t fileSize = 0;
    uint32_t eraseSize = 0;  // the erase field: 0 nothing, 0xFFFFFFFF the whole chip
    uint8_t area = 0;        // 0x2DD2's area code: 0 the main flash
    int eraseMode = 0;
    int jobType = 0;         // 9 for a 0x2DD2 image of file type 33 (longer first-block wait), else 0
    bool ToRam() const { return command == kSendToRam || command == kSendToRamType7; }
};
// The area code of a file type: each family has its own table.
using AreaCodeOfType = uint8_t (*)(int fileType);
// Wi-Fi: 2 for file type 14, 3 for 15, otherwise 0.
uint8_t WifiAreaCodeOf(int fileType);
// Erase mode 1 erases an area whole (0xFFFFFFFF) with the first image a run sends to it; the images
// after it in that area go without an erase. Areas count apart: an image for a side area sent first
// must not use up the main flash's erase, or the main flash images would be written over old bytes.
class WholeErases {
public:
    // True for the first image of `area`.
    bool TakeFirst(uint8_t area)
    {
        const uint32_t bit = 1U << (area % 32U);
        const bool first = (done & bit) == 0;
        done |= bit;
        return first;
    }

private:
    uint32_t done = 0;
};
ImagePlan PlanImageCommand(const BinFileInfo& image, int eraseMode, WholeErases& wholeErases,
                           AreaCodeOfType areaOf = WifiAreaCodeOf);
QByteArray EncodeImageCommand(uint32_t magic, const ImagePlan& plan);
// What the board does in its flash for the command: writes the image at its address in its area,
// after erasing the erase field's bytes from there (to the end of the flash from 0xF0FFFFFF on; the
// whole chip for 0xFFFFFFFF).
ImageFlashWork FlashWorkOf(const ImagePlan& plan);

struct ImageCommand {
    QByteArray frame;
    int jobType = 0;
};
ImageCommand BuildImageCommand(uint32_t magic, const BinFileInfo& image, int eraseMode, WholeErases& wholeErases);

// Job-list text of a frame: upper-case hex pairs separated by single blanks.
QString FrameToJobText(const QByteArray& frame);
// The bytes a job text stands for; the no-command text "\n" becomes the single byte 0x00. Empty when
// the text is no hex text.
QByteArray JobTextToBytes(const QString& text);

// A 12-byte reply: length 12 and 0xE1 as the first command byte.
struct Reply {
    uint8_t status = 0;
    uint8_t code = 0;
};
bool ParseReply(const uint8_t* frame, int length, Reply& reply);
// Status 0xA5 refuses; the end reply of a transfer and the baud-switch reply also take 0 as refusal.
inline bool IsRefused(const Reply& reply, bool zeroRefuses)
{
    return reply.status == kStatusRefused || (zeroRefuses && reply.status == 0);
}

// The line settings an 18-byte settings frame carries, with the frame's parity (0 none, 1 odd,
// 2 even) turned into the port's code (0 none, 3 odd, 2 even).
struct LineSettings {
    int baudRate = 115200;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
};
LineSettings SettingsOfFrame(const uint8_t* frame);

}  // namespace WifiFrames
