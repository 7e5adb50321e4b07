/*
 * Answers the device services by reading and writing small attribute files below root_. Instance
 * ids are not stored: each lookup lists the directory again and rebuilds the id of each device
 * from its vendor, product and serial attributes. Power-cycling goes from an instance id back to
 * the sysfs name, then writes to that device's port attribute.
 */
#include "platform/usbdeviceslinux.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace platform {
namespace {

constexpr int kPortOffMs = 100;  // how long the port stays off in a power cycle

// A file that cannot be opened and a blank one both give an empty string. Trimming removes the
// newline that sysfs puts after a value, which would otherwise end up in the instance id.
QString ReadAttribute(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(f.read(256)).trimmed();
}

bool WriteAttribute(const QString& path, const QByteArray& value)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    // QFile buffers the write, so a refusal by the kernel may only show when flush() pushes the
    // bytes out.
    return f.write(value) == value.size() && f.flush();
}

}  // namespace

LinuxUsbDeviceServices::LinuxUsbDeviceServices(const QString& sysfsDevices) : root_(sysfsDevices) {}

QString LinuxUsbDeviceServices::PortPathOfLocation(const QString& location)
{
    const QString path = PortPathOfLocationText(location);
    if (path.isEmpty() && !location.trimmed().isEmpty()) {
        qDebug() << "USB location" << location
                 << "names no port on this system; use the device's sysfs name (such as 1-4.2) or USB(4)USB(2)";
    }
    return path;
}

// Vendor "0483", product "df11" and serial "A1" give "USB\VID_0483&PID_DF11\A1". Without a serial
// the id ends in the backslash; without a vendor or product there is no id.
QString LinuxUsbDeviceServices::InstanceIdOf(const QString& deviceName) const
{
    const QString dir = root_ + QLatin1Char('/') + deviceName;
    const QString vid = ReadAttribute(dir + QStringLiteral("/idVendor")).toUpper();
    const QString pid = ReadAttribute(dir + QStringLiteral("/idProduct")).toUpper();
    if (vid.isEmpty() || pid.isEmpty()) {
        return QString();
    }
    // The three-argument arg() substitutes in one pass, so a "%1" inside a device's serial stays
    // as it is.
    return QStringLiteral("USB\\VID_%1&PID_%2\\%3").arg(vid, pid, ReadAttribute(dir + QStringLiteral("/serial")));
}

QStringList LinuxUsbDeviceServices::DeviceInstanceIds()
{
    static const QRegularExpression deviceName(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"));
    QStringList ids;
    // Names sort as text, not by port number: "1-10" comes before "1-2".
    const QStringList names = QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!deviceName.match(name).hasMatch()) {
            continue;  // root hubs ("usb1") and interfaces ("1-4:1.0")
        }
        const QString id = InstanceIdOf(name);
        if (!id.isEmpty()) {
            ids.append(id);
        }
    }
    return ids;
}

QString LinuxUsbDeviceServices::DeviceNameOf(const QString& instanceId) const
{
    static const QRegularExpression deviceName(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"));
    const QStringList names = QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // The comparison is exact and case-sensitive, so callers must pass an id in the form
        // InstanceIdOf builds. If several devices share an id, the first by name wins.
        if (deviceName.match(name).hasMatch() && InstanceIdOf(name) == instanceId) {
            return name;
        }
    }
    return QString();
}

bool LinuxUsbDeviceServices::CycleHubPort(const QString& instanceId)
{
    const QString name = DeviceNameOf(instanceId);
    if (name.isEmpty()) {
        qDebug() << "No USB device" << instanceId << "to power-cycle";
        return false;
    }
    // The device's "port" link leads to its hub port, whose "disable" switches it off and on.
    const QString disable = root_ + QLatin1Char('/') + name + QStringLiteral("/port/disable");
    if (!WriteAttribute(disable, "1")) {
        qDebug() << "The hub port of" << name << "cannot be switched (" << disable << "is not writable)";
        return false;
    }
    // Blocks the calling thread while the port is off.
    QThread::msleep(kPortOffMs);
    // False here means the port was switched off but the write to turn it on again failed.
    return WriteAttribute(disable, "0");
}

bool LinuxUsbDeviceServices::RemoveDevice(const QString& instanceId)
{
    qDebug() << "remove usb:" << instanceId << "- nothing to remove: Linux keeps no instance of a device that is gone";
    return true;
}

}  // namespace platform
