#pragma once
// Serial settings as the host's settings frames (0x0FF0, 0xF00F, 0xA55A) carry them.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>

namespace boardsim {

struct LineSettings {
    uint32_t baud = 115200;
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;
    uint8_t parity = 0;  // 0 none, 1 odd, 2 even
    uint8_t flow = 0;    // 0 none, 1 hardware

    // `payload` holds the eight bytes after the command field.
    static LineSettings FromFramePayload(const QByteArray& payload);
    // Empty when a UART could take these values, else what is wrong with them.
    QString Problem() const;
    QJsonObject ToJson() const;
};

// Compares what a pseudo-terminal shows of the host's settings (speed, stop bits, flow control;
// never parity or data bits) with what the board expects; empty when they agree.
QString VisibleMismatch(const LineSettings& expected, const LineSettings& host);

}  // namespace boardsim
