/*
 * Builds the binary commands sent to the board and decodes its replies and job texts. An image
 * command takes two steps: PlanImageCommand settles command, area and erase size, then
 * EncodeImageCommand turns that plan into bytes, while FlashWorkOf describes the same plan as
 * flash work. The caller's WholeErases carries state from one image to the next, so in erase mode
 * 1 each image should be planned once, in sending order.
 */
#include "controllers/wifi/wififrames.h"

#include "foundation/crc.h"
#include "foundation/dataconvert.h"

#include <QtEndian>

namespace WifiFrames {

namespace {

constexpr int kEraseAlign = 4096;

QByteArray AddressPayload(uint32_t burnAddress, uint32_t fileSize, uint32_t eraseSize)
{
    QByteArray payload;
    AppendLe32(payload, burnAddress);
    AppendLe32(payload, fileSize);
    AppendLe32(payload, eraseSize);
    return payload;
}

// Erase mode 1 erases each area whole once, mode 2 nothing; the others erase each image's burn size.
bool ErasesEachImage(int eraseMode)
{
    return eraseMode != 1 && eraseMode != 2;
}

// In mode 1 the call itself uses up the area's whole erase, so a second call for the same image
// returns 0.
uint32_t EraseSizeFor(const BinFileInfo& image, uint8_t area, int eraseMode, WholeErases& wholeErases)
{
    if (eraseMode == 1) {
        return wholeErases.TakeFirst(area) ? kEraseEverything : 0;
    }
    return ErasesEachImage(eraseMode) ? RoundEraseSize(StrToUInt(image.burnSize)) : 0;
}

}  // namespace

QByteArray BuildFrame(uint32_t magic, uint16_t command, const QByteArray& payload)
{
    QByteArray frame;
    // The length field counts header, payload and CRC: a 2-byte payload gives 8 + 2 + 2 = 12. It
    // is sent as 16 bits, so the whole frame must stay below 65536 bytes.
    const int length = kFrameHeaderSize + payload.size() + 2;
    frame.reserve(length);
    AppendLe32(frame, magic);
    AppendLe16(frame, static_cast<uint16_t>(length));
    AppendLe16(frame, command);
    frame.append(payload);
    // The CRC is computed over the frame as it stands before the append, so it must come last.
    AppendLe16(frame, Crc16Xmodem(reinterpret_cast<const uint8_t*>(frame.constData()),
                                  static_cast<unsigned int>(frame.size())));
    return frame;
}

void SetSettingsCommand(uint8_t* frame, uint16_t command)
{
    // The command sits inside the 16 bytes the CRC covers, so it is written first. The caller must
    // provide 18 writable bytes.
    qToLittleEndian<uint16_t>(command, frame + 6);
    qToLittleEndian<uint16_t>(Crc16Xmodem(frame, kSettingsFrameSize - 2), frame + kSettingsFrameSize - 2);
}

QByteArray SettingsFrameWithCommand(const uint8_t* frame, uint16_t command)
{
    // This constructor copies the bytes, so the caller's frame keeps its own command and CRC.
    QByteArray copy(reinterpret_cast<const char*>(frame), kSettingsFrameSize);
    SetSettingsCommand(reinterpret_cast<uint8_t*>(copy.data()), command);
    return copy;
}

QByteArray ResetFrame(uint32_t magic)
{
    return BuildFrame(magic, kReset, QByteArray(2, '\0'));
}

QByteArray SwitchDfuFrame(uint32_t magic)
{
    return BuildFrame(magic, kSwitchDfu, QByteArray(2, '\0'));
}

QByteArray ReadEfuseFrame(uint32_t magic, uint16_t startBit, uint16_t bitWidth)
{
    QByteArray payload;
    AppendLe16(payload, startBit);
    AppendLe16(payload, bitWidth);
    return BuildFrame(magic, kReadEfuse, payload);
}

QByteArray ReadFlashFrame(uint32_t magic, uint32_t size, uint32_t address)
{
    QByteArray payload;
    AppendLe32(payload, size);
    AppendLe32(payload, address);
    return BuildFrame(magic, kReadFlash, payload);
}

QByteArray HashCheckFrame(uint32_t magic, uint32_t imageSize, uint32_t burnAddress)
{
    QByteArray payload;
    AppendLe32(payload, 0);
    AppendLe32(payload, imageSize);
    AppendLe32(payload, burnAddress);
    return BuildFrame(magic, kHashCheck, payload);
}

QByteArray EraseAllFrame(uint32_t magic)
{
    QByteArray payload = AddressPayload(0, 0, kEraseEverything);
    // Area code 0 followed by its complement, the same pair EncodeImageCommand appends for a kBurn
    // image.
    payload.append('\0');
    payload.append('\xFF');
    return BuildFrame(magic, kBurn, payload);
}

QByteArray HeartbeatBytes()
{
    static const char bytes[kHeartbeatSize] = {'\xFF', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0, '\xFF',
                                               '\xFF', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0, 0};
    return QByteArray(bytes, kHeartbeatSize);
}

uint32_t RoundEraseSize(uint32_t burnSize)
{
    // 5000 becomes (1 + 1) * 4096 = 8192, while 0 and 4096 stay as they are. Values from
    // kNoRoundingFrom on pass through unchanged; rounding 0xFFFFFFFF would wrap to 0 and lose the
    // whole-chip request.
    if (burnSize % kEraseAlign == 0 || burnSize >= kNoRoundingFrom) {
        return burnSize;
    }
    return (burnSize / kEraseAlign + 1) * kEraseAlign;
}

uint8_t WifiAreaCodeOf(int fileType)
{
    switch (fileType) {
    case 14: return 2;
    case 15: return 3;
    default: return 0;
    }
}

ImagePlan PlanImageCommand(const BinFileInfo& image, int eraseMode, WholeErases& wholeErases, AreaCodeOfType areaOf)
{
    ImagePlan plan;
    plan.address = StrToUInt(image.burnAddr);
    plan.fileSize = StrToUInt(image.fileSize);
    plan.eraseMode = eraseMode;
    switch (image.fileType) {
    case 3:
    case 4:
    case 7:
        plan.command = image.fileType == 7 ? kSendToRamType7 : kSendToRam;
        // Returning here keeps RAM images away from wholeErases; otherwise one sent first would
        // take the erase that the first flash image of area 0 needs.
        return plan;
    case 2:
        plan.command = eraseMode == 0 || eraseMode == 3 ? kBurnWithEraseFlag : kBurn;
        break;
    case 6:
        plan.command = kBurnType6;
        break;
    default:
        plan.command = kBurn;
        plan.area = areaOf(image.fileType);
        plan.jobType = image.fileType == 33 ? 9 : 0;
        break;
    }
    // Types 2 and 6 keep area 0, so in mode 1 they share a single whole erase with the other area
    // 0 images.
    plan.eraseSize = EraseSizeFor(image, plan.area, eraseMode, wholeErases);
    return plan;
}

QByteArray EncodeImageCommand(uint32_t magic, const ImagePlan& plan)
{
    QByteArray payload;
    // A RAM command carries the size alone: neither address nor erase field is sent.
    if (plan.ToRam()) {
        AppendLe32(payload, plan.fileSize);
        return BuildFrame(magic, plan.command, payload);
    }
    payload = AddressPayload(plan.address, plan.fileSize, plan.eraseSize);
    // This command ends in two 16-bit values, the second being 2 in maintenance mode and 0
    // otherwise, where the other flash commands carry the area byte and its complement: area 2
    // goes out as 02 FD.
    if (plan.command == kBurnWithEraseFlag) {
        AppendLe16(payload, 0);
        AppendLe16(payload, plan.eraseMode == 3 ? 2 : 0);
    } else {
        payload.append(static_cast<char>(plan.area));
        payload.append(static_cast<char>(~plan.area));
    }
    return BuildFrame(magic, plan.command, payload);
}

ImageFlashWork FlashWorkOf(const ImagePlan& plan)
{
    if (plan.ToRam()) {
        return KeptOutsideFlash(plan.fileSize);
    }
    ImageFlashWork work;
    work.written = true;
    work.toFlash = true;
    work.area = plan.area;
    work.address = plan.address;
    work.size = plan.fileSize;
    // This test has to precede the next one, because 0xFFFFFFFF is also above kNoRoundingFrom and
    // would be taken for an erase up to the flash end.
    if (plan.eraseSize == kEraseEverything) {
        work.EraseWholeChip();
    } else if (plan.eraseSize >= kNoRoundingFrom) {
        work.EraseToFlashEnd(plan.address);
        work.eraseWhy = QStringLiteral("its burn size reaches the end of the flash");
    } else if (plan.eraseSize != 0) {
        work.EraseRange(plan.address, plan.eraseSize);
        work.eraseWhy = QStringLiteral("its burn size, rounded up to whole 4 KiB");
    } else if (ErasesEachImage(plan.eraseMode)) {
        // Told to erase nothing before it writes: every byte would go over old ones.
        work.EraseRange(plan.address, 0);
        work.eraseWhy = QStringLiteral("its burn size is 0");
    }
    // An erase size of 0 in modes 1 and 2 records no erase: mode 2 wants none, and in mode 1 an
    // earlier image has already taken the area's whole erase.
    return work;
}

ImageCommand BuildImageCommand(uint32_t magic, const BinFileInfo& image, int eraseMode, WholeErases& wholeErases)
{
    // The area code comes from the default table, WifiAreaCodeOf; another family's table needs a
    // direct call to PlanImageCommand.
    const ImagePlan plan = PlanImageCommand(image, eraseMode, wholeErases);
    return {EncodeImageCommand(magic, plan), plan.jobType};
}

QString FrameToJobText(const QByteArray& frame)
{
    QString text;
    BytesToHexText(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), text);
    return text;
}

