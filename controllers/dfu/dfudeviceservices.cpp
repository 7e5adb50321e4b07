/*
 * Finds, power-cycles and removes a target's USB device through the platform's service, and turns
 * a USB serial into a chip id. The functions keep no state of their own. The port cycle looks the
 * target up among the present instance ids, while the removal builds the id itself.
 */
#include "controllers/dfu/dfudeviceservices.h"

#include "platform/usbdevices.h"

#include <QDebug>

namespace {

// Keeps the low 16 bits and pads to four digits, so 0x483 gives "0483".
QString Hex4(int v)
{
    return QString::number(v & 0xFFFF, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QString GetAllUSBInstanceId(const QString& location)
{
    return platform::UsbDeviceServices().PortPathOfLocation(location);
}

QString FindUsbInstanceId(const UsbDeviceInfo& target, const QStringList& instanceIds)
{
    // Unpadded digits still match as a substring: 0xA12 becomes "A12", which "VID_0A12" contains.
    const QString vid = QString::number(target.vid, 16).toUpper();
    const QString pid = QString::number(target.pid, 16).toUpper();
    for (const QString& id : instanceIds) {
        if (id.contains(vid) && id.contains(pid) && id.contains(target.devicePathId)) {
            return id;
        }
    }
    return QString();
}

bool CycleHubPort(const UsbDeviceInfo& target)
{
    platform::IUsbDeviceServices& services = platform::UsbDeviceServices();
    const QString id = FindUsbInstanceId(target, services.DeviceInstanceIds());
    qDebug().noquote() << id;
    if (id.isEmpty()) {
        return false;
    }
    return services.CycleHubPort(id);
}

void UninstallDFUDev(const UsbDeviceInfo& target, const QString& claimedSerial)
{
    // Built rather than looked up, hence the padded digits.
    const QString id = QStringLiteral("USB\\VID_%1&PID_%2\\%3").arg(Hex4(target.vid), Hex4(target.pid), claimedSerial);
    const bool removed = platform::UsbDeviceServices().RemoveDevice(id);
    qDebug().noquote() << QStringLiteral("remove usb: ") + id + (removed ? QStringLiteral(" successful.")
                                                                         : QStringLiteral(" fail."));
}

// For example "F2436587A9CBED0F" swaps to "2F3456789ABCDEF0"; 2F masked with F7 gives 27 and F0
// masked with 1F gives 10, so the result is "273456789ABCDE10".
QString SerialNameToDieID(const QString& serial)
{
    if (serial.size() != 16) {
        qDebug().noquote() << QStringLiteral("SerialNameToDieID serialName: ") + serial;
        return serial;
    }
    QString swapped = serial;
    for (int i = 0; i + 1 < swapped.size(); i += 2) {
        const QChar first = swapped.at(i);
        swapped[i] = swapped.at(i + 1);
        swapped[i + 1] = first;
    }
    auto byteText = [](const QString& pair, uint8_t mask) {
        bool ok = false;
        const uint8_t value = static_cast<uint8_t>(pair.toUInt(&ok, 16) & mask);
        return QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    };
    return byteText(swapped.left(2), 0xF7) + swapped.mid(2, 12) + byteText(swapped.right(2), 0x1F);
}
