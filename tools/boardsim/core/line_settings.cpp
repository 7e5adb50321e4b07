/*
 * Decodes the settings bytes of a host frame, tests whether a UART could take them, and puts
 * differences between two sets of settings into words. Decoding does no range checks, so
 * impossible values come through as they are until Problem() is asked.
 */
#include "core/line_settings.h"

#include "core/frames.h"

namespace boardsim {

LineSettings LineSettings::FromFramePayload(const QByteArray& payload)
{
    LineSettings s;
    // A short payload yields the defaults (115200 baud, 8 data bits, 1 stop bit) and no error.
    if (payload.size() < 8) {
        return s;
    }
    s.baud = ReadLe32(payload, 0);
    s.dataBits = static_cast<uint8_t>(payload[4]);
    s.stopBits = static_cast<uint8_t>(payload[5]);
    s.parity = static_cast<uint8_t>(payload[6]);
    s.flow = static_cast<uint8_t>(payload[7]);
    return s;
}

QString LineSettings::Problem() const
{
    // The first failing check returns, so one problem hides those behind it.
    if (baud == 0) {
        return QStringLiteral("baud rate 0");
    }
    if (dataBits < 5 || dataBits > 8) {
        return QStringLiteral("%1 data bits").arg(dataBits);
    }
    if (stopBits < 1 || stopBits > 2) {
        return QStringLiteral("stop-bits value %1").arg(stopBits);
    }
    if (parity > 2) {
        return QStringLiteral("parity code %1").arg(parity);
    }
    if (flow > 1) {
        return QStringLiteral("flow-control code %1").arg(flow);
    }
    return QString();
}

QJsonObject LineSettings::ToJson() const
{
    // QJsonValue has no constructor for uint32_t, so the bare value would be ambiguous; qint64
    // holds every baud rate.
    return QJsonObject{{QStringLiteral("baud"), static_cast<qint64>(baud)},
                       {QStringLiteral("dataBits"), dataBits},
                       {QStringLiteral("stopBits"), stopBits},
                       {QStringLiteral("parity"), parity},
                       {QStringLiteral("flow"), flow}};
}

QString VisibleMismatch(const LineSettings& expected, const LineSettings& host)
{
    QStringList diffs;
    if (expected.baud != host.baud) {
        diffs << QStringLiteral("host at %1 baud, board at %2").arg(host.baud).arg(expected.baud);
    }
    if (expected.stopBits != host.stopBits) {
        diffs << QStringLiteral("host uses %1 stop bits, board %2").arg(host.stopBits).arg(expected.stopBits);
    }
    if (expected.flow != host.flow) {
        diffs << QStringLiteral("host flow control %1, board %2").arg(host.flow).arg(expected.flow);
    }
    // Joining an empty list gives an empty string, the sign of agreement.
    return diffs.join(QStringLiteral("; "));
}

}  // namespace boardsim