QByteArray JobTextToBytes(const QString& text)
{
    // Tested before the hex decoding so that the end job yields one zero byte, distinct from the
    // empty array that reports undecodable text.
    if (text == kNoCommandText) {
        return QByteArray(1, '\0');
    }
    uint8_t bytes[2048];
    int count = 0;
    if (HexTextToBytes(text, bytes, static_cast<int>(sizeof bytes), count) != 0) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(bytes), count);
}

bool ParseReply(const uint8_t* frame, int length, Reply& reply)
{
    if (frame == nullptr || length < kReplyFrameSize) {
        return false;
    }
    // The length is read from bytes 4 and 5 and the command byte from byte 6. On a mismatch reply
    // keeps its previous contents, so callers must check the result before using it.
    if (qFromLittleEndian<uint16_t>(frame + 4) != kReplyFrameSize || frame[6] != kReplyCommandByte) {
        return false;
    }
    reply.status = frame[8];
    reply.code = frame[9];
    return true;
}

LineSettings SettingsOfFrame(const uint8_t* frame)
{
    LineSettings s;
    // The settings start right after the 8-byte header, the baud rate as four bytes, low first:
    // 115200 is 00 C2 01 00. The caller must supply at least 16 readable bytes, as no length is
    // passed.
    s.baudRate = static_cast<int>(qFromLittleEndian<uint32_t>(frame + 8));
    s.dataBits = frame[12];
    s.stopBits = frame[13];
    // Frame and port number odd parity differently, 1 against 3; an unknown value falls back to no
    // parity.
    switch (frame[14]) {
    case 2: s.parity = 2; break;
    case 1: s.parity = 3; break;
    default: s.parity = 0; break;
    }
    s.flowControl = frame[15];
    return s;
}

}  // namespace WifiFrames
