/*
 * Holds the switch between an injected set of USB device services and the Linux one, and the text
 * parser that turns a station's location into a port path. The parser tries three forms in turn
 * and yields an empty string when none fits.
 */
#include "platform/usbdevices.h"

#include "platform/usbdeviceslinux.h"

#include <QRegularExpression>

#include <atomic>

namespace platform {
namespace {
std::atomic<IUsbDeviceServices*> g_injected{nullptr};
}

IUsbDeviceServices& UsbDeviceServices()
{
    if (IUsbDeviceServices* injected = g_injected.load()) {
        return *injected;
    }
    static LinuxUsbDeviceServices system;
    return system;
}

void SetUsbDeviceServices(IUsbDeviceServices* services)
{
    g_injected.store(services);
}

QString PortPathOfLocationText(const QString& location)
{
    // Case is ignored: the command line hands its values over in lower case.
    const QString text = location.trimmed();
    static const QRegularExpression portPath(QStringLiteral("^(USB\\(\\d{1,3}\\)){1,7}$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (portPath.match(text).hasMatch()) {
        return text.toUpper();
    }
    static const QRegularExpression sysfsName(QStringLiteral("^\\d{1,3}-(\\d{1,3}(\\.\\d{1,3}){0,6})$"));
    const QRegularExpressionMatch m = sysfsName.match(text);
    // The bus number is dropped and each port becomes one element, so "1-4.2" gives
    // "USB(4)USB(2)".
    if (m.hasMatch()) {
        QString path;
        for (const QString& port : m.captured(1).split(QLatin1Char('.'))) {
            path += QStringLiteral("USB(%1)").arg(port.toInt());
        }
        return path;
    }
    // A location path: the parts after "USBROOT(n)", joined without separator.
    const QStringList halves = text.split(QStringLiteral("USBROOT"), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    // For "USBROOT(0)#USB(4)#USB(2)" the second half is "(0)#USB(4)#USB(2)"; mid(1) skips the
    // "(0)", and the joined rest must still pass the port path pattern.
    if (halves.size() >= 2) {
        const QStringList parts = halves.at(1).split(QLatin1Char('#'));
        const QString joined = parts.mid(1).join(QString());
        return portPath.match(joined).hasMatch() ? joined.toUpper() : QString();
    }
    return QString();
}

}  // namespace platform
