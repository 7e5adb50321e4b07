#pragma once
// Request numbers, descriptor numbers and small helpers shared by the simulated DFU board's sources.
#include "sim/simdfuboard.h"
#include "sim/simdfuloader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace platform::sim::dfuboard {

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kDescDevice = 1;
constexpr uint8_t kDescConfig = 2;
constexpr uint8_t kDescString = 3;
constexpr uint8_t kDescFunctional = 0x21;

// DFU class requests.
constexpr uint8_t kDetach = 0;
constexpr uint8_t kDnload = 1;
constexpr uint8_t kUpload = 2;
constexpr uint8_t kGetStatus = 3;
constexpr uint8_t kClrStatus = 4;
constexpr uint8_t kGetState = 5;
constexpr uint8_t kAbort = 6;

constexpr uint8_t kStringManufacturer = 1;
constexpr uint8_t kStringProduct = 2;
constexpr uint8_t kStringSerial = 3;
constexpr uint8_t kStringInterface = 4;

constexpr int kHidReportSize = 1025;
constexpr int kHidPieceSize = 1024;
constexpr int kHidReplySize = 64;
constexpr int kHidVanishDelayMs = 20;  // the host reads the last reply before the board reboots
constexpr int kResetLingerMs = 100;    // the longest a board waits for the status poll of a reset frame
constexpr int kStuckPollMs = 10;
constexpr int kRequestLogLimit = 1000000;

inline void Append16(QByteArray& b, uint16_t v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}

inline QString Hex(uint32_t v, int width = 4)
{
    return QStringLiteral("0x") + QString::number(v, 16).rightJustified(width, QLatin1Char('0')).toUpper();
}

// The journal's account of a command frame, the same over USB and HID.
inline QJsonObject FrameFields(const SimLoaderJob& job, uint8_t status)
{
    QJsonObject fields;
    fields.insert(QStringLiteral("command"), Hex(job.command));
    fields.insert(QStringLiteral("address"), Hex(job.address, 8));
    fields.insert(QStringLiteral("size"), static_cast<qint64>(job.size));
    fields.insert(QStringLiteral("erase"), Hex(job.eraseSize, 8));
    fields.insert(QStringLiteral("status"), status);
    return fields;
}

}  // namespace platform::sim::dfuboard
